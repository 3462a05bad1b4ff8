#include "sweepview.h"

#include <QMouseEvent>
#include <QPainter>

#include "sweeppainter.h"

namespace vardane {

void CSweepView::SetPicture(SweepPicture picture) {
    m_picture = std::move(picture);
    update();
}

int CSweepView::PointAt(QPoint at) const {
    return SweepPointAt(m_picture, rect(), at);
}

void CSweepView::paintEvent(QPaintEvent*) {
    // Drawn as an image, as it is exported, so that clicks find what is drawn.
    QPainter p(this);
    p.drawImage(0, 0, RenderSweep(m_picture, size()));
}

void CSweepView::mousePressEvent(QMouseEvent* event) {
    const int point = PointAt(event->position().toPoint());
    if (point >= 0) emit PointClicked(point);
}

}  // namespace vardane
