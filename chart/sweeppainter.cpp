/*
 * Draws a parameter sweep on black, as a curve with an optional band for one axis or as a heatmap
 * with a legend for two, and finds the sweep point under a pixel. Drawable checks the shape of the
 * data first, and the helpers index the axes without checks of their own. PlotArea, CurveX and
 * Cell hold the geometry that both PaintSweep and SweepPointAt use, so a change there moves the
 * picture and the hit test together. Values is a flat list; for two axes the second one varies
 * fastest.
 */
#include "sweeppainter.h"

#include <QFontMetrics>
#include <QPolygonF>
#include <algorithm>
#include <cmath>

namespace vardane {

namespace {

const QColor kFrame(153, 0, 0);
const QColor kCurve(255, 255, 0);
const QColor kBand(255, 200, 0, 70);
const QColor kBest(0, 255, 255);

// Four significant digits would turn into exponent notation from 10000 on, so larger figures are
// scaled first: 25000 becomes 25k and 2500000 becomes 2.5M, while 9999 stays as it is.
QString Number(double v) {
    const double a = std::abs(v);
    if (a >= 1e6) return QString::number(v / 1e6, 'g', 4) + "M";
    if (a >= 1e4) return QString::number(v / 1e3, 'g', 4) + "k";
    return QString::number(v, 'g', 4);
}

// Blue (low) through green and yellow to red (high).
QColor Ramp(double t) {
    t = std::clamp(t, 0.0, 1.0);
    const double stops[5][3] = {
        {40, 40, 200}, {0, 170, 200}, {0, 200, 0}, {255, 230, 0}, {230, 0, 0}};
    // Four segments between five stops. t = 0.375 gives at = 1.5, halfway from stop 1 to stop 2:
    // (0, 185, 100). At t = 1 the index is held at 3 with f = 1, which yields the last stop
    // without reading past it.
    const double at = t * 4;
    const int i = std::min(3, int(at));
    const double f = at - i;
    return QColor(int(stops[i][0] + f * (stops[i + 1][0] - stops[i][0])),
                  int(stops[i][1] + f * (stops[i + 1][1] - stops[i][1])),
                  int(stops[i][2] + f * (stops[i + 1][2] - stops[i][2])));
}

// Where the plot goes inside `area`: room for the title, the labels and,
// for a heatmap, the legend on the right.
QRect PlotArea(const SweepPicture& sweep, const QRect& area, int line) {
    // The 80 pixels at the left hold the value labels, which start 76 left of the plot and are 70
    // wide. An area of 800 × 600 with 16-pixel lines and one axis gives a plot of 700 × 500 at
    // (80, 48). The minimum of 10 keeps the plot's size positive in a tiny area.
    const int legend = sweep.AxisNames.size() == 2 ? 110 : 0;
    return QRect(area.left() + 80, area.top() + 2 * line + 16,
                 std::max(10, area.width() - 80 - 20 - legend),
                 std::max(10, area.height() - 2 * line - 16 - 2 * line - 20));
}

struct Range {
    double lo = 0, hi = 1;
};

// The vertical range of the curve, band included so that it stays inside the plot. Infinities and
// NaN are skipped.
Range ValueRange(const SweepPicture& sweep) {
    // Starts inverted, so the first finite value sets both ends; if none comes, the range is still
    // inverted below and becomes 0 to 1.
    Range r{INFINITY, -INFINITY};
    auto take = [&](double v) {
        if (!std::isfinite(v)) return;
        r.lo = std::min(r.lo, v);
        r.hi = std::max(r.hi, v);
    };
    for (double v : sweep.Values) take(v);
    for (double v : sweep.BandLow) take(v);
    for (double v : sweep.BandHigh) take(v);
    if (!(r.hi >= r.lo)) r = {0, 1};
    // A flat curve would make Curve divide by zero. Values that are all 5 get the range 4 to 6 and
    // run through the middle.
    if (!(r.hi > r.lo)) {
        r.lo -= 1;
        r.hi += 1;
    }
    return r;
}

// One axis: the x of value index i.
double CurveX(const SweepPicture& sweep, const QRect& plot, size_t i) {
    // Points are placed by value, not evenly: for 1, 2, 10 the second lies a ninth of the way
    // along. The values must ascend, since first and last are taken as the limits; a lone value
    // goes to the centre.
    const std::vector<double>& xs = sweep.AxisValues[0];
    const double lo = xs.front(), hi = xs.back();
    if (!(hi > lo)) return plot.center().x();
    return plot.left() + (xs[i] - lo) / (hi - lo) * plot.width();
}

QRect Cell(const SweepPicture& sweep, const QRect& plot, size_t point) {
    const size_t nx = sweep.AxisValues[0].size(), ny = sweep.AxisValues[1].size();
    // The index is ix * ny + iy: with ny = 3, point 7 is column 2, row 1.
    const size_t ix = point / ny, iy = point % ny;
    // Both edges are rounded from the plot's full width, so each cell begins where the one before
    // it ends, with no gaps: 100 pixels over 3 columns split at 0, 33, 67 and 100.
    const int x0 = plot.left() + int(std::lround(double(ix) * plot.width() / double(nx)));
    const int x1 = plot.left() + int(std::lround(double(ix + 1) * plot.width() / double(nx)));
    // The second axis grows upwards.
    const int y1 = plot.bottom() - int(std::lround(double(iy) * plot.height() / double(ny)));
    const int y0 = plot.bottom() - int(std::lround(double(iy + 1) * plot.height() / double(ny)));
    // A QRect made from two points includes both corners, hence the - 1.
    return QRect(QPoint(x0, y0), QPoint(x1 - 1, y1 - 1));
}

// One or two axes, a value list for each, and exactly one figure per combination. An axis without
// values makes the product zero and is refused, which is what allows front(), back() and the
// divisions by nx and ny elsewhere.
bool Drawable(const SweepPicture& sweep) {
    if (sweep.AxisNames.empty() || sweep.AxisNames.size() > 2 ||
        sweep.AxisValues.size() != sweep.AxisNames.size())
        return false;
    size_t points = 1;
    for (const auto& values : sweep.AxisValues) points *= values.size();
    return points > 0 && sweep.Values.size() == points;
}

void Curve(QPainter& p, const QRect& plot, const SweepPicture& sweep, const QFontMetrics& fm) {
    const Range r = ValueRange(sweep);
    // ValueRange returns hi above lo, so the divisor is not zero. Screen y grows downwards, hence
    // the subtraction from the bottom.
    auto y = [&](double v) { return plot.bottom() - (v - r.lo) / (r.hi - r.lo) * plot.height(); };
    for (int k = 0; k <= 4; ++k) {
        const double v = r.lo + (r.hi - r.lo) * k / 4;
        const int py = int(std::lround(y(v)));
        p.setPen(QPen(kFrame, 1, Qt::DotLine));
        p.drawLine(plot.left(), py, plot.right(), py);
        p.setPen(Qt::white);
        p.drawText(QRect(plot.left() - 76, py - fm.height() / 2, 70, fm.height()),
                   Qt::AlignRight | Qt::AlignVCenter, Number(v));
    }
    const size_t n = sweep.Values.size();
    // The band needs a low and a high figure for every point; otherwise the curve is drawn alone.
    const bool band = sweep.BandLow.size() == n && sweep.BandHigh.size() == n;
    if (band) {
        QPolygonF shape;
        for (size_t i = 0; i < n; ++i) shape << QPointF(CurveX(sweep, plot, i), y(sweep.BandHigh[i]));
        // Back along the low edge, from right to left, to close the outline. The test comes before
        // the decrement because an unsigned i can't go below zero.
        for (size_t i = n; i-- > 0;) shape << QPointF(CurveX(sweep, plot, i), y(sweep.BandLow[i]));
        p.setPen(Qt::NoPen);
        p.setBrush(kBand);
        p.drawPolygon(shape);
    }
    // Only when zero lies strictly inside the range; at either end it would fall on a grid line
    // already drawn.
    if (r.lo < 0 && r.hi > 0) {
        p.setPen(QPen(Qt::white, 1, Qt::DashLine));
        p.drawLine(QPointF(plot.left(), y(0)), QPointF(plot.right(), y(0)));
    }
    QPolygonF line;
    for (size_t i = 0; i < n; ++i) line << QPointF(CurveX(sweep, plot, i), y(sweep.Values[i]));
    p.setPen(QPen(kCurve, 2));
    p.setBrush(Qt::NoBrush);
    p.drawPolyline(line);
    p.setBrush(kCurve);
    for (const QPointF& at : line) p.drawEllipse(at, 3, 3);
    // Labels along the axis: at most about ten.
    const size_t every = std::max<size_t>(1, n / 10);
    p.setPen(Qt::white);
    for (size_t i = 0; i < n; i += every)
        p.drawText(QRect(int(CurveX(sweep, plot, i)) - 40, plot.bottom() + 4, 80, fm.height()),
                   Qt::AlignHCenter | Qt::AlignTop, Number(sweep.AxisValues[0][i]));
    // A negative or too large Best means no mark. The sign is tested before the cast, which would
    // turn -1 into a huge index.
    if (sweep.Best >= 0 && size_t(sweep.Best) < n) {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(kBest, 3));
        p.drawEllipse(QPointF(CurveX(sweep, plot, size_t(sweep.Best)),
                              y(sweep.Values[size_t(sweep.Best)])),
                      9, 9);
    }
}

void Heatmap(QPainter& p, const QRect& plot, const SweepPicture& sweep, const QFontMetrics& fm) {
    // Only the figures set the colours, so ValueRange, which also takes in the band, is not used
    // here.
    Range r{INFINITY, -INFINITY};
    for (double v : sweep.Values)
        if (std::isfinite(v)) r = {std::min(r.lo, v), std::max(r.hi, v)};
    if (!(r.hi >= r.lo)) r = {0, 1};
    // When all figures are equal the span of 1 avoids a division by zero, and every cell gets the
    // lowest colour.
    const double span = r.hi > r.lo ? r.hi - r.lo : 1;
    for (size_t i = 0; i < sweep.Values.size(); ++i)
        p.fillRect(Cell(sweep, plot, i), Ramp((sweep.Values[i] - r.lo) / span));
    const size_t nx = sweep.AxisValues[0].size(), ny = sweep.AxisValues[1].size();
    p.setPen(Qt::white);
    for (size_t ix = 0; ix < nx; ix += std::max<size_t>(1, nx / 10)) {
        // Point ix * ny is the first row of column ix; only its horizontal centre matters here.
        // Likewise, the points 0 to ny - 1 in the next loop are the first column.
        const QRect c = Cell(sweep, plot, ix * ny);
        p.drawText(QRect(c.center().x() - 40, plot.bottom() + 4, 80, fm.height()),
                   Qt::AlignHCenter | Qt::AlignTop, Number(sweep.AxisValues[0][ix]));
    }
    for (size_t iy = 0; iy < ny; iy += std::max<size_t>(1, ny / 10)) {
        const QRect c = Cell(sweep, plot, iy);
        p.drawText(QRect(plot.left() - 76, c.center().y() - fm.height() / 2, 70, fm.height()),
                   Qt::AlignRight | Qt::AlignVCenter, Number(sweep.AxisValues[1][iy]));
    }
    if (sweep.Best >= 0 && size_t(sweep.Best) < sweep.Values.size()) {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(Qt::white, 3));
        p.drawRect(Cell(sweep, plot, size_t(sweep.Best)).adjusted(1, 1, -1, -1));
    }
    // The legend: the colour ramp from the lowest to the highest figure.
    const QRect legend(plot.right() + 30, plot.top(), 24, plot.height());
    // One row of pixels at a time from the bottom; dividing by height - 1 lets the top row reach
    // exactly 1, the highest colour.
    for (int y = 0; y < legend.height(); ++y)
        p.fillRect(QRect(legend.left(), legend.bottom() - y, legend.width(), 1),
                   Ramp(double(y) / std::max(1, legend.height() - 1)));
    p.setPen(QPen(kFrame, 1));
    p.setBrush(Qt::NoBrush);
    p.drawRect(legend);
    p.setPen(Qt::white);
    for (int k = 0; k <= 4; ++k) {
        const double v = r.lo + (r.hi - r.lo) * k / 4;
        const int py = legend.bottom() - int(std::lround(double(k) / 4 * legend.height()));
        p.drawText(QRect(legend.right() + 4, py - fm.height() / 2, 60, fm.height()),
                   Qt::AlignLeft | Qt::AlignVCenter, Number(v));
    }
}

}  // namespace

