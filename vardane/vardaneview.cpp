#include "vardaneview.h"

#include <QApplication>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLoggingCategory>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QFontInfo>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QWheelEvent>
#include <algorithm>
#include <cstdint>

#include "chartpainter.h"
#include "engine/replay.h"
#include "service/httpcmdmanager.h"
#include "service/servicecommands.h"
#include "service/servicedatacache.h"
#include "vardanedoc.h"

namespace vardane {

Q_LOGGING_CATEGORY(lcView, "vardane.view", QtWarningMsg)

CVardaneView::CVardaneView(AppContext& services, CVardaneDoc& doc, QWidget* parent)
    : QWidget(parent), m_services(services), m_doc(doc) {
    setObjectName(QStringLiteral("CVardaneView"));
    setFocusPolicy(Qt::ClickFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumHeight(60);
    m_doc.AddView(this);
    m_followTimer.setObjectName(QStringLiteral("timer1001"));
    m_followTimer.setInterval(kFollowPeriodMs);
    connect(&m_followTimer, &QTimer::timeout, this, &CVardaneView::OnFollowTimer);
    m_followTimer.start();
}

void CVardaneView::Replay(int tableId, const std::string& strategyName, const std::string& roadText,
                          bool remember) {
    if (remember) {
        m_nTableId = tableId;
        m_strRoad = roadText;
        m_strStrategy = strategyName;
    }
    // Settings, strategy selection, text preparation and the 60-result window
    // are the engine's replay; a refused selection has shown its message. The
    // replay engine is not the live session's: a session in play goes on.
    const ReplayResult result =
        vardane::Replay(m_services.ws.ReplayEngine(), strategyName, roadText, m_nWindowLen);
    if (!result.Selected) {
        emit Replayed(false);
        return;
    }
    if (m_bLive) {  // the chart is the live session's
        emit Replayed(true);
        return;
    }
    CChartData& chart = m_doc.Chart();
    chart.m_bLive = false;
    chart.m_nTableId = tableId;
    chart.m_strTableName.clear();
    const auto& tables = m_services.ws.Cache().m_mapTable;
    if (const auto it = tables.find(static_cast<uint32_t>(tableId)); it != tables.end())
        chart.m_strTableName = it->second.tablename;
    chart.SetSeries(result.Chart);
    m_bRecalc = true;
    update();
    m_strShownRoad = roadText;
    m_shownResult = result;
    emit Shown();
    emit Replayed(true);
}

void CVardaneView::ShowLive(const std::string& platform, const std::vector<float>& history,
                            const ReplayResult& figures, const std::string& roadText) {
    m_bLive = true;
    CChartData& chart = m_doc.Chart();
    chart.m_bLive = true;
    chart.m_nTableId = 0;
    chart.m_strTableName = platform;
    chart.SetSeries(SampleChart(history));
    m_bRecalc = true;
    update();
    m_strShownRoad = roadText;
    m_shownResult = figures;
    emit Shown();
}

bool CVardaneView::event(QEvent* event) {
    if (event->type() == kConfigChangedEvent) {
        if (m_nTableId != 0 && !m_strStrategy.empty() && !m_strRoad.empty()) ReplayStored();
        event->accept();
        return true;
    }
    return QWidget::event(event);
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

void CVardaneView::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Up:
        case Qt::Key_Right:
            if (m_nWindowLen <= UINT32_MAX - 10) m_nWindowLen += 10;
            ReplayStored();
            break;
        case Qt::Key_Left:
        case Qt::Key_Down:
            m_nWindowLen = std::max(m_nWindowLen - std::min(m_nWindowLen, 10u), kMinWindowLen);
            ReplayStored();
            break;
        default:
            break;
    }
    QWidget::keyPressEvent(event);
}

void CVardaneView::wheelEvent(QWheelEvent* event) {
    // One notch is 120; towards the user (negative) widens the window.
    const QPoint angle = event->angleDelta();
    const int delta = angle.y() != 0 ? angle.y() : angle.x();
    const int64_t len =
        std::clamp<int64_t>(int64_t(m_nWindowLen) - delta, kMinWindowLen, UINT32_MAX);
    m_nWindowLen = static_cast<unsigned>(len);
    ReplayStored();
    event->accept();
}

void CVardaneView::mousePressEvent(QMouseEvent* event) {
    setFocus(Qt::MouseFocusReason);
    QWidget::mousePressEvent(event);
}

void CVardaneView::mouseReleaseEvent(QMouseEvent* event) {
    setFocus(Qt::MouseFocusReason);
    QWidget::mouseReleaseEvent(event);
}

RoadDone CVardaneView::RoadReplies() {
    return [view = QPointer<CVardaneView>(this)](const RoadOutcome& road) {
        if (view) ReplyTo (*view)(road);
    };
}

void CVardaneView::OnFollowTimer() {
    if (m_nTableId == 0) return;
    // Only a table the service lists is followed: the test road's table
    // (600001) has no road address, and asking for it would replace the test
    // replay with nothing.
    const auto& tables = m_services.ws.Cache().m_mapTable;
    const auto it = tables.find(static_cast<uint32_t>(m_nTableId));
    if (it == tables.end()) return;
    RoadRequest request;
    request.param.tableid = m_nTableId;
    request.param.url = it->second.url;
    request.param.strategyName = m_strStrategy;
    request.done = RoadReplies();
    (void)Send(m_services.ws.Commands(), std::move(request));
    qCDebug(lcView, "TableID:%d", m_nTableId);
}

void CVardaneView::PaintScaled(QPainter& p, const QRect& target) {
    const int R = std::max(width(), 200);
    const int B = std::max(height(), 150);
    const double scale = std::min(double(target.width()) / R, double(target.height()) / B);
    p.save();
    p.translate(target.topLeft());
    p.scale(scale, scale);
    // The text in the window's pixels, so that it scales with the chart: a
    // font in points would be sized for the device's resolution (a printer's
    // 1200 dpi) and then scaled again, over a layout measured on the screen.
    QFont font = this->font();
    font.setPixelSize(QFontInfo(font).pixelSize());
    p.setFont(font);
    PaintChart(p, R, B, m_doc.Chart(), QApplication::applicationDisplayName(), m_nWindowLen, true);
    p.restore();
    m_bRecalc = true;  // the points were computed for this size; the window recomputes its own
}

void CVardaneView::PrintTo(QPrinter* printer) {
    QPainter p(printer);
    // The painter's origin is the printable area's top-left corner.
    const QRect page = printer->pageLayout().paintRectPixels(printer->resolution());
    PaintScaled(p, QRect(QPoint(0, 0), page.size()));
}

void CVardaneView::Print() {
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageOrientation(QPageLayout::Landscape);
    QPrintDialog dialog(&printer, this);
    if (dialog.exec() != QDialog::Accepted) return;
    PrintTo(&printer);
}

void CVardaneView::PrintPreview() {
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageOrientation(QPageLayout::Landscape);
    QPrintPreviewDialog preview(&printer, this);
    connect(&preview, &QPrintPreviewDialog::paintRequested, this, &CVardaneView::PrintTo);
    preview.exec();
}

}  // namespace vardane
