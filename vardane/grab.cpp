/*
 * Drives the main window to a chosen page, optionally presses the test page's confirm button, and
 * writes a picture of the window, letting queued events run between the steps.
 */
#include "grab.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPixmap>
#include <QPushButton>
#include <QThread>
#include <cstdio>

#include "mainfrm.h"
#include "testdlg.h"
#include "tradview.h"
#include "vardaneapp.h"

namespace vardane {

namespace {
// Runs the event loop for at least ms milliseconds, so that pending layout and paint work gets
// done before the next step; the short sleep keeps the wait from using a full core.
void Settle(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
}
}  // namespace

int GrabMainWindow(CVardaneApp& app, const QString& file, int page, bool confirm, QSize size) {
    CMainFrame* frame = app.MainFrame();
    if (!frame) return 1;
    if (size.isValid()) {
        frame->showNormal();
        // A size below the window's minimum is raised to it.
        frame->resize(size.expandedTo(frame->minimumSize()));
    }
    Settle(200);
    frame->NavigationView()->ShowPage(page);
    Settle(300);
    if (confirm) {
        if (auto* ok = qobject_cast<QPushButton*>(
                frame->NavigationView()->m_pageTest->GetDlgItem(CTestDlg::kConfirm)))
            ok->click();
        Settle(300);
    }
    const QPixmap shot = frame->grab();
    if (!shot.save(file)) {
        std::fprintf(stderr, "vardane: cannot write %s\n", file.toLocal8Bit().constData());
        return 1;
    }
    return 0;
}

}  // namespace vardane
