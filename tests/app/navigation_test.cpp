// The navigation view: the tree, page switching and the page area's layout.
#include <QComboBox>
#include <QTreeWidget>
#include <QtTest>

#include "apptestutil.h"
#include "config/monerymanager.h"
#include "config/rulemanager.h"
#include "config/strategymanager.h"
#include "dialogresize.h"
#include "testdlg.h"
#include "tradview.h"

using namespace vardane;

namespace {
// These tests build a CTradView on fresh stores and work its tree with simulated mouse clicks and
// key presses, then ask VisiblePage which page came up. The services reference in the fixture
// points into its own stores, so the stores are declared first and both outlive the view, which
// each test creates after the fixture. A view has to be shown and exposed before it is clicked,
// because row rectangles and page visibility depend on a laid-out window. Tree row and page index
// are the same number throughout.
struct Fixture {
    test::Stores stores;
    AppContext& services = stores.services;
};

// The rectangle from visualItemRect is in viewport coordinates, so the click goes to the viewport
// and not to the tree itself. The row must exist and lie inside the visible part of the tree.
void ClickItem(QTreeWidget* tree, int row) {
    const QRect r = tree->visualItemRect(tree->topLevelItem(row));
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, r.center());
}
}  // namespace

class NavigationTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { test::InitAppEnvironment(); }

    void treeListsTheTenPagesAndStartsOnLogin() {
        Fixture f;
        CTradView view(f.services);
        view.resize(900, 400);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QCOMPARE(view.Tree()->topLevelItemCount(), 10);
        QStringList texts;
        for (int i = 0; i < 10; ++i) texts << view.Tree()->topLevelItem(i)->text(0);
        QCOMPARE(texts, (QStringList{"登录", "投注公式", "注码公式", "策略配置", "随机测试",
                                     "实时数据", "查看分享", "策略实验", "实盘", "平台标定"}));
        QCOMPARE(view.VisiblePage(), 0);
        QVERIFY(view.m_bInitialized);
    }

    void clicksSwitchPagesAndAClickBesideTheItemsChangesNothing() {
        Fixture f;
        CTradView view(f.services);
        view.resize(900, 400);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        // The order covers all ten rows, and each step goes to a row other than the shown one: the
        // view starts on 0, so 4 comes first and 0 last.
        for (int row : {4, 1, 7, 9, 6, 3, 8, 5, 2, 0}) {
            ClickItem(view.Tree(), row);
            QCOMPARE(view.VisiblePage(), row);
            // Counting visible pages catches an old page left showing behind the new one, which
            // VisiblePage alone might not reveal.
            int visible = 0;
            for (int i = 0; i < CTradView::kPageCount; ++i)
                visible += view.Page(i)->isVisible() ? 1 : 0;
            QCOMPARE(visible, 1);
        }
        ClickItem(view.Tree(), 4);
        // Below the last entry: no item there, nothing changes.
        const QRect last =
            view.Tree()->visualItemRect(view.Tree()->topLevelItem(CTradView::kPageCount - 1));
        // The click lands 15 pixels below the last row, so the viewport needs that room; otherwise
        // the click would miss the tree and prove nothing.
        QVERIFY(last.bottom() + 20 < view.Tree()->viewport()->height());
        QTest::mouseClick(view.Tree()->viewport(), Qt::LeftButton, {},
                          QPoint(10, last.bottom() + 15));
        QCOMPARE(view.VisiblePage(), 4);
        // The keyboard shows the page it moves to, as a click does.
        view.Tree()->setFocus();
        QTest::keyClick(view.Tree(), Qt::Key_Down);
        QCOMPARE(view.Tree()->currentItem()->text(0), QStringLiteral("实时数据"));
        QCOMPARE(view.VisiblePage(), 5);
        QTest::keyClick(view.Tree(), Qt::Key_Up);
        // Two steps up from page 5 reach page 3.
        QTest::keyClick(view.Tree(), Qt::Key_Up);
        QCOMPARE(view.VisiblePage(), 3);
        QTest::keyClick(view.Tree(), Qt::Key_Home);
        QCOMPARE(view.VisiblePage(), 0);
    }

    void showingTheRandomTestPageRefreshesItsStrategies() {
        Fixture f;
        CStrategy s;
        s.Name = "later";
        CStrategy t;
        t.Name = "first";
        // "later" is stored first although "first" sorts before it, so the check below shows that
        // the box follows store order.
        f.stores.strategies.SetAll({s, t});
        CTradView view(f.services);
        view.resize(900, 400);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QVERIFY(view.m_pageTest->StrategyBox()->currentText().isEmpty());
        ClickItem(view.Tree(), 4);
        QCOMPARE(view.m_pageTest->StrategyBox()->currentText(), QStringLiteral("later"));
        QCOMPARE(view.m_pageTest->StrategyBox()->count(), 2);
    }

    void aPageThatHidesItselfLeavesTheAreaEmptyUntilAClick() {
        Fixture f;
        CTradView view(f.services);
        view.resize(900, 400);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        ClickItem(view.Tree(), 1);
        QTest::keyClick(view.Page(1), Qt::Key_Escape);
        QCOMPARE(view.VisiblePage(), -1);
        // Row 1 is still the tree's current row here, so the click has to show the page again even
        // though the selection does not change.
        ClickItem(view.Tree(), 1);
        QCOMPARE(view.VisiblePage(), 1);
    }

    void resizingStretchesThePageAreaAndTheTreeHeight() {
        Fixture f;
        CTradView view(f.services);
        view.resize(900, 300);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        const int treeWidth = view.Tree()->width();
        const QPoint frameTopLeft = view.PageFrame()->geometry().topLeft();
        view.resize(1200, 420);
        // QRect's bottom right corner is inclusive, so a 1200 by 420 view ends at (1199, 419).
        QTRY_COMPARE(view.PageFrame()->geometry().bottomRight(), QPoint(1199, 419));
        QCOMPARE(view.PageFrame()->geometry().topLeft(), frameTopLeft);
        QCOMPARE(view.Tree()->geometry().bottom(), 419);
        QCOMPARE(view.Tree()->width(), treeWidth);
        // Hidden pages are compared too, so a page shown later already has the new size.
        for (int i = 0; i < CTradView::kPageCount; ++i)
            QCOMPARE(view.Page(i)->geometry(), view.PageFrame()->geometry());
    }
};

QTEST_MAIN(NavigationTest)
#include "navigation_test.moc"
