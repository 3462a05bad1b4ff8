/*
 * Sets up tree widgets as flat, single-selection lists and refills a strategy combo box from the
 * store. The list makers configure the caller's widget in place and return the same pointer.
 */
#include "listutil.h"

#include <QComboBox>
#include <QHeaderView>
#include <QStringList>
#include <QTreeWidget>
#include <algorithm>

#include "config/strategymanager.h"

namespace vardane {

void AutoSizeColumns(QTreeWidget* list) {
    list->setUpdatesEnabled(false);
    for (int c = 0; c < list->columnCount(); ++c) {
        // Qt fits a column to the larger of its contents and its header in one step.
        list->resizeColumnToContents(c);
        // Floor on the fitted width: a fit of 4 becomes 10, one of 60 stays.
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
    // The last column fills what the fitted columns leave, so rows highlight across.
    list->header()->setStretchLastSection(true);
    list->header()->setSectionsMovable(false);
    return list;
}

QTreeWidget* MakeNameList(QTreeWidget* list, bool sorted) {
    MakeReportList(list);
    list->setHeaderLabels({QStringLiteral("名称")});
    if (sorted) {
        list->setSortingEnabled(true);
        // Enabling sorting applies the header's current indicator, so column and order are then
        // set explicitly.
        list->sortByColumn(0, Qt::AscendingOrder);
    }
    return list;
}

void RefillStrategyBox(QComboBox* box, const CStrategyManager* strategies) {
    // Must be read before clear(), which would lose it.
    const QString current = box->currentText();
    std::vector<CStrategy> all;
    if (strategies) strategies->GetAll(all);
    QStringList names;
    for (const auto& s : all) names << QString::fromStdString(s.Name);
    QStringList sorted = names;
    sorted.sort(Qt::CaseInsensitive);
    box->clear();
    box->addItems(sorted);
    // Typed text survives even if no strategy has that name. An empty box takes the store's first
    // name, not the alphabetical first: store order b, a lists a, b but shows b.
    box->setEditText(current.isEmpty() && !names.isEmpty() ? names.front() : current);
}

}  // namespace vardane
