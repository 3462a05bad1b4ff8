#pragma once
// Helpers for the report-style lists of the pages (QTreeWidget without root
// decoration stands for the platform's list control in report view).

class QComboBox;
class QTreeWidget;

namespace vardane {

class CStrategyManager;

// Sizes every column to the larger of its contents and its header, at least
// 10 pixels.
void AutoSizeColumns(QTreeWidget* list);

// A report-style list: no root decoration, single selection unless changed,
// selection shown when unfocused, one header row.
QTreeWidget* MakeReportList(QTreeWidget* list);

// The name list of a list page: a report list with the one column "名称",
// kept in ascending name order when `sorted`.
QTreeWidget* MakeNameList(QTreeWidget* list, bool sorted);

// Refills a strategy combo box with every strategy name (the box sorts them).
// The user's text stays; an empty box takes the first strategy in store order.
void RefillStrategyBox(QComboBox* box, const CStrategyManager* strategies);

}  // namespace vardane
