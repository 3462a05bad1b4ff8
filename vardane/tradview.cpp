/*
 * Holds the navigation tree and ten pages stacked in one frame, with one page shown at a time. A
 * page's index ties together its title, its tree row and its case in Page(). Mouse clicks arrive
 * through the event filter and OnTreeClick, keyboard moves through currentItemChanged, and both
 * end in ShowPage, which asks the current page before switching. m_bShowing keeps ShowPage's own
 * highlighting from calling it again, and m_bInitialized holds back layout and leave questions
 * during construction. CanClose gathers the unsaved work of all pages into one question.
 */
#include "tradview.h"

#include <QFrame>
#include <QGuiApplication>
#include <QHeaderView>
#include <QMouseEvent>
#include <QScopedValueRollback>
#include <QTreeWidget>
#include <algorithm>

#include "calibpage.h"
#include "editorquestions.h"
#include "labpage.h"
#include "livepage.h"
#include "monerydlg.h"
#include "pagelogin.h"
#include "ruledlg.h"
#include "sharedlg.h"
#include "strategydlg.h"
#include "test2dlg.h"
#include "testdlg.h"

namespace vardane {

// The order must match the cases in Page(), because the tree rows are made from this array. The
// titles must also differ from one another, since OnTreeClick finds a page by its text.
const std::array<QString, CTradView::kPageCount>& CTradView::PageTitles() {
    static const std::array<QString, kPageCount> titles = {
        QStringLiteral("登录"),     QStringLiteral("投注公式"), QStringLiteral("注码公式"),
        QStringLiteral("策略配置"), QStringLiteral("随机测试"), QStringLiteral("实时数据"),
        QStringLiteral("查看分享"), QStringLiteral("策略实验"), QStringLiteral("实盘"),
        QStringLiteral("平台标定")};
    return titles;
}

CTradView::CTradView(AppContext& services, QWidget* parent)
    : QWidget(parent), m_services(services) {
    setObjectName(QStringLiteral("CTradView"));
    resize(700, 210);

    m_tree = new QTreeWidget(this);
    m_tree->setObjectName(QStringLiteral("navigationTree"));
    m_tree->setProperty("ctrlId", kTreeId);
    m_tree->setGeometry(8, 8, 112, 194);
    m_tree->setHeaderHidden(true);
    m_tree->setRootIsDecorated(true);
    m_tree->setIndentation(14);
    m_tree->setStyleSheet(QStringLiteral(
        "QTreeWidget { background: rgb(220, 200, 220); border: 1px solid rgb(170, 140, 170); }"
        "QTreeWidget::item { padding: 2px 2px; }"
        "QTreeWidget::item:selected { background: rgb(120, 60, 120); color: white; }"));
    m_tree->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    for (const QString& title : PageTitles()) m_tree->addTopLevelItem(new QTreeWidgetItem({title}));
    // An item view receives its mouse events on the viewport, so a filter on the tree itself would
    // miss the clicks.
    m_tree->viewport()->installEventFilter(this);
    // The keyboard shows a page as a click does (a click shows it on release).
    connect(m_tree, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
        // Skips changes made by ShowPage itself and the loss of a current item. While a button is
        // down the release will show the page; acting here as well would show it twice and could
        // ask about unsaved changes twice.
        if (m_bShowing || !item || QGuiApplication::mouseButtons() != Qt::NoButton) return;
        ShowPage(m_tree->indexOfTopLevelItem(item));
    });

    m_frame = new QFrame(this);
    m_frame->setObjectName(QStringLiteral("pageFrame"));
    m_frame->setProperty("ctrlId", kPageFrameId);
    m_frame->setFrameShape(QFrame::Box);
    m_frame->setGeometry(126, 8, 566, 194);

    // Created in the order of their templates: 134, 137, 138, 136, 141, 142, 143.
    m_pageLogin = new CPageLogin(services, this);
    m_pageRule = new CRuleDlg(services, this);
    m_pageMonery = new CMoneryDlg(services, this);
    m_pageStrategy = new CStrategyDlg(services, this);
    m_pageTest = new CTestDlg(services, this);
    m_pageTest2 = new CTest2Dlg(services, this);
    m_pageShare = new CShareDlg(services, this);
    m_pageLab = new CLabPage(services, this);
    m_pageLive = new CLivePage(services, this);
    m_pageCalib = new CCalibPage(services, this);
    // Qt shows a parent's children along with it unless they were hidden explicitly, so each page
    // is hidden before one is chosen.
    for (int i = 0; i < kPageCount; ++i) Page(i)->hide();

    ShowPage(0);
    // Set only now: the first ShowPage has no page to leave, and a resize before this point could
    // reach pages not yet created.
    m_bInitialized = true;
}

// Any index outside the pages gives null, including the -1 of VisiblePage, so Page(VisiblePage())
// can be used directly with a null check.
CDialogResize* CTradView::Page(int index) const {
    switch (index) {
        case 0:
            return m_pageLogin;
        case 1:
            return m_pageRule;
        case 2:
            return m_pageMonery;
        case 3:
            return m_pageStrategy;
        case 4:
            return m_pageTest;
        case 5:
            return m_pageTest2;
        case 6:
            return m_pageShare;
        case 7:
            return m_pageLab;
        case 8:
            return m_pageLive;
        case 9:
            return m_pageCalib;
        default:
            return nullptr;
    }
}

