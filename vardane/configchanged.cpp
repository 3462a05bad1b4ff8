/*
 * Queues the event for the document's first view; Qt takes ownership, and the view receives it
 * when the event loop runs.
 */
#include "configchanged.h"

#include <QCoreApplication>

#include "appcontext.h"
#include "vardanedoc.h"
#include "vardaneview.h"

namespace vardane {

bool PostConfigChanged(const AppContext& services) {
    if (!services.doc) return false;
    CVardaneView* view = services.doc->FirstView();
    if (!view) return false;
    QCoreApplication::postEvent(view, new QEvent(kConfigChangedEvent));
    return true;
}

}  // namespace vardane