void PaintSweep(QPainter& p, const QRect& area, const SweepPicture& sweep,
                const SweepTexts& texts) {
    p.save();
    p.fillRect(area, Qt::black);
    // A sweep that can't be drawn leaves the area plain black. This early way out needs its own
    // restore() to match the save() above.
    if (!Drawable(sweep)) {
        p.restore();
        return;
    }
    p.setRenderHint(QPainter::Antialiasing, true);
    const QFontMetrics fm(p.font());
    const int line = fm.height();
    const QRect plot = PlotArea(sweep, area, line);
    QFont bold = p.font();
    bold.setBold(true);
    // The inner save and restore confine the bold font to the title; the labels are laid out with
    // the metrics of the regular font.
    p.save();
    p.setFont(bold);
    p.setPen(kCurve);
    p.drawText(QRect(area.left() + 8, area.top() + 6, area.width() - 16, line), Qt::AlignLeft,
               QString::fromStdString(sweep.Strategy));
    p.restore();
    p.setPen(Qt::white);
    QString subtitle = texts.Over.arg(QString::fromStdString(sweep.Objective),
                                      QString::fromStdString(sweep.AxisNames[0]));
    if (sweep.AxisNames.size() == 2)
        subtitle = texts.OverTwo.arg(QString::fromStdString(sweep.Objective),
                                     QString::fromStdString(sweep.AxisNames[0]),
                                     QString::fromStdString(sweep.AxisNames[1]));
    else if (!sweep.BandLow.empty())
        subtitle += texts.Band.arg(QString::fromStdString(sweep.BandLabel));
    subtitle += texts.Best;
    p.drawText(QRect(area.left() + 8, area.top() + 8 + line, area.width() - 16, line),
               Qt::AlignLeft, subtitle);
    if (sweep.AxisNames.size() == 1)
        Curve(p, plot, sweep, fm);
    else
        Heatmap(p, plot, sweep, fm);
    p.setPen(Qt::white);
    p.drawText(QRect(plot.left(), plot.bottom() + line + 8, plot.width(), line), Qt::AlignHCenter,
               QString::fromStdString(sweep.AxisNames[0]));
    // The frame comes after the curve or the cells, which would otherwise cover its inner edge.
    p.setPen(QPen(kFrame, 2));
    p.setBrush(Qt::NoBrush);
    p.drawRect(plot);
    p.restore();
}