// Width and height are maximised separately: pages of 560 by 190 and 500 by 240 need 560 by 240, a
// size neither of them has.
QSize CTradView::PageAreaNeeded() const {
    QSize needed(0, 0);
    for (int i = 0; i < kPageCount; ++i) needed = needed.expandedTo(Page(i)->InitialClientSize());
    return needed;
}

QSize CTradView::minimumSizeHint() const {
    const QRect frame = m_frame->geometry();
    const QSize pages = PageAreaNeeded();
    // The style sheet's item padding affects the row height, so the style has to be applied before
    // a row is measured.
    m_tree->ensurePolished();
    const int rows = m_tree->topLevelItemCount();
    const int treeHeight = rows * m_tree->sizeHintForRow(0) + 2 * m_tree->frameWidth();
    // The width is the frame's left edge plus the widest page, for example 126 + 560 = 686. The
    // height is whichever reaches lower, the tallest page or the tree with all its rows, so no
    // entry needs scrolling.
    return QSize(frame.left() + pages.width(),
                 std::max(frame.top() + pages.height(), m_tree->y() + treeHeight));
}

// Visibility is tested relative to this widget, so the chosen page is found even while the window
// itself is not on screen.
int CTradView::VisiblePage() const {
    for (int i = 0; i < kPageCount; ++i)
        if (Page(i)->isVisibleTo(this)) return i;
    return -1;
}

void CTradView::ShowPage(int index) {
    CDialogResize* shown = Page(index);
    if (!shown) return;
    // Restores the old value on each way out, including the early return below.
    const QScopedValueRollback showing(m_bShowing, true);
    // The page on screen (also when it is shown afresh) may keep the user there.
    if (CDialogResize* current = Page(VisiblePage());
        m_bInitialized && current && !current->CanLeave()) {
        // The click or key has already moved the highlight to the refused page, so it is put back
        // on the page that stays.
        if (QTreeWidgetItem* item = m_tree->topLevelItem(VisiblePage()))
            m_tree->setCurrentItem(item);
        return;
    }
    for (int i = 0; i < kPageCount; ++i)
        if (i != index) Page(i)->hide();
    shown->show();
    // Highlight the entry of the page shown.
    if (QTreeWidgetItem* item = m_tree->topLevelItem(index)) m_tree->setCurrentItem(item);
    // Runs on each successful call, also when the page was already on show, so clicking the
    // current entry refreshes it.
    shown->ShownFromTree();
    LayoutPages();
}

bool CTradView::CanClose() {
    // Only the page on show can hold typed input: leaving a page settles it.
    if (CDialogResize* current = Page(VisiblePage()); current && !current->SettleInput())
        return false;
    std::vector<UnsavedPage> unsaved;
    std::vector<CDialogResize*> pages;
    for (int i = 0; i < kPageCount; ++i) {
        if (!Page(i)->HasUnsavedChanges()) continue;
        pages.push_back(Page(i));
        unsaved.push_back({Page(i)->PageTitle().toStdString(), Page(i)->UnsavedNames()});
    }
    if (pages.empty()) return true;
    switch (AskUnsavedOnClose(m_services, unsaved)) {
        // Pages are saved in index order and the first failure stops the rest. Those already saved
        // stay saved, so the next attempt asks only about the remaining ones.
        case UnsavedChoice::Save:
            // A failed save has told the user why; the window stays.
            for (CDialogResize* page : pages)
                if (!page->SaveChanges()) return false;
            return true;
        case UnsavedChoice::Discard:
            return true;
        case UnsavedChoice::Stay:
            break;
    }
    return false;
}

// Only the right and bottom edges move; the left and top ones stay as the constructor set them. In
// a 700 by 210 view the frame ends at 699 and 209, making it 574 by 202. Hidden pages are sized as
// well, so they fit when shown.
void CTradView::LayoutPages() {
    const QRect client = rect();
    QRect tree = m_tree->geometry();
    tree.setBottom(client.bottom());
    m_tree->setGeometry(tree);
    QRect frame = m_frame->geometry();
    frame.setRight(client.right());
    frame.setBottom(client.bottom());
    m_frame->setGeometry(frame);
    for (int i = 0; i < kPageCount; ++i) Page(i)->setGeometry(frame);
}

void CTradView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (m_bInitialized) LayoutPages();
}

bool CTradView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_tree->viewport() && event->type() == QEvent::MouseButtonRelease) {
        auto* me = static_cast<QMouseEvent*>(event);
        if (me->button() == Qt::LeftButton) OnTreeClick(me->position().toPoint());
    }
    // The release is passed on after the page change, so the tree still finishes its own handling
    // of the click.
    return QWidget::eventFilter(watched, event);
}

// The row under the release point decides, not the one pressed. A release on empty space gives an
// empty text, which matches no title, and the page stays.
void CTradView::OnTreeClick(const QPoint& viewportPos) {
    QTreeWidgetItem* item = m_tree->itemAt(viewportPos);
    const QString text = item ? item->text(0) : QString();
    const auto& titles = PageTitles();
    for (int i = 0; i < kPageCount; ++i) {
        if (titles[i] == text) {
            ShowPage(i);
            return;
        }
    }
}

}  // namespace vardane
