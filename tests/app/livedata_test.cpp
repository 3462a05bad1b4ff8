// The live side of the application against a loopback service: the start-up
// table-list request, the live-data page, the follow timer and failed road
// transfers.
#include <QPushButton>
#include <QSignalSpy>
#include <QSplitter>
#include <QStatusBar>
#include <QTreeWidget>
#include <QtTest>

#include "apptestutil.h"
#include "mainfrm.h"
#include "service/httpcmdmanager.h"
#include "service/servicedatacache.h"
#include "serviceserver.h"
#include "test2dlg.h"
#include "tradview.h"
#include "appmessages.h"
#include "vardaneapp.h"
#include "vardanedoc.h"
#include "vardaneview.h"

using namespace vardane;

namespace {

// Runs the whole application against a local server with canned replies and checks which requests
// it sends and what it then shows. LiveFixture passes the server's address as ServiceUrl, and the
// table list points its roads back to the same server, so a start-up goes from table list to road
// to replay to chart. Replies arrive through the event loop, which is why the tests poll with the
// QTRY macros before they read the view or the chart.
std::string TablesReply(const std::string& base) {
    // Table 7 stands before table 3, so code that kept the order of the reply would follow or list
    // 7 first and be noticed.
    return R"({"errcode":0,"datas":{"table_info":[)"
           R"({"tableid":7,"tablename":"百家乐 B07","url":")" +
           base +
           R"(/road/7"},)"
           R"({"tableid":3,"tablename":"百家乐 A03","url":")" +
           base + R"(/road/3"}]}})";
}

// The road of table 3. Table 7 gets it twice over, so m_strRoad tells which of the two was
// replayed.
const std::string kRoad =
    "庄庄闲庄庄庄闲和闲闲庄闲庄庄闲闲闲庄和庄庄闲庄闲庄庄庄闲闲庄闲庄庄庄闲闲和庄闲庄庄";

// The application over the example files, its service a canned one.
struct LiveFixture {
    // Must stay ahead of app: members are built in this order, and app's settings take
    // server.url().
    test::ServiceServer server;
    test::TestApp app;

    explicit LiveFixture(bool withExamples = true)
        : app({{"ServiceUrl", server.url()}, {"SignKey", test::kTestSignKey}}, withExamples) {
        // The paths here have to match the addresses that TablesReply hands out, or the road
        // requests find no reply.
        server.Reply("/corvane/tarn_tableinfo", test::CannedReply(200, TablesReply(server.url())));
        server.Reply("/road/3", test::CannedReply(200, kRoad));
        server.Reply("/road/7", test::CannedReply(200, kRoad + kRoad));
    }

    CMainFrame* Frame() { return app.Frame(); }
    CVardaneView* View() { return app.View(); }
    // Counts every request for the path since the fixture was made, so the expected numbers in a
    // test add up: 1 after start-up, 2 after one more.
    size_t Requests(const std::string& path) {
        size_t n = 0;
        for (const auto& r : server.requests()) n += r.path == path ? 1 : 0;
        return n;
    }
};

}  // namespace

class LiveDataTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { test::InitAppEnvironment(); }

    void startupAsksForTheTablesAndFollowsTheLowestTable() {
        LiveFixture f;
        AppMessageRecorder messages;
        QVERIFY(f.app->InitInstance());
        QTRY_COMPARE(f.Requests("/corvane/tarn_tableinfo"), size_t(1));
        // The reply fills the table list, and the lowest table's road is replayed.
        QTRY_COMPARE(f.View()->m_nTableId, 3);
        QTRY_VERIFY(f.Frame()->GetActiveDocument()->Chart().m_nCount > 0);
        QCOMPARE(f.Frame()->GetActiveDocument()->Chart().m_strTableName, std::string("百家乐 A03"));
        // The followed table's curve ends at its final profit.
        const CChartData& chart = f.Frame()->GetActiveDocument()->Chart();
        // The last of m_nCount points is at index m_nCount - 1, and it must equal the total of the
        // replay shown, so the curve and the result cannot drift apart.
        QCOMPARE(chart.m_fProfit[size_t(chart.m_nCount - 1)], f.View()->ShownResult().TotalProfit);
        QVERIFY(chart.m_nCount > 2);
        QCOMPARE(f.Requests("/road/3"), size_t(1));
        QVERIFY(messages.entries().empty());
    }

    void withoutConfigurationFilesTheTableListIsStillAskedFor() {
        LiveFixture f(false);
        AppMessageRecorder messages;
        QVERIFY(f.app->InitInstance());
        QVERIFY(f.Frame()->isVisible());
        QCOMPARE(f.app->Workspace()->Strategies().Count(), size_t(0));
        QTRY_COMPARE(f.Requests("/corvane/tarn_tableinfo"), size_t(1));
        // The tables arrive; with no strategy no road is asked for.
        QTRY_COMPARE(f.app->Workspace()->Cache().m_mapTable.size(), size_t(2));
        // That nothing is sent cannot be waited for, so the event loop gets 100 ms in which an
        // unwanted road request would turn up.
        QTest::qWait(100);
        QCOMPARE(f.Requests("/road/3"), size_t(0));
        QVERIFY(messages.entries().empty());
    }

    void liveDataPageListsTablesByIdAndAsksOnEveryClick() {
        LiveFixture f;
        QVERIFY(f.app->InitInstance());
        QTRY_COMPARE(f.View()->m_nTableId, 3);
        CTradView* nav = f.Frame()->NavigationView();
        nav->ShowPage(5);
        QTreeWidget* list = nav->m_pageTest2->List();
        QCOMPARE(list->topLevelItemCount(), 2);
        QCOMPARE(list->topLevelItem(0)->text(0), QStringLiteral("3"));
        QCOMPARE(list->topLevelItem(1)->text(0), QStringLiteral("7"));
        QCOMPARE(list->topLevelItem(1)->text(1), QStringLiteral("百家乐 B07"));

        // A click outside the viewport would miss the row, so the test waits until the list is
        // laid out with row 1 in view.
        QTRY_VERIFY(list->viewport()->rect().contains(list->visualItemRect(list->topLevelItem(1))));
        // The second click lands on the row already selected. A request tied to a change of
        // selection would stop at 1.
        for (int click = 1; click <= 2; ++click) {
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                              list->visualItemRect(list->topLevelItem(1)).center());
            QTRY_COMPARE(f.Requests("/road/7"), size_t(click));
        }
        QTRY_COMPARE(f.View()->m_nTableId, 7);
        QCOMPARE(f.View()->m_strRoad, kRoad + kRoad);
    }

    void theFollowTimerAsksOnlyForListedTables() {
        LiveFixture f;
        QVERIFY(f.app->InitInstance());
        QTRY_COMPARE(f.View()->m_nTableId, 3);
        QTRY_COMPARE(f.Requests("/road/3"), size_t(1));
        QSignalSpy replayed(f.View(), &CVardaneView::Replayed);
        // Called directly, so the test does not depend on the timer's interval.
        f.View()->OnFollowTimer();
        QTRY_COMPARE(f.Requests("/road/3"), size_t(2));
        // The reply has to be replayed before the test road goes in; one that came later would
        // replace it and upset the checks below.
        QTRY_COMPARE(replayed.size(), 1);  // the reply has been replayed

        // A test road's table is not listed: nothing is asked, the replay stays.
        f.View()->Replay(CVardaneView::kTestTableId, "稳健跟龙", kRoad, true);
        const int count = f.Frame()->GetActiveDocument()->Chart().m_nCount;
        // Takes requests for any path, so a repeated table-list request would show up as well as a
        // road request.
        const size_t before = f.server.count();
        f.View()->OnFollowTimer();
        QTest::qWait(200);
        QCOMPARE(f.server.count(), before);
        QCOMPARE(f.View()->m_nTableId, CVardaneView::kTestTableId);
        QCOMPARE(f.Frame()->GetActiveDocument()->Chart().m_nCount, count);
    }

    void aFailedRoadTransferKeepsTheChartAndSaysSo() {
        LiveFixture f;
        QVERIFY(f.app->InitInstance());
        QTRY_VERIFY(f.Frame()->GetActiveDocument()->Chart().m_nCount > 0);
        const int count = f.Frame()->GetActiveDocument()->Chart().m_nCount;
        // Replaces the canned road from here on: the start-up replay has already succeeded, and
        // the next transfer gets status 500 with an empty body.
        f.server.Reply("/road/3", test::CannedReply(500, ""));
        f.View()->OnFollowTimer();
        // Shows that the request was really sent, so the unchanged chart below is the outcome of a
        // failed transfer and not of a timer that did nothing.
        QTRY_COMPARE(f.Requests("/road/3"), size_t(2));
        QTRY_VERIFY(f.Frame()->StatusText() != QStringLiteral("就绪"));
        // The status text names the table whose road failed, here 3.
        QVERIFY(f.Frame()->StatusText().contains(QStringLiteral("3")));
        QCOMPARE(f.Frame()->GetActiveDocument()->Chart().m_nCount, count);
        QCOMPARE(f.View()->m_strRoad, kRoad);
    }
};

QTEST_MAIN(LiveDataTest)
#include "livedata_test.moc"