QImage RenderSweep(const SweepPicture& sweep, QSize size, const SweepTexts& texts) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::black);
    QPainter p(&image);
    PaintSweep(p, QRect(QPoint(0, 0), size), sweep, texts);
    // Ends the painting before the image is returned, so no painter is still active on it.
    p.end();
    return image;
}

// Returns an index into Values, or -1 for no point. `area` must be the rectangle given to
// PaintSweep.
int SweepPointAt(const SweepPicture& sweep, const QRect& area, QPoint at) {
    if (!Drawable(sweep)) return -1;
    // The one-pixel image only lends a painter its default font. The line height shifts the plot,
    // so the result fits pictures painted with a font of the same height.
    QImage probe(1, 1, QImage::Format_RGB32);
    QPainter p(&probe);
    const QRect plot = PlotArea(sweep, area, QFontMetrics(p.font()).height());
    p.end();
    if (sweep.AxisNames.size() == 2) {
        // Tests the very rectangles Heatmap fills; they don't overlap, so the first hit is the
        // only one.
        for (size_t i = 0; i < sweep.Values.size(); ++i)
            if (Cell(sweep, plot, i).contains(at)) return int(i);
        return -1;
    }
    // The nearest point along the axis, within the plot.
    if (!plot.adjusted(-12, -12, 12, 12).contains(at)) return -1;
    int best = -1;
    double distance = 1e18;
    for (size_t i = 0; i < sweep.Values.size(); ++i) {
        // Only the horizontal distance counts, so the pointer need not be near the curve. Of two
        // equally near points the earlier one wins, as the comparison is strict.
        const double d = std::abs(CurveX(sweep, plot, i) - at.x());
        if (d < distance) {
            distance = d;
            best = int(i);
        }
    }
    return best;
}

}  // namespace vardane
