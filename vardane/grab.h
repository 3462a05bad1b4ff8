#pragma once
// Saving the main window as an image, for documentation and checks.

#include <QSize>
#include <QString>

namespace vardane {

class CVardaneApp;

// Shows page `page` of the navigation view (with `confirm`, presses the random-test
// page's 确定), lets the window settle, saves it to `file` and returns the
// process exit code (0 saved, 1 not written). A valid `size` shows the window
// restored at that size instead of maximised.
int GrabMainWindow(CVardaneApp& app, const QString& file, int page, bool confirm = false,
                   QSize size = {});

}  // namespace vardane
