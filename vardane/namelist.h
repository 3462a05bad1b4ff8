#pragma once
// The name lists of the editor pages. Each row carries, as its item data
// (Qt::UserRole), the index of its record in the page's working copy; a
// sorted list keeps its rows in name order, so row order and record order
// differ. The page owns the list; these helpers keep no state. GUI thread only.

#include <string>

class QKeyEvent;
class QTreeWidget;
class QTreeWidgetItem;

namespace vardane {

// The first selected row, or null.
QTreeWidgetItem* SelectedRow(const QTreeWidget* list);
// The row's item data.
int RowData(const QTreeWidgetItem* row);
// Inserts a row with `name` and item data `data` at the end (a sorted list
// moves it into place) or, with `atTop`, as the first row.
QTreeWidgetItem* InsertNameRow(QTreeWidget* list, const std::string& name, int data,
                               bool atTop = false);
// Makes `row` the only selected row and the current one (null: no selection).
void SelectRow(QTreeWidget* list, QTreeWidgetItem* row);
// True when a row other than `except` has the text `name`, ignoring case.
bool NameTaken(const QTreeWidget* list, const std::string& name,
               const QTreeWidgetItem* except = nullptr);
// After record `removed` left the working copy: every row whose item data was
// above it is lowered by one.
void LowerRowsAbove(QTreeWidget* list, int removed);
// The key handling of the lists while a row is selected: Down, Up, Page Down
// and Page Up select the next, previous, last and first row; any other key
// changes nothing. Returns true when the key is consumed (a row was
// selected); the caller then shows the selected record. Tab moves the focus
// as usual.
bool HandleListKey(QTreeWidget* list, const QKeyEvent* event);

}  // namespace vardane
