#pragma once
// Helpers for the report-style lists of the pages (QTreeWidget without root
// decoration stands for the platform's list control in report view).

class QTreeWidget;

namespace vardane {

// Sizes every column to the larger of its contents and its header, at least
// 10 pixels.
void AutoSizeColumns(QTreeWidget* list);

// A report-style list: no root decoration, single selection unless changed,
// selection shown when unfocused, one header row.
QTreeWidget* MakeReportList(QTreeWidget* list);

}  // namespace vardane
