/*
 * Draws the scoreboard as a fixed layout of square cells: bead plate and counts at the left, the
 * big road at the right with the three derived roads below it in half-size cells. ScoreboardCell
 * turns the area's size into the cell side, and every position in PaintScoreboard is a multiple of
 * that side or its half. PaintRoad draws each road's grid and leaves its marks to DrawSymbol,
 * which PaintInfo also uses for the ask road. RenderScoreboard paints into an image and
 * SaveScoreboardPng hands that to SavePng. ScoreboardWidthFor works the other way, from a wanted
 * number of columns to a width, and must follow the same limits as ScoreboardCell.
 */
#include "scoreboardpainter.h"

#include <QFont>
#include <QPen>
#include <algorithm>

#include "chartimage.h"

namespace vardane {

namespace {

constexpr int kBeadColumns = 6;  // the bead plate's width, in cells
// Six big-road rows, then two bands of six half-cell rows, which take three cells each.
constexpr int kCellRows = 12;    // the layout's height, in cells
constexpr int kLargestCell = 64;
const QColor kGridLine(214, 214, 214);
const QColor kFrame(140, 140, 140);

enum class Symbol { Bead, Ring, Disc, Slash };

// Every mark other than Banker and Player gets the tie's character, Red and Blue included, so pass
// only results of the shoe.
const char* ResultText(Mark m) {
    return m == Mark::Banker ? "庄" : m == Mark::Player ? "闲" : "和";
}

// Truncates to whole pixels and keeps at least 1, since Qt does not accept a pixel size of zero or
// less.
QFont PixelFont(const QPainter& p, qreal pixels, bool bold = false) {
    QFont font = p.font();
    font.setPixelSize(std::max(1, int(pixels)));
    font.setBold(bold);
    return font;
}

void DrawSymbol(QPainter& p, Symbol symbol, Mark mark, const QRectF& cell) {
    const QColor color = ScoreColor(mark);
    const qreal s = cell.width();
    // A margin of 12% on each side keeps neighbouring marks apart: a 40-pixel cell leaves 30.4
    // pixels for the mark.
    const QRectF inner = cell.adjusted(s * 0.12, s * 0.12, -s * 0.12, -s * 0.12);
    p.setBrush(Qt::NoBrush);
    switch (symbol) {
        case Symbol::Bead:
            p.setPen(Qt::NoPen);
            p.setBrush(color);
            p.drawEllipse(inner);
            p.setPen(Qt::white);
            p.setFont(PixelFont(p, s * 0.5, true));
            p.drawText(inner, Qt::AlignCenter, QString::fromUtf8(ResultText(mark)));
            break;
        case Symbol::Ring: {
            const qreal w = std::max<qreal>(1, s * 0.12);
            p.setPen(QPen(color, w));
            // The pen is centred on the outline, so the ellipse shrinks by half the pen's width to
            // keep the ring's outer edge as large as a disc.
            p.drawEllipse(inner.adjusted(w / 2, w / 2, -w / 2, -w / 2));
            break;
        }
        case Symbol::Disc:
            p.setPen(Qt::NoPen);
            p.setBrush(color);
            p.drawEllipse(inner);
            break;
        case Symbol::Slash:
            p.setPen(QPen(color, std::max<qreal>(1, s * 0.16), Qt::SolidLine, Qt::RoundCap));
            p.drawLine(inner.bottomLeft(), inner.topRight());
            break;
    }
}

// The ties counted on a big-road cell: a green stroke, and their number from two.
void DrawTies(QPainter& p, int ties, const QRectF& cell) {
    if (ties <= 0) return;
    const qreal s = cell.width();
    const QColor green = ScoreColor(Mark::Tie);
    p.setPen(QPen(green, std::max<qreal>(1, s * 0.1), Qt::SolidLine, Qt::RoundCap));
    p.drawLine(cell.bottomLeft() + QPointF(s * 0.2, -s * 0.2),
               cell.topRight() + QPointF(-s * 0.2, s * 0.2));
    // A single tie is told by the stroke alone; the number is drawn over the stroke in the same
    // green.
    if (ties > 1) {
        p.setFont(PixelFont(p, s * 0.45, true));
        p.drawText(cell, Qt::AlignCenter, QString::number(ties));
    }
}

// One road in a block of `columns` × 6 cells of side `side` at `origin`:
// grid lines, the newest columns of `grid`, a frame.
void PaintRoad(QPainter& p, QPoint origin, int columns, qreal side, const ScoreGrid& grid,
               Symbol symbol, bool ties) {
    // A very narrow area can give ScoreboardBigRoadColumns a negative result; the road is then
    // left out.
    if (columns <= 0) return;
    const qreal w = columns * side, h = kScoreRows * side;
    p.setPen(QPen(kGridLine, 1));
    for (int c = 1; c < columns; ++c)
        p.drawLine(QPointF(origin.x() + c * side, origin.y()),
                   QPointF(origin.x() + c * side, origin.y() + h));
    for (int r = 1; r < kScoreRows; ++r)
        p.drawLine(QPointF(origin.x(), origin.y() + r * side),
                   QPointF(origin.x() + w, origin.y() + r * side));
    // The column of each returned cell is used as an offset from the block's left edge, so it must
    // count from the first column shown, not from the start of the shoe.
    for (const ScoreCell& c : NewestColumns(grid, columns).cells) {
        const QRectF cell(origin.x() + c.col * side, origin.y() + c.row * side, side, side);
        DrawSymbol(p, symbol, c.mark, cell);
        if (ties) DrawTies(p, c.ties, cell);
    }
    // Drawn after the marks, so the frame stays whole where a mark touches the edge.
    p.setPen(QPen(kFrame, 1));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(origin.x(), origin.y(), w, h));
}

// Counts of the shoe and the ask road, in the block under the bead plate.
void PaintInfo(QPainter& p, const QRect& box, const CScoreboard& board) {
    // Indexed by the mark's enum value and read back in the order Banker, Player, Tie, so those
    // must be 0, 1 and 2 and the bead road may hold no other mark.
    int counts[3] = {0, 0, 0};
    for (const ScoreCell& c : board.Bead().cells) ++counts[int(c.mark)];
    // Five lines: three counts, then one ask row for a banker and one for a player as the next
    // result.
    const qreal line = box.height() / 5.0;
    p.setFont(PixelFont(p, line * 0.6, true));
    const Mark results[] = {Mark::Banker, Mark::Player, Mark::Tie};
    for (int i = 0; i < 3; ++i) {
        p.setPen(ScoreColor(results[i]));
        p.drawText(QRectF(box.x() + line * 0.2, box.y() + i * line, box.width(), line),
                   Qt::AlignVCenter | Qt::AlignLeft,
                   QString::fromUtf8(ResultText(results[i])) + QStringLiteral("  ") +
                       QString::number(counts[i]));
    }
    // The same symbols, in the same order, as PaintScoreboard gives the three derived roads.
    const Symbol symbols[] = {Symbol::Ring, Symbol::Disc, Symbol::Slash};
    for (int i = 0; i < 2; ++i) {
        const Mark next = i == 0 ? Mark::Banker : Mark::Player;
        const QRectF row(box.x() + line * 0.2, box.y() + (3 + i) * line, box.width(), line);
        p.setFont(PixelFont(p, line * 0.6, true));
        p.setPen(ScoreColor(next));
        const QString label = QString::fromUtf8(ResultText(next)) + QStringLiteral("问");
        p.drawText(row, Qt::AlignVCenter | Qt::AlignLeft, label);
        const qreal symbolSide = line * 0.8;
        qreal x = row.x() + line * 1.5;
        const AskMarks marks = board.Ask(next);
        for (int r = 0; r < 3; ++r, x += symbolSide) {
            // QRect::right() is the last pixel inside, hence the + 1. With 40-pixel cells the box
            // is 240 wide, the symbols start 81.6 from its left and end at 196.8, so all three
            // fit.
            if (x + symbolSide > box.right() + 1) break;
            const QRectF cell(x, row.y() + (line - symbolSide) / 2, symbolSide, symbolSide);
            // A road without an answer leaves its place empty; x still advances, so the other
            // symbols keep their positions.
            if (marks[r]) DrawSymbol(p, symbols[r], *marks[r], cell);
        }
    }
    p.setPen(QPen(kFrame, 1));
    p.setBrush(Qt::NoBrush);
    p.drawRect(box);
}

}  // namespace

