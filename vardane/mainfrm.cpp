#include "mainfrm.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFileDialog>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QResizeEvent>
#include <QShortcut>
#include <QSplitter>
#include <QStatusBar>
#include <QTreeWidget>
#include <algorithm>

#include "appmessages.h"
#include "chartrow.h"
#include "dialogresize.h"
#include "tradview.h"
#include "vardanedoc.h"
#include "vardaneview.h"

namespace vardane {

QIcon CMainFrame::AppIcon() {
    // A small profit chart: black face, dark-red frame, a white curve and its yellow mean.
    QPixmap pm(64, 64);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(Qt::black);
    p.setPen(QPen(QColor(153, 0, 0), 4));
    p.drawRoundedRect(QRectF(2, 2, 60, 60), 10, 10);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(Qt::white, 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPolyline(QPolygonF(
        {QPointF(12, 44), QPointF(22, 36), QPointF(30, 40), QPointF(40, 24), QPointF(52, 16)}));
    p.setPen(QPen(QColor(255, 255, 0), 3, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(12, 46), QPointF(52, 30));
    p.end();
    return QIcon(pm);
}

CMainFrame::CMainFrame(AppContext& services, QWidget* parent)
    : QMainWindow(parent), m_services(services) {
    setObjectName(QStringLiteral("CMainFrame"));
    setWindowTitle(QApplication::applicationDisplayName() + QStringLiteral(" — 百家乐策略工作台"));
    setWindowIcon(AppIcon());
    resize(1280, 800);  // the restored size; the window opens maximised
    CreateStatusBar();
    CreateClient();
    CreateAccelerators();
    // No menu bar: the accelerators are the way to the document commands.
    setMenuBar(nullptr);
}

CMainFrame::~CMainFrame() = default;

std::pair<int, int> CMainFrame::RowHeights(int clientHeight) {
    return {(clientHeight / 4) * 3, clientHeight / 4};
}

void CMainFrame::CreateStatusBar() {
    m_wndStatusBar = new QStatusBar(this);
    m_wndStatusBar->setObjectName(QStringLiteral("statusBar"));
    m_messagePane = new QLabel(QStringLiteral("就绪"), m_wndStatusBar);
    m_messagePane->setObjectName(QStringLiteral("messagePane"));
    m_wndStatusBar->addWidget(m_messagePane, 1);
    // Qt cannot read the lock keys' state on every platform, so the indicators
    // are shown inactive (greyed) as the lock keys are when off.
    for (const char* name : {"大写", "数字", "滚动"}) {
        auto* indicator = new QLabel(QString::fromUtf8(name), m_wndStatusBar);
        indicator->setEnabled(false);
        indicator->setFrameShape(QFrame::Panel);
        indicator->setFrameShadow(QFrame::Sunken);
        indicator->setMinimumWidth(40);
        indicator->setAlignment(Qt::AlignCenter);
        m_wndStatusBar->addPermanentWidget(indicator);
    }
    setStatusBar(m_wndStatusBar);
}

QString CMainFrame::StatusText() const {
    return m_messagePane->text();
}

void CMainFrame::SetStatusText(const QString& text) {
    m_messagePane->setText(text.isEmpty() ? QStringLiteral("就绪") : text);
}

void CMainFrame::CreateClient() {
    m_doc = m_services.doc;
    m_wndSplitter = new QSplitter(Qt::Vertical, this);
    m_wndSplitter->setObjectName(QStringLiteral("splitter"));
    m_wndSplitter->setChildrenCollapsible(false);
    // The chart view first: it is the document's first view.
    m_chart = new CVardaneView(m_services, *m_doc, m_wndSplitter);
    m_nav = new CTradView(m_services, m_wndSplitter);
    m_chartRow = new CChartRow(m_chart, m_wndSplitter);
    m_wndSplitter->addWidget(m_chartRow);
    m_wndSplitter->addWidget(m_nav);
    m_wndSplitter->setStretchFactor(0, 3);
    m_wndSplitter->setStretchFactor(1, 1);
    setCentralWidget(m_wndSplitter);
    // The rows are sized once, when the client area first has its real height.
    m_wndSplitter->installEventFilter(this);
    // F8's scoreboard takes room from the lower row as far as its pages allow.
    connect(m_chartRow, &CChartRow::RoomWanted, this, &CMainFrame::GiveChartRoom);
    // The smallest window: the chart's needs above the pages' needs.
    setMinimumSize(minimumSizeHint());
    m_chart->setFocus();

    // A failed road transfer keeps the chart and is reported here.
    connect(m_chart, &CVardaneView::RoadFailed, this, [this](int tableId) {
        SetStatusText(QStringLiteral("桌子 %1 的路单获取失败，图表保持不变").arg(tableId));
    });
    connect(m_chart, &CVardaneView::Replayed, this, [this](bool selected) {
        if (selected) SetStatusText(QString());
    });
    // What the pages did (a login that got no answer, a rule saved) is said here.
    for (int i = 0; i < CTradView::kPageCount; ++i)
        connect(m_nav->Page(i), &CDialogResize::StatusText, this, &CMainFrame::SetStatusText);
}

void CMainFrame::closeEvent(QCloseEvent* event) {
    if (!m_nav->CanClose()) {
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}

void CMainFrame::SizeRows(int clientHeight) {
    auto [top, bottom] = RowHeights(clientHeight);
    // The lower row never below what its pages are laid out for.
    const int handle = m_wndSplitter->handleWidth();
    const int pages = m_nav->minimumSizeHint().height();
    if (bottom - handle < pages) top = clientHeight - pages - handle;
    // The chart row gets exactly its height; the handle comes out of the lower row.
    m_wndSplitter->setSizes({top, std::max(0, clientHeight - top - handle)});
}

void CMainFrame::GiveChartRoom(int pixels) {
    const QList<int> sizes = m_wndSplitter->sizes();
    const int spare = sizes.value(1) - m_nav->minimumSizeHint().height();
    const int moved = std::clamp(pixels, 0, std::max(0, spare));
    if (moved > 0) m_wndSplitter->setSizes({sizes[0] + moved, sizes[1] - moved});
}

bool CMainFrame::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_wndSplitter && event->type() == QEvent::Resize && !m_bRowsSized &&
        isVisible()) {
        const int h = static_cast<QResizeEvent*>(event)->size().height();
        if (h > 0) {
            m_bRowsSized = true;
            SizeRows(h);
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void CMainFrame::CreateAccelerators() {
    auto* save = new QShortcut(QKeySequence::Save, this);
    connect(save, &QShortcut::activated, this, &CMainFrame::SaveDocument);
    auto* print = new QShortcut(QKeySequence::Print, this);
    connect(print, &QShortcut::activated, m_chart, &CVardaneView::Print);
    // Print preview has no standard key; Ctrl+Shift+P sits beside Ctrl+P.
    auto* preview = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_P), this);
    connect(preview, &QShortcut::activated, m_chart, &CVardaneView::PrintPreview);
    auto* next = new QShortcut(QKeySequence(Qt::Key_F6), this);
    connect(next, &QShortcut::activated, this, [this] { NextPane(true); });
    auto* prev = new QShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F6), this);
    connect(prev, &QShortcut::activated, this, [this] { NextPane(false); });
}

void CMainFrame::NextPane(bool forward) {
    // Two panes: both directions switch to the other one.
    Q_UNUSED(forward);
    if (m_chart->hasFocus() || m_chart->isAncestorOf(focusWidget()))
        m_nav->Tree()->setFocus(Qt::ShortcutFocusReason);
    else
        m_chart->setFocus(Qt::ShortcutFocusReason);
}

void CMainFrame::SaveDocument() {
    const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("保存"));
    if (path.isEmpty()) return;
    QString error;
    if (!CVardaneDoc::SaveEmptyDocument(path, &error)) ShowMessage(error.toStdString());
}

}  // namespace vardane
