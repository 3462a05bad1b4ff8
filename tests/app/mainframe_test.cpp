// The application's start-up and main window.
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QSplitter>
#include <QStatusBar>
#include <QtTest>

#include "apptestutil.h"
#include "chartrow.h"
#include "config/monerymanager.h"
#include "config/rulemanager.h"
#include "config/strategymanager.h"
#include "mainfrm.h"
#include "pagelogin.h"
#include "tradview.h"
#include "appmessages.h"
#include "vardaneapp.h"
#include "vardanedoc.h"
#include "vardaneview.h"

using namespace vardane;

class MainFrameTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { test::InitAppEnvironment(); }

    void startupCreatesAndLoadsInOrderWithEmptyStores() {
        test::DataDir dir;
        AppMessageRecorder messages;
        CVardaneApp app(AppOptions{dir.path(), false, {}});
        QVERIFY(app.InitInstance());
        const std::vector<std::string> expected = {
            "create CHttpCMDManager",  "start CHttpCMDManager", "create CServiceDataCache",
            "create CMsgMgr",          "create CRuleManager",   "create CMoneryManager",
            "create CStrategyManager", "create CTestManager",   "load monerys.json",
            "load rules.json",         "load strategys.json",   "load Tests.dat",
            "create CMainFrame",       "no service configured"};
        QCOMPARE(app.StartupTrace(), expected);
        QCOMPARE(app.Services().rules->Count(), size_t(0));
        QCOMPARE(app.Services().moneys->Count(), size_t(0));
        QCOMPARE(app.Services().strategies->Count(), size_t(0));
        QCOMPARE(app.Services().tests->Count(), size_t(0));
        QVERIFY(app.Services().msgs->Platforms().empty());
        QVERIFY(app.MainFrame()->isVisible());
        QVERIFY(messages.entries().empty());
    }

    void startupLoadsTheStoresOfTheDataFolder() {
        test::DataDir dir;
        dir.write("rules.json",
                  R"([{"Name":"r1","Notes":"","BackUp":0,"IgnoreHe":1,"Directorys":[]}])");
        dir.write("strategys.json",
                  R"([{"Name":"s1","Directorys":[]},{"Name":"s2","Directorys":[]}])");
        CVardaneApp app(AppOptions{dir.path(), false, {}});
        QVERIFY(app.InitInstance());
        QCOMPARE(app.Services().rules->Count(), size_t(1));
        QCOMPARE(app.Services().strategies->Count(), size_t(2));
    }

    void mainWindowHasNoMenuAndAnIdleStatusBar() {
        test::DataDir dir;
        CVardaneApp app(AppOptions{dir.path(), true, {}});
        QVERIFY(app.InitInstance());
        CMainFrame* frame = app.MainFrame();
        QVERIFY(frame->windowState() & Qt::WindowMaximized);
        QVERIFY(!frame->menuWidget() || !frame->menuWidget()->isVisible());
        // No service configured: the message pane says so instead of a message box.
        QVERIFY(frame->StatusText().contains(QStringLiteral("ServiceUrl")));
        frame->SetStatusText(QString());
        QCOMPARE(frame->StatusText(), QStringLiteral("就绪"));
        QStringList panes;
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
        login->TransferFailed("Couldn't connect to server");
        QCOMPARE(app.MainFrame()->StatusText(),
                 QStringLiteral("登录失败：Couldn't connect to server"));
    }

    void splitterRowsAreThreeQuartersAndOneQuarter() {
        QCOMPARE(CMainFrame::RowHeights(800), std::make_pair(600, 200));
        QCOMPARE(CMainFrame::RowHeights(1001), std::make_pair(750, 250));

        test::Stores stores;
        CMainFrame frame(stores.services);
        frame.resize(1000, 800 + frame.StatusBar()->sizeHint().height());
        frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frame));
        QTRY_COMPARE(frame.Splitter()->height(), 800);
        QCOMPARE(frame.ChartRow()->height(), 600);
        QCOMPARE(frame.NavigationView()->height(), 200 - frame.Splitter()->handleWidth());
    }

    void savingTheDocumentWritesAnEmptyFile() {
        test::DataDir dir;
        const QString path = dir.file("doc.vardane");
        QVERIFY(CVardaneDoc::SaveEmptyDocument(path));
        QCOMPARE(QFileInfo(path).size(), qint64(0));
        QVERIFY(!CVardaneDoc::SaveEmptyDocument(dir.file("missing/folder/doc")));
    }

    void qtsOwnTextsAreChinese() {
        QVERIFY(CVardaneApp::InstallQtTranslations());
        QMessageBox box;
        box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        QCOMPARE(box.button(QMessageBox::Ok)->text(), QStringLiteral("确定"));
        QCOMPARE(box.button(QMessageBox::Cancel)->text(), QStringLiteral("取消"));
    }
};

QTEST_MAIN(MainFrameTest)
#include "mainframe_test.moc"
