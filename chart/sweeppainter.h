#pragma once
// Pictures of parameter sweeps: one varied setting draws the figure as a
// curve along its axis with its band; two draw a heatmap with a colour
// legend. The best point is marked. Qt Gui only.

#include <QImage>
#include <QPainter>

#include "sweeppicture.h"

namespace vardane {

void PaintSweep(QPainter& p, const QRect& area, const SweepPicture& sweep);

QImage RenderSweep(const SweepPicture& sweep, QSize size);

// The point drawn at `at` in a picture painted into `area`, or -1.
int SweepPointAt(const SweepPicture& sweep, const QRect& area, QPoint at);

}  // namespace vardane
