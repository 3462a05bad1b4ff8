// The application's start-up and main window.
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QSplitter>
#include <QStatusBar>
#include <QTreeWidget>
#include <QtTest>

#include "appmessages.h"
#include "apptestutil.h"
#include "chartrow.h"
#include "config/monerymanager.h"
#include "config/rulemanager.h"
#include "config/strategymanager.h"
#include "mainfrm.h"
#include "pagelogin.h"
#include "testdlg.h"
#include "tradview.h"
#include "vardaneapp.h"
#include "vardanedoc.h"
#include "vardaneview.h"

using namespace vardane;

// Starts the whole application, or just its main frame, on a temporary data folder and reads the
// result back from the stores, widgets and status bar. Most tests call InitInstance first, because
// it loads the stores and builds the window the checks look at. The layout test builds the frame
// directly from example stores, and the last two tests need no frame.
class MainFrameTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { test::InitAppEnvironment(); }

    void startupWithEmptyStores() {
        test::DataDir dir;
        AppMessageRecorder messages;
        CVardaneApp app(AppOptions{dir.path(), false, {}});
        QVERIFY(app.InitInstance());
        QCOMPARE(app.Workspace()->Rules().Count(), size_t(0));
        QCOMPARE(app.Workspace()->Moneys().Count(), size_t(0));
        QCOMPARE(app.Workspace()->Strategies().Count(), size_t(0));
        QCOMPARE(app.Workspace()->Tests().Count(), size_t(0));
        QVERIFY(app.Workspace()->Points().Platforms().empty());
        QVERIFY(app.MainFrame()->isVisible());
        // Absent store files count as empty stores, not as errors, so a first start shows no
        // message.
        QVERIFY(messages.entries().empty());
    }

    void startupLoadsTheStoresBeforeThePagesReadThem() {
        // The random-test page takes its roads once, when it is built: the
        // stores must be loaded by then. A damaged file is reported, and the
        // others load all the same.
        test::DataDir dir;
        QVERIFY(
            QFile::copy(QDir(test::ExamplesDir()).filePath("Tests.dat"), dir.file("Tests.dat")));
        // Cut-off JSON that cannot be parsed. The road file copied above is intact and must load
        // in spite of it.
        dir.write("strategys.json", "[{");
        // The recorder has to exist before InitInstance, since the message about the damaged file
        // is raised there.
        AppMessageRecorder messages;
        CVardaneApp app(AppOptions{dir.path(), false, {}});
        QVERIFY(app.InitInstance());
        const size_t roads = app.Workspace()->Tests().Count();
        // Guards the comparison below, which would also hold for an empty page and an empty store.
        QVERIFY(roads > 0);
        CTestDlg* page = app.MainFrame()->NavigationView()->m_pageTest;
        QCOMPARE(size_t(page->List()->topLevelItemCount()), roads);
        // One damaged file gives one message, and it names the file.
        QCOMPARE(messages.texts().size(), size_t(1));
        QVERIFY(messages.texts()[0].find("strategys.json") != std::string::npos);
    }

    void mainWindowHasNoMenuAndAnIdleStatusBar() {
        test::DataDir dir;
        CVardaneApp app(AppOptions{dir.path(), true, {}});
        QVERIFY(app.InitInstance());
        CMainFrame* frame = app.MainFrame();
        QVERIFY(frame->windowState() & Qt::WindowMaximized);
        // Holds whether the frame has no menu widget at all or has one that is hidden.
        QVERIFY(!frame->menuWidget() || !frame->menuWidget()->isVisible());
        // No service configured: the message pane says so instead of a message box.
        QVERIFY(frame->StatusText().contains(QStringLiteral("ServiceUrl")));
        // An empty text does not blank the message pane; it brings back the idle text.
        frame->SetStatusText(QString());
        QCOMPARE(frame->StatusText(), QStringLiteral("就绪"));
        QStringList panes;
        // The labels are read after the reset above, so the idle text must be among them beside
        // the three key panes.
        for (QLabel* l : frame->StatusBar()->findChildren<QLabel*>()) panes << l->text();
        for (const char* t : {"就绪", "大写", "数字", "滚动"})
            QVERIFY(panes.contains(QString::fromUtf8(t)));
        // The chart view is the document's first view.
        QCOMPARE(frame->GetActiveDocument()->FirstView(), frame->ChartView());
    }

    void theLoginPagesReasonsReachTheStatusBar() {
        test::DataDir dir;
        CVardaneApp app(AppOptions{dir.path(), true, {}});
        QVERIFY(app.InitInstance());
        auto* login = app.MainFrame()->findChild<CPageLogin*>();
        QVERIFY(login != nullptr);
        // Reports a failed transfer directly, without a network. The page puts its own words
        // before the reason and passes the whole on to the frame.
        login->TransferFailed("Couldn't connect to server");
        QCOMPARE(app.MainFrame()->StatusText(),
                 QStringLiteral("登录失败：Couldn't connect to server"));
    }

    void splitterRowsAreThreeQuartersAndOneQuarter() {
        // Both rows are rounded down: 1001 gives 750 and 250, one pixel less than the whole.
        QCOMPARE(CMainFrame::RowHeights(800), std::make_pair(600, 200));
        QCOMPARE(CMainFrame::RowHeights(1001), std::make_pair(750, 250));

        // A quarter when that holds the pages, else what the pages need.
        for (const int client : {1200, 800}) {
            test::Stores stores;
            CMainFrame frame(stores.services);
            // The status bar's height is added so that the splitter itself ends up exactly as high
            // as the client size under test.
            frame.resize(1000, client + frame.StatusBar()->sizeHint().height());
            frame.show();
            QVERIFY(QTest::qWaitForWindowExposed(&frame));
            // The layout may settle after the window is exposed, so the height is waited for
            // before anything is measured.
            QTRY_COMPARE(frame.Splitter()->height(), client);
            const int handle = frame.Splitter()->handleWidth();
            const int pages = frame.NavigationView()->minimumSizeHint().height();
            const auto [top, bottom] = CMainFrame::RowHeights(client);
            // These two checks make sure the sizes still fall on either side of the pages'
            // minimum; otherwise both rounds would test the same case.
            if (client == 1200) QVERIFY(bottom - handle >= pages);
            if (client == 800) QVERIFY(bottom - handle < pages);
            // The splitter handle is taken out of the lower row. At 1200 the pages get 300 less
            // the handle, which leaves the chart its full 900.
            QCOMPARE(frame.NavigationView()->height(), std::max(bottom - handle, pages));
            QCOMPARE(frame.ChartRow()->height(),
                     client - handle - frame.NavigationView()->height());
            if (client == 1200) QCOMPARE(frame.ChartRow()->height(), top);
        }
    }

    void savingTheDocumentWritesAnEmptyFile() {
        test::DataDir dir;
        const QString path = dir.file("doc.vardane");
        QVERIFY(CVardaneDoc::SaveEmptyDocument(path));
        QCOMPARE(QFileInfo(path).size(), qint64(0));
        // A missing folder is not created; the save reports failure.
        QVERIFY(!CVardaneDoc::SaveEmptyDocument(dir.file("missing/folder/doc")));
    }

    void qtsOwnTextsAreChinese() {
        // Must come before the box is made, because its buttons take their texts when they are
        // created.
        QVERIFY(CVardaneApp::InstallQtTranslations());
        QMessageBox box;
        box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        QCOMPARE(box.button(QMessageBox::Ok)->text(), QStringLiteral("确定"));
        QCOMPARE(box.button(QMessageBox::Cancel)->text(), QStringLiteral("取消"));
    }
};

QTEST_MAIN(MainFrameTest)
#include "mainframe_test.moc"
