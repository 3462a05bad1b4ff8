#pragma once
// CDialogResize: the base of every page of the navigation view. A page
// declares a resize map (control id + anchoring flags); when the page is
// resized the listed controls move or stretch by the amount the page grew or
// shrank since InitResize recorded the layout. Controls are placed with
// absolute geometry (no Qt layouts) so that the arithmetic below is the whole
// story. GUI thread only; controls are owned by the page (Qt parent).

#include <QDialog>
#include <QPointer>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

class QSizeGrip;

namespace vardane {

constexpr uint32_t RESIZE_SIZE_X = 0x0001;   // right edge follows the page's right edge
constexpr uint32_t RESIZE_SIZE_Y = 0x0002;   // bottom edge follows the page's bottom edge
constexpr uint32_t RESIZE_MOVE_X = 0x0004;   // moves with the right edge, keeps its width
constexpr uint32_t RESIZE_MOVE_Y = 0x0008;   // moves with the bottom edge, keeps its height
constexpr uint32_t RESIZE_REPAINT = 0x0010;  // repainted after every layout
constexpr uint32_t RESIZE_GRIPPER = 0x4000;  // the size grip created by the class

constexpr int kSizeGripId = 59393;

struct ResizeMapEntry {
    int id;
    uint32_t flags;
};

// A rectangle with exclusive right and bottom edges (right = left + width).
struct ResizeRect {
    int left = 0, top = 0, right = 0, bottom = 0;
    bool operator==(const ResizeRect&) const = default;
};

struct AfxResizeData {
    int id;
    uint32_t flags;
    ResizeRect rect;  // in the page's client coordinates when recorded
};

class CDialogResize : public QDialog {
    Q_OBJECT
public:
    explicit CDialogResize(QWidget* parent = nullptr);
    ~CDialogResize() override;

    // The page's map; the base class has none.
    virtual std::vector<ResizeMapEntry> GetResizeMap() const { return {}; }

    // Records the layout of the map's controls and the current client size;
    // pages call it at the end of their initialisation. With `addGripper` a
    // size grip (id 59393) is created in the bottom-right corner.
    void InitResize(bool addGripper, bool useMinTrackSize);

    // Rebuilds the page's controls from current data (pages that have data).
    virtual void RefreshPage() {}
    // What the page does when the navigation tree shows it; nothing by default.
    virtual void ShownFromTree() {}
    // Asked before the page is hidden or shown afresh: a page holding input
    // that would be lost asks the user and says whether it may go. Yes by default.
    virtual bool CanLeave() { return true; }

    // Before the main window closes. Input typed and not yet applied is
    // settled first (the user may be asked; false: stay). Then the changes
    // applied to the page's working copy and not yet handed to its store are
    // what closing would lose: their record names (empty when none differ by
    // name), saved on request (false when the save failed and the user was
    // told) or dropped (the working copy is read again).
    virtual bool SettleInput() { return true; }
    virtual bool HasUnsavedChanges() const { return false; }
    virtual std::vector<std::string> UnsavedNames() const { return {}; }
    virtual bool SaveChanges() { return true; }
    virtual void DiscardChanges() {}
    // The page's name in the navigation tree, for questions and the status bar.
    virtual QString PageTitle() const { return windowTitle(); }

    // The control with that id, or null.
    QWidget* GetDlgItem(int id) const;
    // Registers `control` under `id` and places it (left, top, width, height).
    template <typename T>
    T* AddControl(int id, T* control, int x, int y, int w, int h) {
        RegisterControl(id, control);
        control->setGeometry(x, y, w, h);
        return control;
    }
    void RegisterControl(int id, QWidget* control);

    const std::vector<AfxResizeData>& ResizeData() const { return m_resizeData; }
    QSize InitialClientSize() const { return m_initialSize; }
    QSize MinTrackSize() const { return m_minTrackSize; }
    bool HasGripper() const { return m_bGripper; }

    // Lays the recorded controls out for a client area of cx × cy.
    void LayoutControls(int cx, int cy);

    static ResizeRect RectOf(const QWidget* w);

signals:
    // A text for the main window's status bar: what the page just did.
    void StatusText(const QString& text);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void UpdateGripVisibility();

    std::map<int, QPointer<QWidget>> m_controls;
    std::vector<AfxResizeData> m_resizeData;
    QSize m_initialSize{0, 0};
    QSize m_minTrackSize{-1, -1};
    bool m_bGripper = false;
};

}  // namespace vardane
