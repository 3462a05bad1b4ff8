#pragma once
// The one painting routine of the scoreboard roads. The application's
// scoreboard panel paints with it and the CLI renders images with it, so both
// look the same. Qt Gui only.

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QRect>
#include <string>

#include "roads/scoreboard.h"

namespace vardane {

// Banker red, player blue, tie green; derived-road red and blue.
QColor ScoreColor(Mark mark);

// Side of a big-road cell, in pixels, for an area of `size` (even, so the
// derived roads' half cells are whole pixels). The layout is 12 cells high:
// the big road (6 rows) over the big eye boy and, side by side, the small road
// and the cockroach pig (6 half-cell rows each); the bead plate and, under it,
// the counts and the ask road take the 6 leftmost cells.
int ScoreboardCell(QSize size);

// Big-road columns shown at the cell size of `size`.
int ScoreboardBigRoadColumns(QSize size);

// Width that shows `bigRoadColumns` big-road columns at `height`.
int ScoreboardWidthFor(int height, int bigRoadColumns);

// Paints `board` over `area` of `p`, each road showing its newest columns.
void PaintScoreboard(QPainter& p, const QRect& area, const CScoreboard& board);

// Renders `board` into a new image of `size`.
QImage RenderScoreboard(const CScoreboard& board, QSize size);

// Renders `board` at width × height (each 200 to 10000) and writes it as PNG
// to `path`, creating the GUI application object a program without windows
// needs. False with `error` set when the size is out of range or the file
// cannot be written.
[[nodiscard]] bool SaveScoreboardPng(const CScoreboard& board, int width, int height,
                                     const std::string& path, std::string* error);

}  // namespace vardane
