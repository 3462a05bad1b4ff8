// The chart painter: cell sizes, pixel points, value labels and what lands on the image.
#include <QtTest>

#include "apptestutil.h"
#include "chartpainter.h"

using namespace vardane;

namespace {

CChartData Series(std::initializer_list<float> values, float range) {
    CChartData data;
    std::vector<float> v(values);
    data.SetSeries(v.data(), static_cast<int>(v.size()), range);
    return data;
}

bool IsColor(const QImage& img, int x, int y, QColor c) {
    return img.pixelColor(x, y) == c;
}

}  // namespace

class ChartTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { test::InitAppEnvironment(); }

    void cellSizeAndPointsFollowTheLayoutArithmetic() {
        // 1022 × 650: H = (650 - 110) / 18 = 30, W = (1022 - 122) / 4 = 225.
        const ChartCells cells = ChartCellsFor(1022, 650);
        QCOMPARE(cells.cellHeight, 30);
        QCOMPARE(cells.cellWidth, 225);
        QCOMPARE(ChartCellsFor(300, 127).cellHeight, 0);
        QCOMPARE(ChartCellsFor(100, 50).cellHeight, -3);  // truncation toward zero

        CChartData data = Series({0, 50, -100, 100}, 100);
        data.CalcProfitPoints(30, 225);
        data.CalcMeanPoints(30, 225);
        data.CalcBarPoints(30, 225);
        // x = trunc((i + 1) * 225 / 60 + 62): 65, 69, 73, 77.
        // y = 6H - trunc(6H * v / range) + 35 with 6H = 180.
        const std::vector<ChartPoint> profit = {{65, 215}, {69, 125}, {73, 395}, {77, 35}};
        for (int i = 0; i < 4; ++i) QCOMPARE(data.m_ptProfit[i], profit[i]);
        // Running means 0, 25, -16.67, 12.5.
        const std::vector<int> mean = {215, 170, 245, 193};
        for (int i = 0; i < 4; ++i) QCOMPARE(data.m_ptMean[i].y, mean[i]);
        // Bars have zero height: their tops sit on the band's bottom, 18H + 35.
        for (int i = 0; i < 4; ++i) QCOMPARE(data.m_ptBars[i].y, 18 * 30 + 35);
    }

    void theMeanStaysInsideTheProfitBand() {
        // A centre away from 0 pushes the raw mean outside; it is limited to rows 0..12.
        CChartData data = Series({0, 100, 100}, 100);
        data.m_fCenter = -150;
        data.CalcMeanPoints(10, 60);
        data.CalcProfitPoints(10, 60);
        for (int i = 0; i < 3; ++i) {
            QVERIFY(data.m_ptMean[i].y >= 35);
            QVERIFY(data.m_ptMean[i].y <= 12 * 10 + 35);
        }
        QVERIFY(data.m_ptProfit[1].y < 35);  // the profit curve itself is not clamped
    }

    void anAllZeroHistoryLiesOnTheCentreLine() {
        CChartData data = Series({0, 0, 0}, 0);
        data.CalcProfitPoints(20, 100);
        data.CalcMeanPoints(20, 100);
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(data.m_ptProfit[i].y, 6 * 20 + 35);
            QCOMPARE(data.m_ptMean[i].y, 6 * 20 + 35);
        }
    }

    void valueLabelsSpanPlusMinusTheRange() {
        CChartData data = Series({0, 12.5f, -37.5f}, 37.5f);
        QCOMPARE(ProfitLabel(data, 0), QStringLiteral("     37.50"));
        QCOMPARE(ProfitLabel(data, 3), QStringLiteral("     18.75"));
        QCOMPARE(ProfitLabel(data, 6), QStringLiteral("      0.00"));
        QCOMPARE(ProfitLabel(data, 12), QStringLiteral("    -37.50"));
        QStringList bars;
        for (int r = 0; r <= 4; ++r) bars << BarLabel(data, r);
        QCOMPARE(bars, (QStringList{"        00", "        00", "        01", "        01",
                                    "        01"}));
    }

    void theImageShowsFrameGridCurvesAndLabelsInTheirColours() {
        CChartData data = Series({0, 100, 50, -100}, 100);
        const QImage img = RenderChart(data, QSize(1022, 650), QStringLiteral("Vardane"), 240);
        const int H = 30, W = 225;
        QVERIFY(IsColor(img, 500, 20, Qt::black));         // background
        QVERIFY(IsColor(img, 500, 2, QColor(153, 0, 0)));  // outer frame, pen A
        QVERIFY(IsColor(img, 500, 650 - 42, Qt::white));   // status box, pen B
        QVERIFY(
            IsColor(img, 62 + 2 * W, 35 + 15 * H + 7, QColor(153, 0, 0)));  // a vertical divider
        // The labels: red above the centre, white on it, green below.
        auto hasColorIn = [&](QRect r, QColor c) {
            for (int y = r.top(); y <= r.bottom(); ++y)
                for (int x = r.left(); x <= r.right(); ++x)
                    if (img.pixelColor(x, y) == c) return true;
            return false;
        };
        QVERIFY(hasColorIn(QRect(4, 27, 48, 14), QColor(240, 0, 0)));
        QVERIFY(hasColorIn(QRect(4, 6 * H + 27, 48, 14), Qt::white));
        QVERIFY(hasColorIn(QRect(4, 12 * H + 27, 48, 14), QColor(0, 255, 0)));
        // The profit curve (white, smoothed) runs from the centre line up to the top of the band.
        bool bright = false;
        for (int y = 36; y < 60; ++y)
            for (int x = 64; x < 72; ++x) {
                const QColor c = img.pixelColor(x, y);
                bright = bright || (c.red() > 150 && c.green() > 150 && c.blue() > 150);
            }
        QVERIFY(bright);
        // The mean curve is yellow.
        QVERIFY(hasColorIn(QRect(64, 6 * H + 35 - 60, 16, 62), QColor(255, 255, 0)));
    }

    void noCurvesNorValueLabelsWithoutPoints() {
        CChartData data;
        const QImage img = RenderChart(data, QSize(600, 400), QStringLiteral("Vardane"), 240);
        for (int y = 20; y < 300; ++y)
            for (int x = 0; x < 60; ++x) QVERIFY(img.pixelColor(x, y) != QColor(240, 0, 0));
    }

    void valueLabelsThinOutRatherThanOverlapInALowChart() {
        // The red labels above the centre line, as separate bands of lines in the left margin.
        const auto redBands = [](const QImage& img, int cell) {
            int bands = 0;
            bool inBand = false;
            for (int y = 6; y < 35 + 12 * cell; ++y) {  // down to the profit band's bottom
                bool red = false;
                for (int x = 6; x < 52 && !red; ++x) {
                    const QColor c = img.pixelColor(x, y);
                    red = c.red() > 120 && c.green() < 60 && c.blue() < 60;
                }
                if (red && !inBand) ++bands;
                inBand = red;
            }
            return bands;
        };
        CChartData data = Series({0, 100, 50, -100}, 100);
        const int text = QFontMetrics(QFont()).height();
        // Rows of a label's height: all six apart; rows of half of it: every
        // second; rows of 3 pixels: only the top one (every sixth row).
        for (const auto& [cell, labels] : {std::pair{text, 6}, {(text + 1) / 2, 3}, {3, 1}}) {
            const QImage img =
                RenderChart(data, QSize(800, 110 + 18 * cell), QStringLiteral("Vardane"), 240);
            QCOMPARE(ChartCellsFor(800, img.height()).cellHeight, cell);
            QCOMPARE(LabelRowStep(cell, text) * cell >= text, true);
            QCOMPARE(redBands(img, cell), labels);
        }
    }

    void aLowChartDrawsNoDottedGrid() {
        CChartData data;
        // Height 120: H = 0, so the grid loops end at once: between the axis labels
        // and the outer frame's bottom no line is drawn.
        const QImage img = RenderChart(data, QSize(600, 120), QStringLiteral("Vardane"), 240);
        for (int y = 54; y < 68; ++y)
            for (int x = 62; x < 62 + 4 * 119; ++x) QVERIFY(IsColor(img, x, y, Qt::black));
    }
};

QTEST_MAIN(ChartTest)
#include "chart_test.moc"
