// Column sizing of the report lists.
#include "listutil.h"

#include <QHeaderView>
#include <QTreeWidget>
#include <QtTest>

#include "apptestutil.h"

using namespace vardane;

// Checks that AutoSizeColumns widens a column to its header text or its cell text, whichever needs
// more, and keeps an empty column at ten pixels or more.
class ListUtilTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { test::InitAppEnvironment(); }

    void columnsFitTheWiderOfContentsAndHeaderAndNeverGoBelowTen() {
        QTreeWidget list;
        MakeReportList(&list);
        // A stretched last section would fill the list by itself, and column 2 would look wide
        // enough without AutoSizeColumns.
        list.header()->setStretchLastSection(false);
        list.setHeaderLabels(
            {QStringLiteral("桌子代号很长的标题"), QString(), QStringLiteral("x")});
        list.addTopLevelItem(
            new QTreeWidgetItem({QStringLiteral("1"), QString(),
                                 QStringLiteral("a rather long cell text in column three")}));
        // Starts the columns narrower than the widths expected below, so the sizing call has to do
        // the work.
        for (int c = 0; c < 3; ++c) list.setColumnWidth(c, 3);
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        AutoSizeColumns(&list);
        const QFontMetrics fm(list.font());
        QVERIFY(list.columnWidth(0) >= fm.horizontalAdvance(QStringLiteral("桌子代号很长的标题")));
        QVERIFY(list.columnWidth(2) >=
                fm.horizontalAdvance(QStringLiteral("a rather long cell text in column three")));
        QVERIFY(list.columnWidth(1) >= 10);  // empty column, no header text
    }
};

QTEST_MAIN(ListUtilTest)
#include "listutil_test.moc"
