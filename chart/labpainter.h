#pragma once
// Pictures of strategy-lab runs, one column per run (a strategy, or several
// side by side for a comparison): the histogram of final profits over a
// shared profit axis, and under it the fan chart of the profit path
// (median, 25-75 and 5-95 percentile bands over coups). Qt Gui only.

#include <QImage>
#include <QPainter>
#include <QString>
#include <vector>

#include "labpicture.h"

namespace vardane {

// The pictures' words. Figures: %1 sessions, %2 mean, %3 its standard
// error, %4 share ahead, %5 share ruined (with its % sign, or "—" for a run
// without a bankroll), %6 edge, the last three in percent.
struct LabTexts {
    QString Figures = QStringLiteral("%1 sessions · mean %2 ± %3 · ahead %4% · ruined %5 · edge %6%");
    QString Histogram = QStringLiteral("Final profit per session (share of sessions; yellow: mean)");
    QString Fan = QStringLiteral("Profit over coups: median, 25-75% and 5-95% of sessions");
};

void PaintLab(QPainter& p, const QRect& area, const std::vector<LabPicture>& runs,
              const LabTexts& texts = {});

QImage RenderLab(const std::vector<LabPicture>& runs, QSize size, const LabTexts& texts = {});

}  // namespace vardane
