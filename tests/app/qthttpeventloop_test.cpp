// The service client driven by the application's Qt event loop.
#include "qthttpeventloop.h"

#include <QTemporaryDir>
#include <QtTest>

#include "apptestutil.h"
#include "service/servicecommands.h"
#include "service/servicedatacache.h"
#include "serviceserver.h"
#include "appmessages.h"

using namespace vardane;

// Runs a CHttpCMDManager against a local test server, with CQtHttpEventLoop as the link to Qt's
// event loop. Two requests are sent and the test then waits while events are processed, so the
// replies can arrive without a call that blocks for them. Once the queue is empty the loop must
// have let go of its sockets and its timer.
class QtHttpEventLoopTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { test::InitAppEnvironment(); }

    void repliesArriveThroughTheEventLoopAndIdleWatchesNothing() {
        test::ServiceServer server;
        server.Reply(
            "/corvane/tarn_login",
            test::CannedReply(200, R"({"errcode":0,"datas":{"uid":3,"authkey":"k"}})", {}, {}, 50));
        server.Reply("/corvane/tarn_shareget", test::CannedReply(200, R"({"errcode":0})"));
        QTemporaryDir dir;
        test::Stores stores;
        CServiceDataCache cache;
        ServiceEnvironment env;
        const std::string url = server.url();
        env.setting = [url](const std::string& key) -> std::string {
            return key == "ServiceUrl" ? url : key == "SignKey" ? test::kTestSignKey : "";
        };
        env.cookieFile = dir.filePath("cookies.txt").toStdString();
        env.cache = &cache;
        env.strategies = &stores.strategies;
        env.messages = AppMessages();
        AppMessageRecorder messages;
        CQtHttpEventLoop loop;
        // Declared after the loop, cache and stores, the manager is destroyed before them.
        CHttpCMDManager manager(env);
        loop.Attach(manager);
        QVERIFY(manager.Start());

        int login = 0, shares = 0;
        QVERIFY(Send(manager, LoginRequest{{"u", "p"}, [&](const ServiceOutcome&) { ++login; }}));
        QVERIFY(Send(manager, ShareGetRequest{{0, ""}, [&](const ServiceOutcome&) { ++shares; }}));
        // With requests queued, a timer or a socket must be pending, or nothing would wake the
        // manager.
        QVERIFY(loop.TimerArmed() || loop.WatchedCount() > 0);
        // The wait keeps processing events for up to ten seconds; both callbacks must have run
        // once by then.
        QTRY_COMPARE_WITH_TIMEOUT(manager.QueuedCount(), size_t{0}, 10000);
        QCOMPARE(login, 1);
        QCOMPARE(shares, 1);
        QCOMPARE(cache.m_bLogin, 1);
        QCOMPARE(cache.m_uid, 3u);
        QVERIFY(messages.entries().empty());
        // Nothing queued: no socket watched, no timer armed.
        QTRY_COMPARE(loop.WatchedCount(), size_t{0});
        QVERIFY(!loop.TimerArmed());
        manager.Stop();
    }
};

QTEST_MAIN(QtHttpEventLoopTest)
#include "qthttpeventloop_test.moc"
