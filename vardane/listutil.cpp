#include "listutil.h"

#include <QHeaderView>
#include <QTreeWidget>
#include <algorithm>

namespace vardane {

void AutoSizeColumns(QTreeWidget* list) {
    list->setUpdatesEnabled(false);
    for (int c = 0; c < list->columnCount(); ++c) {
        // Qt fits a column to the larger of its contents and its header in one step.
        list->resizeColumnToContents(c);
        list->setColumnWidth(c, std::max(list->columnWidth(c), 10));
    }
    list->setUpdatesEnabled(true);
}

QTreeWidget* MakeReportList(QTreeWidget* list) {
    list->setRootIsDecorated(false);
    list->setItemsExpandable(false);
    list->setUniformRowHeights(true);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->header()->setStretchLastSection(false);
    list->header()->setSectionsMovable(false);
    return list;
}

}  // namespace vardane
