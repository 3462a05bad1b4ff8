#pragma once
// Pictures of parameter sweeps: one varied setting draws the figure as a
// curve along its axis with its band; two draw a heatmap with a colour
// legend. The best point is marked. Qt Gui only.

#include <QImage>
#include <QPainter>
#include <QString>

#include "sweeppicture.h"

namespace vardane {

// The picture's own words around the figure's and the settings' names; the
// defaults are English, the application passes its own.
struct SweepTexts {
    QString Over = QStringLiteral("%1 over %2");
    QString OverTwo = QStringLiteral("%1 over %2 (across) and %3 (up)");
    QString Band = QStringLiteral("; band: %1");
    QString Best = QStringLiteral("; ringed: the best point");
};

void PaintSweep(QPainter& p, const QRect& area, const SweepPicture& sweep,
                const SweepTexts& texts = {});

QImage RenderSweep(const SweepPicture& sweep, QSize size, const SweepTexts& texts = {});

// The point drawn at `at` in a picture painted into `area`, or -1.
int SweepPointAt(const SweepPicture& sweep, const QRect& area, QPoint at);

}  // namespace vardane
