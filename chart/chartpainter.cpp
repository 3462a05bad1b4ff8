/*
 * Paints the profit chart with any QPainter, scaled from the right and bottom edges of the area.
 * ChartCellsFor derives the cell size, and the frame, grid, curves and labels are all placed from
 * it. The twelve upper rows hold profit around row 6, and the six lower rows hold the bars.
 * Painting goes from back to front: background, frames and grid, then curves and bars, then value
 * labels.
 */
#include "chartpainter.h"

#include <QFontMetrics>
#include <QLoggingCategory>
#include <QPolygon>
#include <cmath>

namespace vardane {

Q_LOGGING_CATEGORY(lcChart, "vardane.chart", QtWarningMsg)

namespace {

const QColor kDarkRed(153, 0, 0);

// Text with its top-left corner (or top-right when `right`) at (x, y).
void TextAt(QPainter& p, int x, int y, const QString& text, bool right = false) {
    // QPainter places text by its baseline, so the ascent turns the wanted top edge into one.
    const QFontMetrics fm(p.font());
    if (right) x -= fm.horizontalAdvance(text);
    p.drawText(QPoint(x, y + fm.ascent()), text);
}

void Polyline(QPainter& p, const std::array<ChartPoint, kChartPoints>& pts, int count) {
    if (count < 2) return;
    QPolygon poly;
    poly.reserve(count);
    for (int i = 0; i < count; ++i) poly << QPoint(pts[i].x, pts[i].y);
    p.drawPolyline(poly);
}

// "%8s": right-aligned in at least eight characters.
QString Pad8(const QString& text) {
    return text.size() >= 8 ? text : text.rightJustified(8);
}

}  // namespace

ChartCells ChartCellsFor(int right, int bottom) {
    // The fixed margins are 35 above and 75 below the grid, 62 left and 60 right. An area of 1000
    // by 830 gives rows of 40 and columns of 219; the division's remainder widens the right and
    // bottom margins.
    return ChartCells{(bottom - 110) / 18, (right - 122) / 4};
}

int LabelRowStep(int cellHeight, int textHeight) {
    // Text 16 high on rows of 10 gives step 2, since 20 pixels are enough; on rows of 5 even three
    // rows give only 15, so the step is 6.
    for (int step : {1, 2, 3})
        if (step * cellHeight >= textHeight) return step;
    return 6;
}

QString ProfitLabel(const CChartData& data, int row) {
    // Row 0 is the centre plus the range and row 12 the centre minus it: with centre 0 and range
    // 600, row 2 reads 400.00.
    const double value = (6 - row) * (data.m_fProfitRange / 6) + data.m_fCenter;
    return QString::asprintf("%10.2f", value);
}

QString BarLabel(const CChartData& data, int row) {
    // Row 0 stands one sixth of the range above the band's bottom. The 0.5 rounds positive values
    // to the nearest whole number, so a range of 12 gives 02, 04, 06, 08 and 10.
    const double v = (row + 1) * (data.m_fBarRange / 6) + 0.5;
    const int n = std::isfinite(v) ? static_cast<int>(v) : 0;
    return QString::asprintf("%10.2d", n);
}

ChartCells PaintChart(QPainter& p, int R, int B, CChartData& data, const QString& title,
                      unsigned windowLen, bool recalc) {
    const ChartCells cells = ChartCellsFor(R, B);
    const int H = cells.cellHeight;
    const int W = cells.cellWidth;

    p.save();
    p.setBackgroundMode(Qt::OpaqueMode);
    p.setBackground(Qt::black);
    p.fillRect(QRect(0, 0, R, B), Qt::black);

    const QPen penA(kDarkRed, 2, Qt::SolidLine);
    const QPen penB(Qt::white, 1, Qt::SolidLine);
    const QPen penC(kDarkRed, 1, Qt::DotLine);
    const QPen penD(kDarkRed, 1, Qt::SolidLine);

    // Outer frame and status box.
    p.setPen(penA);
    p.drawPolyline(QPolygon(
        {QPoint(2, 2), QPoint(R - 2, 2), QPoint(R - 2, B - 50), QPoint(2, B - 50), QPoint(2, 2)}));
    p.setPen(penB);
    p.drawPolyline(QPolygon({QPoint(2, B - 42), QPoint(R - 2, B - 42), QPoint(R - 2, B - 2),
                             QPoint(2, B - 2), QPoint(2, B - 42)}));

    p.setPen(Qt::white);
    TextAt(p, 15, B - 28, Pad8(QStringLiteral("◆欢迎使用") + title + QStringLiteral("◆")));
    p.setPen(QColor(255, 255, 0));
    TextAt(p, R - 192, 7, QString::fromStdString(data.m_strTableName));
    p.setPen(QColor(116, 245, 240));
    TextAt(p, R - 100, 7,
           data.m_bLive ? QStringLiteral("实盘") : QString::asprintf("%d", data.m_nTableId));

    // Chart frame and grid.
    const int left = 62;
    const int right = 62 + 4 * W;
    const int top = 35;
    const int bottom = 35 + 18 * H;
    p.setPen(penA);
    p.drawPolyline(QPolygon({QPoint(left, top), QPoint(right, top), QPoint(right, bottom),
                             QPoint(left, bottom), QPoint(left, top)}));
    p.setPen(penC);
    // The bound on `bottom` matters when a tiny area gives a row height of 0: no grid line is
    // drawn then.
    for (int k = 1; k <= 17 && 35 + k * H < bottom; ++k)
        p.drawLine(left, 35 + k * H, right, 35 + k * H);
    p.setPen(penA);
    p.drawLine(left, 35 + 6 * H, right, 35 + 6 * H);
    p.setPen(penD);
    p.drawLine(left, 35 + 12 * H, right, 35 + 12 * H);
    for (int k = 1; k <= 3 && 62 + k * W < right; ++k)
        p.drawLine(62 + k * W, top, 62 + k * W, bottom);

    p.setPen(Qt::white);
    // The quarter is a whole-number division, so a window of 250 is labelled 0, 62, 124, 186 and
    // 248.
    for (int k = 0; k <= 4; ++k)
        TextAt(p, 44 + k * W, 18 * H + 37, QString::asprintf("%u", k * (windowLen / 4)));

    // Without `recalc` the stored points must already belong to this cell size, or the curves
    // won't match the grid.
    if (recalc) {
        data.CalcProfitPoints(H, W);
        data.CalcMeanPoints(H, W);
        data.CalcBarPoints(H, W);
    }

    // Curves.
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(QPen(Qt::white, 1));
    Polyline(p, data.m_ptProfit, data.m_nCount);
    p.setPen(QPen(QColor(255, 255, 0), 1));
    Polyline(p, data.m_ptMean, data.m_nCount);
    p.setRenderHint(QPainter::Antialiasing, false);
    // The bars keep the yellow pen of the mean curve. Their base is computed from the current cell
    // size but their tip comes from the stored points, so stale points would give slanted bars.
    for (int i = 0; i < data.m_nCount; ++i) {
        const QPoint base(CChartData::PointX(i, W), 18 * H + 35);
        const QPoint tip(data.m_ptBars[i].x, data.m_ptBars[i].y);
        if (base != tip) p.drawLine(base, tip);  // zero-height bars draw nothing
    }

    // Value labels.
    p.setBackgroundMode(Qt::TransparentMode);
    if (data.m_nCount > 0) {
        // Rows too low for a label each: every step-th grid row keeps its label.
        const int step = LabelRowStep(H, QFontMetrics(p.font()).height());
        // Collects all thirteen labels for the debug log, including those the step leaves undrawn.
        QStringList logged;
        for (int r = 0; r <= 12; ++r) {
            const QString label = ProfitLabel(data, r);
            logged << label;
            if (r % step) continue;
            p.setPen(r < 6 ? QColor(240, 0, 0) : r == 6 ? QColor(Qt::white) : QColor(0, 255, 0));
            TextAt(p, 52, r * H + 27, label, true);
            TextAt(p, 4 * W + 116, r * H + 27, label, true);
        }
        qCDebug(lcChart).noquote() << logged.join(QString());
        p.setPen(Qt::white);
        // Bar labels count up from row 17 to row 13, as row 12 already carries a profit label.
        // Step 2 keeps rows 16 and 14, step 3 keeps row 15, and step 6 keeps none.
        for (int r = 0; r <= 4; ++r)
            if ((17 - r) % step == 0) TextAt(p, 52, 27 + (17 - r) * H, BarLabel(data, r), true);
    }
    p.restore();
    return cells;
}

QImage RenderChart(CChartData& data, QSize size, const QString& title, unsigned windowLen) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::black);
    QPainter p(&image);
    PaintChart(p, size.width(), size.height(), data, title, windowLen, true);
    p.end();
    return image;
}

}  // namespace vardane
