#pragma once
// The name lists of the editor pages. Each row carries, as its item data
// (Qt::UserRole), the index of its record in the page's working copy; a
// sorted list keeps its rows in name order, so row order and record order
// differ. The page owns the list; these helpers keep no state. GUI thread only.

#include <QString>
#include <optional>
#include <string>
#include <vector>

#include "appmessages.h"
#include "util/textconv.h"

class QKeyEvent;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;

namespace vardane {

// The refusals of the list pages.
inline constexpr const char* kNoRuleSelected = "未选择规则";
inline constexpr const char* kAlreadyExists = "Sorry, this obj already exists!";

// The first selected row, or null.
QTreeWidgetItem* SelectedRow(const QTreeWidget* list);
// The row's item data.
int RowData(const QTreeWidgetItem* row);
// The row whose item data is `data`, or null.
QTreeWidgetItem* RowWithData(const QTreeWidget* list, int data);
// Inserts a row with `name` and item data `data` at the end (a sorted list
// moves it into place) or, with `atTop`, as the first row.
QTreeWidgetItem* InsertNameRow(QTreeWidget* list, const std::string& name, int data,
                               bool atTop = false);
// Removes and deletes one row.
void RemoveRow(QTreeWidgetItem* row);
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

// The name dialog over `page` with `caption` (empty: its own) and `current`
// filled in; the entered name, or nothing unless the user pressed OK.
std::optional<std::string> AskName(QWidget* page, const QString& caption,
                                   const std::string& current);

// The add, rename and delete commands of a name list over the page's working
// copy `records`, whose name is the member `name`. Names are refused when
// another row has them, ignoring case. Each returns true when the list
// changed; the caller then shows the selected record (none after a delete).

template <typename Record>
bool AddNamedRecord(QWidget* page, QTreeWidget* list, std::vector<Record>& records,
                    std::string Record::*name, bool atTop = false) {
    const auto entered = AskName(page, QString(), std::string());
    if (!entered) return false;
    if (NameTaken(list, *entered)) {
        ShowMessage(kAlreadyExists);
        return false;
    }
    Record record{};
    record.*name = *entered;
    records.push_back(std::move(record));
    SelectRow(list, InsertNameRow(list, *entered, static_cast<int>(records.size()) - 1, atTop));
    return true;
}

// Without a selected row: "未选择规则", or nothing when `quietWithoutSelection`.
template <typename Record>
bool RenameNamedRecord(QWidget* page, QTreeWidget* list, std::vector<Record>& records,
                       std::string Record::*name, const QString& caption,
                       bool quietWithoutSelection = false, bool atTop = false) {
    QTreeWidgetItem* row = SelectedRow(list);
    if (!row) {
        if (!quietWithoutSelection) ShowMessage(kNoRuleSelected);
        return false;
    }
    const int index = RowData(row);
    const auto entered = AskName(page, caption, records.at(index).*name);
    if (!entered) return false;
    if (NameTaken(list, *entered, row)) {
        ShowMessage(kAlreadyExists);
        return false;
    }
    records.at(index).*name = *entered;
    RemoveRow(row);
    SelectRow(list, InsertNameRow(list, *entered, index, atTop));
    return true;
}

// The names of the records that differ between `saved` and `current`
// (matched by name ignoring case, the first of a name): changed or added
// ones in `current`'s order, then the removed ones.
template <typename Record>
std::vector<std::string> ChangedNames(const std::vector<Record>& saved,
                                      const std::vector<Record>& current,
                                      std::string Record::*name) {
    auto find = [name](const std::vector<Record>& list, const std::string& key) -> const Record* {
        for (const Record& r : list)
            if (EqualsNoCase(r.*name, key)) return &r;
        return nullptr;
    };
    std::vector<std::string> names;
    for (const Record& r : current) {
        const Record* before = find(saved, r.*name);
        if (!before || !(*before == r)) names.push_back(r.*name);
    }
    for (const Record& r : saved)
        if (!find(current, r.*name)) names.push_back(r.*name);
    return names;
}

template <typename Record>
bool DeleteNamedRecord(QTreeWidget* list, std::vector<Record>& records) {
    QTreeWidgetItem* row = SelectedRow(list);
    if (!row) {
        ShowMessage(kNoRuleSelected);
        return false;
    }
    const int index = RowData(row);
    RemoveRow(row);
    records.erase(records.begin() + index);
    LowerRowsAbove(list, index);
    SelectRow(list, nullptr);
    return true;
}

}  // namespace vardane
