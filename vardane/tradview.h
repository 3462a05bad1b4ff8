#pragma once
// CTradView: the navigation view, the lower pane of the main window: a tree of
// ten entries on the left and, to its right, the page area where exactly one
// page is visible. Pages are created once with the view and only shown or
// hidden, so each keeps its unsaved state. GUI thread only; the main frame owns
// the view, the view owns its pages.

#include <QWidget>
#include <array>

#include "appcontext.h"

class QFrame;
class QTreeWidget;

namespace vardane {

class CDialogResize;
class CPageLogin;
class CRuleDlg;
class CMoneryDlg;
class CStrategyDlg;
class CTestDlg;
class CTest2Dlg;
class CShareDlg;
class CLabPage;
class CLivePage;
class CCalibPage;

class CTradView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPageCount = 10;
    static constexpr int kTreeId = 1004;
    static constexpr int kPageFrameId = 1003;

    explicit CTradView(AppContext& services, QWidget* parent = nullptr);

    // Shows page `index` (0..kPageCount-1), hides the others, runs the page's action and
    // lays out; nothing when the visible page keeps the user (CanLeave).
    void ShowPage(int index);
    // The tree texts, in page order.
    static const std::array<QString, kPageCount>& PageTitles();
    // Before the main window closes: the page on show settles its typed
    // input, then the changes of every page that were applied and not saved
    // are put to the user in one question (save all, discard, stay). True
    // when the window may close.
    bool CanClose();

    QTreeWidget* Tree() const { return m_tree; }
    QFrame* PageFrame() const { return m_frame; }
    CDialogResize* Page(int index) const;
    // The index of the visible page, or -1 when a page hid itself.
    int VisiblePage() const;

    // The smallest page area every page is laid out for.
    QSize PageAreaNeeded() const;
    // Room for the page area beside the tree and for every tree entry
    // without a scroll bar: the view is never made smaller.
    QSize minimumSizeHint() const override;

    CPageLogin* m_pageLogin = nullptr;
    CRuleDlg* m_pageRule = nullptr;
    CMoneryDlg* m_pageMonery = nullptr;
    CStrategyDlg* m_pageStrategy = nullptr;
    CTestDlg* m_pageTest = nullptr;
    CTest2Dlg* m_pageTest2 = nullptr;
    CShareDlg* m_pageShare = nullptr;
    CLabPage* m_pageLab = nullptr;
    CLivePage* m_pageLive = nullptr;
    CCalibPage* m_pageCalib = nullptr;
    bool m_bInitialized = false;
    bool m_bShowing = false;  // inside ShowPage

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void LayoutPages();
    void OnTreeClick(const QPoint& viewportPos);

    AppContext& m_services;
    QTreeWidget* m_tree;
    QFrame* m_frame;
};

}  // namespace vardane
