#include "vardaneview.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>

#include "chart/chartpainter.h"
#include "vardanedoc.h"

namespace vardane {

CVardaneView::CVardaneView(AppServices& services, CVardaneDoc& doc, QWidget* parent)
    : QWidget(parent), m_services(services), m_doc(doc) {
    setObjectName(QStringLiteral("CVardaneView"));
    setFocusPolicy(Qt::ClickFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumHeight(60);
    m_doc.AddView(this);
}

void CVardaneView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    m_nClientRight = width();
    m_nClientBottom = height();
    const ChartCells cells =
        PaintChart(p, m_nClientRight, m_nClientBottom, m_doc.Chart(),
                   QApplication::applicationDisplayName(), m_nWindowLen, m_bRecalc);
    m_nCellHeight = cells.cellHeight;
    m_nCellWidth = cells.cellWidth;
    m_bRecalc = false;
}

void CVardaneView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    m_bRecalc = true;
    update();
}

void CVardaneView::mousePressEvent(QMouseEvent* event) {
    setFocus(Qt::MouseFocusReason);
    QWidget::mousePressEvent(event);
}

void CVardaneView::mouseReleaseEvent(QMouseEvent* event) {
    setFocus(Qt::MouseFocusReason);
    QWidget::mouseReleaseEvent(event);
}

}  // namespace vardane