QColor ScoreColor(Mark mark) {
    switch (mark) {
        case Mark::Banker:
        case Mark::Red:
            return QColor(214, 30, 30);
        case Mark::Player:
        case Mark::Blue:
            return QColor(25, 70, 210);
        case Mark::Tie:
            return QColor(20, 150, 50);
    }
    return Qt::black;
}

// The tighter of height and width decides, with room for at least 8 big-road columns. For 500 ×
// 481 that is min(40, 35, 64) = 35, and clearing the lowest bit makes it 34. The floor of 2 keeps
// the half cell at one pixel or more and the divisor in ScoreboardBigRoadColumns above zero.
int ScoreboardCell(QSize size) {
    const int s =
        std::min({size.height() / kCellRows, size.width() / (kBeadColumns + 8), kLargestCell});
    return std::max(2, s & ~1);
}

// One pixel is set aside for the closing frame line: a width of 1201 at cell 40 gives 1200 / 40 -
// 6 = 24 columns.
int ScoreboardBigRoadColumns(QSize size) {
    return std::max(0, size.width() - 1) / ScoreboardCell(size) - kBeadColumns;
}

// Only the height sets the cell here. At least 14 cells of width follow, so ScoreboardCell finds
// the same side again for the resulting size.
int ScoreboardWidthFor(int height, int bigRoadColumns) {
    const int s = std::max(2, std::min(height / kCellRows, kLargestCell) & ~1);
    return (kBeadColumns + std::max(8, bigRoadColumns)) * s + 1;
}

