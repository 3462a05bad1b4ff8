// The Vardane desktop application.
//
//   vardane [--grab FILE [--page N] [--confirm] [--size WxH]]
//
// --grab saves the main window as an image after start-up (with page N of the
// navigation view shown) and exits: for documentation and checks, also
// without a display (QT_QPA_PLATFORM=offscreen). --confirm (with --page 4)
// presses 确定 on the random-test page first, so the chart shows its replay;
// --size grabs the window restored at that size rather than maximised.
#include <QApplication>
#include <QCommandLineParser>
#include <QStyle>
#include <QTimer>
#include <cstdio>

#include "grab.h"
#include "tradview.h"
#include "userprompt.h"
#include "util/version.h"
#include "vardaneapp.h"

int main(int argc, char* argv[]) {
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Vardane baccarat strategy workbench"));
    parser.addHelpOption();
    QCommandLineOption version(QStringLiteral("version"),
                               QStringLiteral("Print the version and exit."));
    parser.addOption(version);
    QCommandLineOption grab(QStringLiteral("grab"),
                            QStringLiteral("Save the main window to FILE and exit."),
                            QStringLiteral("FILE"));
    QCommandLineOption page(
        QStringLiteral("page"),
        QStringLiteral("With --grab: show page N (0-9) of the navigation view."),
        QStringLiteral("N"), QStringLiteral("0"));
    QCommandLineOption confirm(
        QStringLiteral("confirm"),
        QStringLiteral("With --grab --page 4: press 确定 on the random-test page first."));
    QCommandLineOption size(
        QStringLiteral("size"),
        QStringLiteral("With --grab: the window restored at WxH pixels, not maximised."),
        QStringLiteral("WxH"));
    parser.addOption(grab);
    parser.addOption(page);
    parser.addOption(size);
    parser.addOption(confirm);
    // --help and --version need no display. A first reading may fail on the
    // display's own options (-platform ...), which QApplication takes out of
    // argv; the second reading is the one that counts.
    QStringList arguments;
    for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
    if (parser.parse(arguments)) {
        if (parser.isSet(QStringLiteral("help"))) {
            std::fputs(qUtf8Printable(parser.helpText().replace(QStringLiteral("<executable_name>"),
                                                                QStringLiteral("vardane"))),
                       stdout);
            return 0;
        }
        if (parser.isSet(version)) {
            std::printf("%s\n", vardane::VersionText("vardane").c_str());
            return 0;
        }
    }

    QApplication qapp(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Vardane"));
    QApplication::setApplicationName(QStringLiteral("Vardane"));
    QApplication::setApplicationDisplayName(QStringLiteral("Vardane"));
    QApplication::setStyle(QStringLiteral("Fusion"));
    if (!vardane::CVardaneApp::InstallQtTranslations())
        std::fprintf(stderr,
                     "vardane: Qt's Chinese texts are not installed; buttons read English\n");

    parser.process(qapp);

    bool pageOk = false;
    const int pageIndex = parser.value(page).toInt(&pageOk);
    if (!pageOk || pageIndex < 0 || pageIndex >= vardane::CTradView::kPageCount) {
        std::fprintf(stderr, "vardane: --page takes a number from 0 to %d\n",
                     vardane::CTradView::kPageCount - 1);
        return 2;
    }
    if (parser.isSet(confirm) && (!parser.isSet(grab) || pageIndex != 4)) {
        std::fprintf(stderr, "vardane: --confirm goes with --grab FILE --page 4\n");
        return 2;
    }

    QSize grabSize;
    if (parser.isSet(size)) {
        const QStringList wh = parser.value(size).split(QLatin1Char('x'));
        if (wh.size() == 2) grabSize = QSize(wh[0].toInt(), wh[1].toInt());
        if (!parser.isSet(grab) || grabSize.width() <= 0 || grabSize.height() <= 0) {
            std::fprintf(stderr, "vardane: --size WxH (two positive numbers) goes with --grab\n");
            return 2;
        }
    }

    // Messages and questions go to message boxes, except for a grab, which
    // must not wait for anyone (messages go to stderr, questions change nothing).
    vardane::CMessageBoxPrompt questions;
    vardane::CVardaneApp app;
    if (!parser.isSet(grab)) {
        vardane::CVardaneApp::InstallMessageBoxHandler();
        app.SetPrompt(&questions);
    }
    if (!app.InitInstance()) return 1;
    if (parser.isSet(grab)) {
        const int rc = vardane::GrabMainWindow(app, parser.value(grab), pageIndex,
                                               parser.isSet(confirm), grabSize);
        app.ExitInstance();
        return rc;
    }
    const int rc = QApplication::exec();
    app.ExitInstance();
    return rc;
}
