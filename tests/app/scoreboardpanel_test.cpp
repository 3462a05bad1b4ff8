// The scoreboard panel under the chart: it follows the chart's replays, gives
// way to the chart's painting, and F8 shows or hides it.
#include <QSplitterHandle>
#include <QStatusBar>
#include <QtTest>

#include "appmessages.h"
#include "apptestutil.h"
#include "chartrow.h"
#include "engine/harlowserver.h"
#include "imagecount.h"
#include "mainfrm.h"
#include "replayfigures.h"
#include "roads/scoreboard.h"
#include "scoreboardpainter.h"
#include "scoreboardview.h"
#include "tradview.h"
#include "vardaneview.h"

using namespace vardane;
using vardane::test::CountColor;

namespace {

const std::string kStrategy = "稳健跟龙";
// Ties at the start, a dragon tail, a tie after it, then a chop.
const std::string kRoad = "和庄闲闲庄庄庄庄庄庄庄和闲庄庄闲闲闲和闲庄闲庄闲闲庄庄闲和庄";

struct Fixture {
    test::Stores stores;
    CHarlowServer* engine = &stores.ws.ReplayEngine();
    std::unique_ptr<CMainFrame> frame;

    // A main window whose chart row is `rowHeight` high: three quarters of
    // the client, or what the pages below leave of it.
    explicit Fixture(int rowHeight) {
        QVERIFY(stores.LoadExamples());
        frame = std::make_unique<CMainFrame>(stores.services);
        const int client =
            std::max(rowHeight * 4 / 3, rowHeight + frame->Splitter()->handleWidth() +
                                            frame->NavigationView()->minimumSizeHint().height());
        frame->resize(1000, client + frame->StatusBar()->sizeHint().height());
        frame->show();
        QVERIFY(QTest::qWaitForWindowExposed(frame.get()));
        QTRY_COMPARE(Row()->height(), rowHeight);
    }
    CVardaneView* Chart() const { return frame->ChartView(); }
    CChartRow* Row() const { return frame->findChild<CChartRow*>(); }
    CScoreboardView* Panel() const { return Row()->Scoreboard(); }
    // The chart with the strip of figures under it.
    int ChartPane() const { return Chart()->height() + Row()->Figures()->height(); }
};

}  // namespace

class ScoreboardPanelTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { test::InitAppEnvironment(); }

    void followsTheChartsReplays() {
        Fixture f(600);
        QVERIFY(f.Row());
        QTRY_VERIFY(f.Panel()->isVisible());
        QCOMPARE(f.ChartPane() + f.Row()->handleWidth() + f.Panel()->height(), 600);
        QVERIFY(f.Chart()->height() >= CChartRow::kChartHeightNeeded);

        f.Chart()->Replay(600001, kStrategy, kRoad, true);
        const CScoreboard expected = CScoreboard::FromText(kRoad);
        QVERIFY(f.Panel()->Board().BigRoad().cells == expected.BigRoad().cells);
        QVERIFY(f.Panel()->Board().Derived(kCockroach).cells == expected.Derived(kCockroach).cells);

        // Drawn: the first big-road cell is a banker (red) with the leading tie's
        // green stroke, the second column a player (blue).
        const QImage shot = f.Panel()->grab().toImage();
        const int s = ScoreboardCell(f.Panel()->size());
        QVERIFY(s >= CScoreboardView::kMinCell);
        const QRect big0(6 * s, 0, s, s), big1(7 * s, 0, s, s);
        QVERIFY(CountColor(shot, big0, ScoreColor(Mark::Banker)) > s);
        QVERIFY(CountColor(shot, big0, ScoreColor(Mark::Tie)) > 0);
        QVERIFY(CountColor(shot, big1, ScoreColor(Mark::Player)) > s);
        const QByteArray dir = qgetenv("VARDANE_SCREENSHOT_DIR");
        if (!dir.isEmpty()) f.frame->grab().save(QString::fromUtf8(dir) + "/scoreboard.png");

        // A replay the engine refuses leaves the chart, and so the scoreboard, as it was.
        AppMessageRecorder messages;
        f.Chart()->Replay(600001, "no such strategy", "闲闲闲", true);
        QVERIFY(f.Panel()->Board().BigRoad().cells == expected.BigRoad().cells);
        // The next road replaces it.
        f.Chart()->Replay(600001, kStrategy, "闲闲闲", true);
        QCOMPARE(f.Panel()->Board().BigRoad().cells.size(), size_t(3));
    }

    void givesWayToTheChart() {
        // No room beside the chart's needs: the panel stays hidden.
        Fixture f(CChartRow::kChartHeightNeeded + 40);
        QVERIFY(f.Panel()->isHidden());
        QCOMPARE(f.ChartPane(), f.Row()->height());

        // Room: it shows, and dragging the handle up cannot push the chart below its needs.
        f.frame->resize(1000, 1300 + f.frame->StatusBar()->sizeHint().height());
        QTRY_VERIFY(f.Panel()->isVisible());
        QSplitterHandle* handle = f.Row()->handle(1);
        QTest::mousePress(handle, Qt::LeftButton, {}, QPoint(20, 1));
        QTest::mouseMove(handle, QPoint(20, -400));
        QTest::mouseRelease(handle, Qt::LeftButton, {}, QPoint(20, -400));
        QVERIFY(f.Panel()->height() > CScoreboardView::HeightFor(CScoreboardView::kPreferredCell));
        QVERIFY(f.Chart()->height() >= CChartRow::kChartHeightNeeded);
    }

    void f8ShowsAndHidesThePanel() {
        Fixture f(600);
        QTRY_VERIFY(f.Panel()->isVisible());
        f.frame->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(f.frame.get()));
        QTest::keyClick(f.frame.get(), Qt::Key_F8);
        QTRY_VERIFY(f.Panel()->isHidden());
        QTRY_COMPARE(f.ChartPane(), 600);
        QTest::keyClick(f.frame.get(), Qt::Key_F8);
        QTRY_VERIFY(f.Panel()->isVisible());
    }
};

QTEST_MAIN(ScoreboardPanelTest)
#include "scoreboardpanel_test.moc"
