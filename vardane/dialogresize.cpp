/*
 * Keeps a dialog's registered controls attached to its edges as it is resized. InitResize records
 * the starting size and each mapped control's rectangle, and every resize places the controls from
 * those records. Controls therefore have to be registered and in their starting positions before
 * InitResize runs. The size grip is handled as one more control that moves with the bottom right
 * corner.
 */
#include "dialogresize.h"

#include <QEvent>
#include <QResizeEvent>
#include <QSizeGrip>

namespace vardane {

CDialogResize::CDialogResize(QWidget* parent) : QDialog(parent) {
    // A page lives inside the navigation view, not in a window of its own.
    if (parent) setWindowFlags(Qt::Widget);
}

CDialogResize::~CDialogResize() = default;

void CDialogResize::RegisterControl(int id, QWidget* control) {
    m_controls[id] = control;
    control->setProperty("ctrlId", id);
}

QWidget* CDialogResize::GetDlgItem(int id) const {
    auto it = m_controls.find(id);
    return it == m_controls.end() ? nullptr : it->second.data();
}

ResizeRect CDialogResize::RectOf(const QWidget* w) {
    // Right and bottom lie one past the last pixel, unlike QRect::right(), so right minus left is
    // exactly the width.
    const QRect g = w->geometry();
    return ResizeRect{g.x(), g.y(), g.x() + g.width(), g.y() + g.height()};
}

void CDialogResize::InitResize(bool addGripper, bool useMinTrackSize) {
    // A repeated call drops the old records and takes the present layout as the new starting
    // point; an existing grip is used again.
    m_resizeData.clear();
    m_minTrackSize = QSize(-1, -1);
    m_initialSize = size();

    if (addGripper && !GetDlgItem(kSizeGripId)) {
        auto* grip = new QSizeGrip(this);
        const QSize gs = grip->sizeHint();
        grip->setGeometry(width() - gs.width(), height() - gs.height(), gs.width(), gs.height());
        grip->show();
        RegisterControl(kSizeGripId, grip);
    }
    if (QWidget* grip = GetDlgItem(kSizeGripId)) {
        m_bGripper = true;
        m_resizeData.push_back(AfxResizeData{
            kSizeGripId, RESIZE_MOVE_X | RESIZE_MOVE_Y | RESIZE_REPAINT | RESIZE_GRIPPER,
            RectOf(grip)});
    }
    if (useMinTrackSize) {
        m_minTrackSize = frameGeometry().size();
        // Only a page shown as a window of its own can be held to a minimum size;
        // inside the navigation view pages follow the page area whatever its size.
        if (isWindow()) setMinimumSize(size());
    }
    for (const ResizeMapEntry& e : GetResizeMap()) {
        if (e.id == -1) break;  // end of the map
        // Map entries whose control is not registered are passed over.
        if (QWidget* c = GetDlgItem(e.id))
            m_resizeData.push_back(AfxResizeData{e.id, e.flags, RectOf(c)});
    }
}

void CDialogResize::LayoutControls(int cx, int cy) {
    const int w0 = m_initialSize.width();
    const int h0 = m_initialSize.height();
    for (const AfxResizeData& d : m_resizeData) {
        QWidget* c = GetDlgItem(d.id);
        if (!c) continue;
        // Starting from the current geometry leaves an axis without flags where it is.
        ResizeRect r = RectOf(c);
        const ResizeRect& o = d.rect;
        if (d.flags & (RESIZE_SIZE_X | RESIZE_MOVE_X)) {
            // The distance to the right edge stays constant. In a page that was 400 wide and is
            // now 500, a control from 310 to 390 gets its right side at 490; moving puts its left
            // side at 410, while sizing alone leaves it at 310.
            r.right = cx + o.right - w0;
            if (d.flags & RESIZE_MOVE_X) r.left = r.right - (o.right - o.left);
        }
        if (d.flags & (RESIZE_SIZE_Y | RESIZE_MOVE_Y)) {
            r.bottom = cy + o.bottom - h0;
            if (d.flags & RESIZE_MOVE_Y) r.top = r.bottom - (o.bottom - o.top);
        }
        if (d.flags & RESIZE_REPAINT) c->update();
        if (!(d.flags & 0x1F)) continue;
        c->setGeometry(r.left, r.top, r.right - r.left, r.bottom - r.top);
    }
    update();
}

void CDialogResize::UpdateGripVisibility() {
    if (!m_bGripper) return;
    if (QWidget* grip = GetDlgItem(kSizeGripId)) {
        // A maximized window hides the grip, and a minimized one leaves it as it was.
        if (windowState() & Qt::WindowMaximized)
            grip->hide();
        else if (!(windowState() & Qt::WindowMinimized))
            grip->show();
    }
}

void CDialogResize::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    UpdateGripVisibility();
    // A minimized size is no real layout size, so the controls stay put until the next resize.
    if (windowState() & Qt::WindowMinimized) return;
    LayoutControls(event->size().width(), event->size().height());
}

void CDialogResize::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange) UpdateGripVisibility();
}

}  // namespace vardane
