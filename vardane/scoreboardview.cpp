/*
 * Turns a road text into a scoreboard and has the shared painter draw it over the whole widget.
 */
#include "scoreboardview.h"

#include <QPainter>

#include "scoreboardpainter.h"

namespace vardane {

CScoreboardView::CScoreboardView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("CScoreboardView"));
    // Qt then skips erasing the background, so the painting has to cover the whole rectangle.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumHeight(HeightFor(kMinCell));
}

int CScoreboardView::HeightFor(int cell) {
    // With the smallest cell, 10, this is 20 pixels per score row plus 1.
    return kScoreRows * 2 * cell + 1;
}

void CScoreboardView::SetRoad(const std::string& roadText) {
    m_board = CScoreboard::FromText(roadText);
    update();
}

void CScoreboardView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    PaintScoreboard(p, rect(), m_board);
}

}  // namespace vardane