void PaintScoreboard(QPainter& p, const QRect& area, const CScoreboard& board) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(area, Qt::white);
    const int s = ScoreboardCell(area.size());
    const int half = s / 2;
    const int x0 = area.x(), y0 = area.y();
    const int right = x0 + kBeadColumns * s;  // where the roads at the right start
    const int columns = ScoreboardBigRoadColumns(area.size());

    PaintRoad(p, QPoint(x0, y0), kBeadColumns, s, board.Bead(), Symbol::Bead, false);
    PaintInfo(p, QRect(x0, y0 + 6 * s, kBeadColumns * s, 6 * s), board);
    PaintRoad(p, QPoint(right, y0), columns, s, board.BigRoad(), Symbol::Ring, true);
    // Twice the columns at half the side span exactly the big road's width.
    PaintRoad(p, QPoint(right, y0 + 6 * s), 2 * columns, half, board.Derived(kBigEye), Symbol::Ring,
              false);
    // The lower band starts at 9 cells, six big-road rows plus six half rows, and the two roads
    // share its width, `columns` half cells each.
    PaintRoad(p, QPoint(right, y0 + 9 * s), columns, half, board.Derived(kSmallRoad), Symbol::Disc,
              false);
    PaintRoad(p, QPoint(right + columns * half, y0 + 9 * s), columns, half,
              board.Derived(kCockroach), Symbol::Slash, false);
    p.restore();
}

QImage RenderScoreboard(const CScoreboard& board, QSize size) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    PaintScoreboard(p, QRect(QPoint(0, 0), size), board);
    return image;
}

bool SaveScoreboardPng(const CScoreboard& board, int width, int height, const std::string& path,
                       std::string* error) {
    return SavePng(
        width, height, [&board](QSize size) { return RenderScoreboard(board, size); }, path, error);
}

}  // namespace vardane
