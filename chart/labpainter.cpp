/*
 * Draws runs side by side, one column each: name, figures, a histogram of final profits and, when
 * at least one run has a fan, a panel of profit bands over coups. PaintLab first scans every run
 * for common profit ranges, then lays out each column and hands the panels to Histogram and Fan.
 * Both map values to pixels through Axis and take round grid steps from Ticks. Frames are drawn
 * after the contents so that nothing covers them.
 */
#include "labpainter.h"

#include <QFontMetrics>
#include <QPainterPath>
#include <QPolygonF>
#include <algorithm>
#include <cmath>

namespace vardane {

namespace {

const QColor kFrame(153, 0, 0);
const QColor kGain(240, 0, 0);  // the profit chart's colours: red above 0,
const QColor kLoss(0, 200, 0);  // green below
const QColor kMedian(255, 255, 0);
const QColor kOuterBand(255, 200, 0, 55);
const QColor kInnerBand(255, 200, 0, 120);

// Round steps (1, 2 or 5 times a power of ten) covering lo..hi in about `n` steps.
std::vector<double> Ticks(double lo, double hi, int n) {
    std::vector<double> ticks;
    // Written as a negated comparison so that NaN bounds also yield no ticks.
    if (!(hi > lo) || !std::isfinite(lo) || !std::isfinite(hi)) return ticks;
    // For -130 to 270 in 5 steps the raw step is 80 and the power 10; 1, 2 and 5 times it are too
    // small, so the step is 100 and the ticks are -100, 0, 100 and 200.
    const double raw = (hi - lo) / n;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    double step = power;
    for (double m : {1.0, 2.0, 5.0, 10.0})
        if (m * power >= raw) {
            step = m * power;
            break;
        }
    // The small slack keeps a last tick that rounding has pushed just past `hi`. Values within the
    // same slack of 0 become exactly 0, so they are labelled 0 and not coloured as a gain or loss.
    for (double t = std::ceil(lo / step) * step; t <= hi + step * 1e-9; t += step)
        ticks.push_back(std::abs(t) < step * 1e-9 ? 0.0 : t);
    return ticks;
}

QString Number(double v) {
    // The sign survives because only the size is tested: -12500 becomes -12.5k.
    const double a = std::abs(v);
    if (a >= 1e6) return QString::number(v / 1e6, 'g', 4) + "M";
    if (a >= 1e4) return QString::number(v / 1e3, 'g', 4) + "k";
    return QString::number(v, 'g', 5);
}

struct Axis {
    double lo = 0, hi = 1;
    int from = 0, to = 1;  // pixels of lo and hi
    // `to` may be smaller than `from`, which makes a vertical axis grow upwards: with -100..100 on
    // pixels 300..100, the value 50 lands at 150. `lo` and `hi` must differ.
    double At(double v) const { return from + (v - lo) / (hi - lo) * (to - from); }
};

// A range that holds every value and 0, widened when it is a single point.
void Widen(double& lo, double& hi) {
    lo = std::min(lo, 0.0);
    hi = std::max(hi, 0.0);
    // If all values are 0 the range becomes -1..1, which keeps Axis from dividing by zero.
    if (!(hi > lo)) {
        lo -= 1;
        hi += 1;
    }
}

void Frame(QPainter& p, const QRect& r) {
    p.setPen(QPen(kFrame, 2));
    p.setBrush(Qt::NoBrush);
    p.drawRect(r);
}

// Grid lines and labels of a vertical (profit or share) axis on the left of `r`.
void LeftAxis(QPainter& p, const QRect& r, const Axis& y, const std::vector<double>& ticks,
              bool percent) {
    const QFontMetrics fm(p.font());
    for (double t : ticks) {
        const int py = int(std::lround(y.At(t)));
        p.setPen(QPen(kFrame, 1, Qt::DotLine));
        p.drawLine(r.left(), py, r.right(), py);
        const QString label = percent ? QString::number(t * 100, 'g', 3) + "%" : Number(t);
        p.setPen(percent ? QColor(Qt::white) : t > 0 ? kGain : t < 0 ? kLoss : QColor(Qt::white));
        // The label ends 6 pixels left of the panel, within the 72-pixel margin PaintLab leaves
        // there.
        p.drawText(QRect(r.left() - 64, py - fm.height() / 2, 58, fm.height()),
                   Qt::AlignRight | Qt::AlignVCenter, label);
    }
}

void BottomAxis(QPainter& p, const QRect& r, const Axis& x, const std::vector<double>& ticks,
                bool profit) {
    const QFontMetrics fm(p.font());
    for (double t : ticks) {
        const int px = int(std::lround(x.At(t)));
        p.setPen(QPen(kFrame, 1, Qt::DotLine));
        p.drawLine(px, r.top(), px, r.bottom());
        p.setPen(!profit ? QColor(Qt::white) : t > 0 ? kGain : t < 0 ? kLoss : QColor(Qt::white));
        p.drawText(QRect(px - 40, r.bottom() + 3, 80, fm.height()), Qt::AlignHCenter | Qt::AlignTop,
                   Number(t));
    }
}

void Histogram(QPainter& p, const QRect& r, const LabPicture& run, const Axis& x) {
    constexpr int kBins = 48;
    std::vector<uint64_t> counts(kBins);
    for (double v : run.Profits) {
        // On an axis of -100..140 each bin is 5 wide. A value of exactly 140 computes to bin 48,
        // and the clamp below puts it into the last one, 47.
        const int bin = int((v - x.lo) / (x.hi - x.lo) * kBins);
        ++counts[size_t(std::clamp(bin, 0, kBins - 1))];
    }
    // Both minimums of 1 keep a run without profits from dividing by zero or getting a share axis
    // of no height.
    const uint64_t most = std::max<uint64_t>(1, *std::max_element(counts.begin(), counts.end()));
    const double total = double(std::max<size_t>(1, run.Profits.size()));
    // The extra tenth leaves space above the tallest bar.
    Axis y{0, double(most) / total * 1.1, r.bottom(), r.top()};
    LeftAxis(p, r, y, Ticks(y.lo, y.hi, 4), true);
    BottomAxis(p, r, x, Ticks(x.lo, x.hi, 6), true);
    // Bars on whole pixels: crisp, and the same wherever the column stands.
    const double width = double(r.width()) / kBins;
    for (int b = 0; b < kBins; ++b) {
        if (counts[size_t(b)] == 0) continue;
        // The middle of the bin picks its colour, so a bin that straddles 0 is painted wholly as
        // gain or as loss.
        const double mid = x.lo + (b + 0.5) * (x.hi - x.lo) / kBins;
        // One pixel is left free on each side, which separates neighbouring bars; the width below
        // never drops under 1, so narrow panels still show them.
        const int x0 = r.left() + int(std::lround(b * width)) + 1;
        const int x1 = r.left() + int(std::lround((b + 1) * width)) - 1;
        const int top = int(std::lround(y.At(double(counts[size_t(b)]) / total)));
        p.fillRect(QRect(x0, top, std::max(1, x1 - x0), r.bottom() - top),
                   mid >= 0 ? kGain : kLoss);
    }
    // The zero and mean lines come after the bars so they stay visible. The solid line marks the
    // mean here, although it shares its colour with the fan's middle curve.
    p.setPen(QPen(Qt::white, 1, Qt::DashLine));
    p.drawLine(QPointF(x.At(0), r.top()), QPointF(x.At(0), r.bottom()));
    p.setPen(QPen(kMedian, 2));
    p.drawLine(QPointF(x.At(run.Mean), r.top()), QPointF(x.At(run.Mean), r.bottom()));
}

void Fan(QPainter& p, const QRect& r, const LabPicture& run, const Axis& y) {
    const sim::ProfitFan& fan = run.Fan;
    // Takes the last entry as the end of the axis, so Coups must be in ascending order. The
    // minimum of 1 gives an empty fan a usable axis.
    const double last = fan.Coups.empty() ? 1 : double(std::max<uint64_t>(1, fan.Coups.back()));
    Axis x{0, last, r.left(), r.right()};
    LeftAxis(p, r, y, Ticks(y.lo, y.hi, 5), false);
    BottomAxis(p, r, x, Ticks(0, last, 6), false);
    // Builds one closed shape: along the upper edge from left to right, then back along the lower
    // edge. Bands needs an entry of five values for each entry of Coups.
    auto band = [&](size_t low, size_t high, const QColor& colour) {
        QPolygonF shape;
        for (size_t i = 0; i < fan.Coups.size(); ++i)
            shape << QPointF(x.At(double(fan.Coups[i])), y.At(fan.Bands[i][high]));
        for (size_t i = fan.Coups.size(); i-- > 0;)
            shape << QPointF(x.At(double(fan.Coups[i])), y.At(fan.Bands[i][low]));
        p.setPen(Qt::NoPen);
        p.setBrush(colour);
        p.drawPolygon(shape);
    };
    // The inner band lies on top of the outer one, and as both are translucent their colours add
    // up. The zero line and the middle curve follow so that the fill doesn't tint them.
    band(0, 4, kOuterBand);
    band(1, 3, kInnerBand);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(Qt::white, 1, Qt::DashLine));
    p.drawLine(QPointF(r.left(), y.At(0)), QPointF(r.right(), y.At(0)));
    QPolygonF median;
    for (size_t i = 0; i < fan.Coups.size(); ++i)
        median << QPointF(x.At(double(fan.Coups[i])), y.At(fan.Bands[i][2]));
    p.setPen(QPen(kMedian, 2));
    p.drawPolyline(median);
}

}  // namespace

