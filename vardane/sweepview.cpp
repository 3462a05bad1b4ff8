#include "sweepview.h"

#include <QMouseEvent>
#include <QPainter>

namespace vardane {

void CSweepView::SetPicture(SweepPicture picture) {
    m_picture = std::move(picture);
    update();
}

const SweepTexts& CSweepView::Texts() {
    static const SweepTexts texts{
        QStringLiteral("%1随%2的变化"), QStringLiteral("%1随%2（横轴）和%3（纵轴）的变化"),
        QStringLiteral("；色带：%1"), QStringLiteral("；圈出的是最佳参数点")};
    return texts;
}

int CSweepView::PointAt(QPoint at) const {
    return SweepPointAt(m_picture, rect(), at);
}

void CSweepView::paintEvent(QPaintEvent*) {
    // Drawn as an image, as it is exported, so that clicks find what is drawn.
    QPainter p(this);
    p.drawImage(0, 0, RenderSweep(m_picture, size(), Texts()));
}

void CSweepView::mousePressEvent(QMouseEvent* event) {
    const int point = PointAt(event->position().toPoint());
    if (point >= 0) emit PointClicked(point);
}

}  // namespace vardane
