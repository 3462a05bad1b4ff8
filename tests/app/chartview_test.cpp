// The chart view: replays on the engine, the window-length keys and wheel,
// the configuration-changed event.
#include <QPainter>
#include <QPrinter>
#include <QSignalSpy>
#include <QtTest>

#include "appmessages.h"
#include "apptestutil.h"
#include "engine/harlowserver.h"
#include "engine/replay.h"
#include "vardanedoc.h"
#include "vardaneview.h"

using namespace vardane;

namespace {

// Drives a shown CVardaneView through replays, keys, wheel events, configuration changes and
// painting, then checks the chart left in the document that the fixture shares with it. Expected
// runs the free Replay function on a separate server with the same road and window length, and
// CompareChart holds the two results together. The Replayed signal counts replays, so a spy is
// connected after any preparatory replay that must not count.
const std::string kStrategy = "稳健跟龙";

// A view over the example configuration, in a fresh folder.
struct Fixture {
    test::Stores stores;
    CHarlowServer& engine = stores.ws.ReplayEngine();  // as the application's
    CVardaneDoc doc;
    // Declared last and so destroyed first, while the document and the stores it was built on
    // still exist.
    std::unique_ptr<CVardaneView> view;

    Fixture() {
        QVERIFY(stores.LoadExamples());
        stores.services.doc = &doc;
        view = std::make_unique<CVardaneView>(stores.services, doc);
        // The printing test relies on this size: its 2044 × 1300 page is exactly twice as large.
        view->resize(1022, 650);
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
    }

    // The same replay on an engine of its own, for comparison.
    ReplayResult Expected(const std::string& road, unsigned windowLen = 240) {
        // A separate server over the same rule book, so nothing left in the view's engine by
        // earlier replays can colour the expected result.
        CHarlowServer other(stores.ws.RuleBook());
        return vardane::Replay(other, kStrategy, road, windowLen);
    }
};

// Gives the same road for the same length on every call, so a test can rebuild a road instead of
// keeping it. The seed is fixed and the unsigned product wraps. With 32 bits the first step turns
// 7 into 3429651764; shifted right by 16 that is 52332, and 52332 % 9 = 6 picks 闲.
std::string RandomishRoad(int n) {
    static const char* codes[] = {"庄", "闲", "庄", "庄", "闲", "和", "闲", "闲", "庄"};
    std::string road;
    unsigned s = 7;
    for (int i = 0; i < n; ++i) {
        s = s * 1103515245u + 12345u;
        road += codes[(s >> 16) % 9];
    }
    return road;
}

// The counts are compared first: a failing QCOMPARE returns from this helper, so the loop indexes
// both histories only when they are equally long.
void CompareChart(const CChartData& chart, const ReplayResult& expected) {
    QCOMPARE(chart.m_nCount, expected.Chart.m_nCount);
    QCOMPARE(chart.m_fProfitRange, expected.Chart.m_fProfitRange);
    for (int i = 0; i < chart.m_nCount; ++i)
        QCOMPARE(chart.m_fProfit[i], expected.Chart.m_fProfit[i]);
}

}  // namespace

class ChartViewTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { test::InitAppEnvironment(); }

    void replayFillsTheChartFromTheEnginesHistory() {
        Fixture f;
        const std::string road = RandomishRoad(500);
        f.view->Replay(600001, kStrategy, road, true);
        const ReplayResult expected = f.Expected(road);
        // Guards the comparison below against passing on two nearly empty histories.
        QVERIFY(expected.ProfitHistory.size() > 20);
        QCOMPARE(expected.Characters, size_t(240));  // only the last 240 characters
        CompareChart(f.doc.Chart(), expected);
        QCOMPARE(f.doc.Chart().m_fProfit[0], 0.0f);
        QCOMPARE(f.doc.Chart().m_nTableId, 600001);
        // The view keeps all 500 characters although the replay used 240, so a longer window can
        // later reach further back.
        QCOMPARE(f.view->m_strRoad, road);
        // Checked before the event loop runs again, since the repaint clears the flag; the next
        // line then lets events through until it has.
        QVERIFY(f.view->m_bRecalc);
        QTRY_VERIFY(!f.view->m_bRecalc);  // repainted
    }

    void aRefusedStrategyLeavesTheChartAlone() {
        Fixture f;
        f.view->Replay(600001, kStrategy, RandomishRoad(200), true);
        const int count = f.doc.Chart().m_nCount;
        QVERIFY(count > 0);
        // Created just before the refused replay, so the one message counted is the refusal's. The
        // signal is still emitted, carrying false.
        AppMessageRecorder messages;
        QSignalSpy replayed(f.view.get(), &CVardaneView::Replayed);
        f.view->Replay(600001, "no such strategy", "庄闲庄", true);
        QCOMPARE(messages.entries().size(), size_t(1));
        QCOMPARE(replayed.size(), 1);
        QCOMPARE(replayed.front().front().toBool(), false);
        QCOMPARE(f.doc.Chart().m_nCount, count);
        QCOMPARE(f.view->m_strStrategy,
                 std::string("no such strategy"));  // remembered all the same
    }

    void anEmptyRoadEmptiesTheChart() {
        Fixture f;
        f.view->Replay(600001, kStrategy, RandomishRoad(200), true);
        f.view->Replay(600001, kStrategy, "  \r\n ", true);
        QCOMPARE(f.doc.Chart().m_nCount, 0);
    }

    // Left and down take 10 off, up and right add 10, and the wheel delta is subtracted: 240 -
    // (-120) = 360. Results below 240 are raised to it: 245 - 10 = 235 gives 240, and so does 360
    // - 32000, which must not wrap around as an unsigned number.
    void keysAndWheelChangeTheWindowLength_data() {
        QTest::addColumn<unsigned>("start");
        QTest::addColumn<QString>("input");
        QTest::addColumn<unsigned>("expected");
        QTest::newRow("left at 240") << 240u << "left" << 240u;
        QTest::newRow("down at 245") << 245u << "down" << 240u;
        QTest::newRow("down at 300") << 300u << "down" << 290u;
        QTest::newRow("up") << 240u << "up" << 250u;
        QTest::newRow("right") << 250u << "right" << 260u;
        QTest::newRow("wheel towards the user") << 240u << "wheel -120" << 360u;
        QTest::newRow("wheel away at 360") << 360u << "wheel 120" << 240u;
        QTest::newRow("large wheel delta") << 360u << "wheel 32000" << 240u;
        QTest::newRow("horizontal wheel") << 240u << "hwheel -120" << 360u;
    }

    void keysAndWheelChangeTheWindowLength() {
        QFETCH(unsigned, start);
        QFETCH(QString, input);
        QFETCH(unsigned, expected);
        Fixture f;
        f.view->Replay(600001, kStrategy, RandomishRoad(400), true);
        // Set directly, which replays nothing; the spy on the next line therefore sees just the
        // replay caused by the input.
        f.view->m_nWindowLen = start;
        QSignalSpy replayed(f.view.get(), &CVardaneView::Replayed);
        const QStringList parts = input.split(' ');
        if (parts[0] == "left") QTest::keyClick(f.view.get(), Qt::Key_Left);
        if (parts[0] == "right") QTest::keyClick(f.view.get(), Qt::Key_Right);
        if (parts[0] == "up") QTest::keyClick(f.view.get(), Qt::Key_Up);
        if (parts[0] == "down") QTest::keyClick(f.view.get(), Qt::Key_Down);
        if (parts[0].endsWith("wheel")) {
            const int delta = parts[1].toInt();
            const QPoint angle = parts[0] == "hwheel" ? QPoint(delta, 0) : QPoint(0, delta);
            QWheelEvent wheel(QPointF(50, 50), f.view->mapToGlobal(QPointF(50, 50)), QPoint(),
                              angle, Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(f.view.get(), &wheel);
            QVERIFY(wheel.isAccepted());
        }
        // Also holds for left at 240, where the length does not change but the road is replayed
        // all the same.
        QCOMPARE(f.view->m_nWindowLen, expected);
        // Each input replays the stored road with the new window.
        QCOMPARE(replayed.size(), 1);
        CompareChart(f.doc.Chart(), f.Expected(RandomishRoad(400), expected));
    }

    void configChangedReplaysOnlyAfterARememberedReplay() {
        Fixture f;
        QSignalSpy replayed(f.view.get(), &CVardaneView::Replayed);
        QVERIFY(PostConfigChanged(f.stores.services));
        // The change is posted, not handled at once. Without this call the zero below would hold
        // merely because the event was still waiting.
        QCoreApplication::processEvents();
        QCOMPARE(replayed.size(), 0);
        QCOMPARE(f.doc.Chart().m_nCount, 0);

        // Not remembered: the stored parameters stay empty.
        f.view->Replay(600001, kStrategy, RandomishRoad(100), false);
        QCOMPARE(replayed.size(), 1);
        QVERIFY(PostConfigChanged(f.stores.services));
        QCoreApplication::processEvents();
        QCOMPARE(replayed.size(), 1);

        // This replay is the second signal and the remembered one that the posted event repeats is
        // the third.
        f.view->Replay(600001, kStrategy, RandomishRoad(100), true);
        QVERIFY(PostConfigChanged(f.stores.services));
        QTRY_COMPARE(replayed.size(), 3);
    }

    void printingUsesTheSamePainterScaledToThePage() {
        Fixture f;
        f.view->Replay(600001, kStrategy, RandomishRoad(300), true);
        QImage page(QSize(2044, 1300), QImage::Format_RGB32);
        // Neither the frame's red nor the background's black, so both colours found below must
        // come from the painting.
        page.fill(Qt::gray);
        QPainter p(&page);
        f.view->PaintScaled(p, page.rect());
        p.end();
        // Twice the window's size: the outer frame (y 2 in the window) lies near y 4.
        bool frame = false;
        for (int y = 2; y <= 6; ++y) frame = frame || page.pixelColor(1000, y) == QColor(153, 0, 0);
        QVERIFY(frame);
        QCOMPARE(page.pixelColor(1000, 40), QColor(Qt::black));

        // A page of a printer's resolution gets the very same drawing: text
        // and lines scale with the page, not with the device's dots per inch.
        QImage fine(page.size(), QImage::Format_RGB32);
        fine.fill(Qt::gray);
        fine.setDotsPerMeterX(47244);  // 1200 dpi
        fine.setDotsPerMeterY(47244);
        QPainter q(&fine);
        f.view->PaintScaled(q, fine.rect());
        q.end();
        fine.setDotsPerMeterX(page.dotsPerMeterX());
        fine.setDotsPerMeterY(page.dotsPerMeterY());
        QCOMPARE(fine, page);

        test::DataDir out;
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(out.file("chart.pdf"));
        f.view->PrintTo(&printer);
        QVERIFY(QFileInfo(out.file("chart.pdf")).size() > 1000);
    }

    void clickingGivesTheViewTheFocus() {
        Fixture f;
        QWidget other;
        other.show();
        // The focus is asked for elsewhere first, so that the click is what brings it to the view.
        other.setFocus();
        QTest::mouseClick(f.view.get(), Qt::LeftButton, {}, QPoint(100, 100));
        QVERIFY(f.view->hasFocus());
    }
};

QTEST_MAIN(ChartViewTest)
#include "chartview_test.moc"
