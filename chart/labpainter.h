#pragma once
// Pictures of strategy-lab runs, one column per run (a strategy, or several
// side by side for a comparison): the histogram of final profits over a
// shared profit axis, and under it the fan chart of the profit path
// (median, 25-75 and 5-95 percentile bands over coups). Qt Gui only.

#include <QImage>
#include <QPainter>
#include <vector>

#include "labpicture.h"

namespace vardane {

void PaintLab(QPainter& p, const QRect& area, const std::vector<LabPicture>& runs);

QImage RenderLab(const std::vector<LabPicture>& runs, QSize size);

}  // namespace vardane
