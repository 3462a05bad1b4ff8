#pragma once
// The one painting routine of the profit chart. The chart view paints the
// window with it, printing and print preview paint pages with it, and the CLI
// renders images with it, so all three look the same.

#include <QImage>
#include <QPainter>
#include <QString>

#include "chartdata.h"

namespace vardane {

struct ChartCells {
    int cellHeight = 0;  // (bottom - 110) / 18
    int cellWidth = 0;   // (right - 122) / 4
};

// Cell size of a client area whose right edge is `right` and bottom `bottom`.
ChartCells ChartCellsFor(int right, int bottom);

// Paints the chart over the rectangle (0, 0, right, bottom) of `p`: frame,
// status box with the greeting made from `title`, the table's name and id,
// the grid, the x-axis labels for a window of `windowLen` results, the curves
// and the value labels. When `recalc` the data's pixel points are recomputed
// for the new cell size first. Returns the cell size used.
ChartCells PaintChart(QPainter& p, int right, int bottom, CChartData& data, const QString& title,
                      unsigned windowLen, bool recalc);

// Renders the chart into a new image of `size` (for files and checks).
QImage RenderChart(CChartData& data, QSize size, const QString& title, unsigned windowLen);

// Every how many grid rows a value label is drawn so that labels `textHeight`
// high never overlap on rows `cellHeight` apart: 1, 2, 3 or 6 (so the top,
// centre and bottom of the profit band always keep theirs).
int LabelRowStep(int cellHeight, int textHeight);

// The value label of profit-band row r (0 = top .. 12 = bottom), "%10.2f".
QString ProfitLabel(const CChartData& data, int row);
// The bar-band label r (0 = bottom .. 4), "%10.2d".
QString BarLabel(const CChartData& data, int row);

}  // namespace vardane