void PaintLab(QPainter& p, const QRect& area, const std::vector<LabPicture>& runs,
              const LabTexts& texts) {
    p.save();
    p.fillRect(area, Qt::black);
    if (runs.empty()) {
        p.restore();
        return;
    }
    p.setRenderHint(QPainter::Antialiasing, true);
    const QFontMetrics fm(p.font());
    const int line = fm.height();

    // Shared axes, so that columns compare at a glance.
    double profitLo = 0, profitHi = 0, fanLo = 0, fanHi = 0;
    bool anyFan = false;
    for (const LabPicture& run : runs) {
        for (double v : run.Profits) {
            profitLo = std::min(profitLo, v);
            profitHi = std::max(profitHi, v);
        }
        // Only the first and last values are compared, which relies on each entry being sorted
        // from lowest to highest.
        for (const auto& b : run.Fan.Bands) {
            fanLo = std::min(fanLo, b[0]);
            fanHi = std::max(fanHi, b[4]);
            anyFan = true;
        }
    }
    Widen(profitLo, profitHi);
    Widen(fanLo, fanHi);
    // Adds a twentieth of the range at both ends so the bands don't touch the frame.
    const double pad = (fanHi - fanLo) * 0.05;
    const Axis fanY{fanLo - pad, fanHi + pad, 0, 0};

    // Whole-number division keeps the columns equal; three runs in 1000 pixels get 333 each and
    // the last pixel stays black.
    const int columnWidth = area.width() / int(runs.size());
    for (size_t c = 0; c < runs.size(); ++c) {
        const LabPicture& run = runs[c];
        const QRect column(area.left() + int(c) * columnWidth, area.top(), columnWidth,
                           area.height());
        const int left = column.left() + 72, right = column.right() - 14;
        int top = column.top() + 8;

        QFont bold = p.font();
        bold.setBold(true);
        p.save();
        p.setFont(bold);
        p.setPen(kMedian);
        p.drawText(QRect(left, top, right - left, line), Qt::AlignLeft,
                   QString::fromStdString(run.Name));
        p.restore();
        top += line;
        p.setPen(Qt::white);
        // A dash shows that ruin was not counted, which is different from a counted share of 0.0%.
        const QString ruined = run.RuinCounted
                                   ? QString::number(run.Ruined * 100, 'f', 1) + "%"
                                   : QStringLiteral("—");
        // Each arg() fills the lowest-numbered marker left in the text, so the order of these
        // calls decides which figure each marker gets.
        const QString figures = texts.Figures.arg(run.Sessions)
                                    .arg(run.Mean, 0, 'f', 2)
                                    .arg(run.Stderr, 0, 'f', 2)
                                    .arg(run.Ahead * 100, 0, 'f', 1)
                                    .arg(ruined)
                                    .arg(run.Edge * 100, 0, 'f', 3);
        p.drawText(QRect(left, top, right - left, line), Qt::AlignLeft, figures);
        top += line + 6;

        const int panels = anyFan ? 2 : 1;
        // Each panel sets aside a title line, a line for the axis labels and 10 pixels of gaps.
        // With 600 pixels left, lines of 16 and two panels, each is (600 - 84) / 2 = 258 high.
        const int panelHeight = (column.bottom() - top - panels * (2 * line + 10)) / panels;
        QRect hist(left, top + line + 2, right - left, panelHeight);
        p.setPen(Qt::white);
        p.drawText(QRect(left, top, right - left, line), Qt::AlignLeft,
                   texts.Histogram);
        Histogram(p, hist, run, Axis{profitLo, profitHi, hist.left(), hist.right()});
        Frame(p, hist);
        // The test is for all runs together, so a run without a fan still gets an empty panel
        // beside the others.
        if (!anyFan) continue;

        top = hist.bottom() + line + 10;
        QRect fanArea(left, top + line + 2, right - left, column.bottom() - top - 2 * line - 8);
        p.setPen(Qt::white);
        p.drawText(QRect(left, top, right - left, line), Qt::AlignLeft,
                   texts.Fan);
        // The value range is shared by all columns, but the pixels belong to this panel; bottom to
        // top makes larger profits stand higher.
        Axis y = fanY;
        y.from = fanArea.bottom();
        y.to = fanArea.top();
        Fan(p, fanArea, run, y);
        Frame(p, fanArea);
    }
    p.restore();
}

QImage RenderLab(const std::vector<LabPicture>& runs, QSize size, const LabTexts& texts) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::black);
    QPainter p(&image);
    PaintLab(p, QRect(QPoint(0, 0), size), runs, texts);
    // Ends painting before the image is returned, as the painter must not still be active on it.
    p.end();
    return image;
}

}  // namespace vardane
