/*
 * Ties the top-level rows of a tree widget to records through an index stored in each row,
 * whatever order the rows stand in. Callers go from the selected row to its record with RowData()
 * and back with RowWithData(). Code that erases a record must also remove its row and call
 * LowerRowsAbove(), or later rows point at the wrong records.
 */
#include "namelist.h"

#include <QKeyEvent>
#include <QTreeWidget>

#include "commonaddnamedlg.h"
#include "util/textconv.h"

namespace vardane {

QTreeWidgetItem* SelectedRow(const QTreeWidget* list) {
    // The first selected row in row order, as the platform's list reports it.
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        QTreeWidgetItem* row = list->topLevelItem(i);
        if (row->isSelected()) return row;
    }
    return nullptr;
}

int RowData(const QTreeWidgetItem* row) {
    // A row without stored data yields 0, which is also the index of the first record.
    return row->data(0, Qt::UserRole).toInt();
}

QTreeWidgetItem* RowWithData(const QTreeWidget* list, int data) {
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        if (RowData(list->topLevelItem(i)) == data) return list->topLevelItem(i);
    return nullptr;
}

QTreeWidgetItem* InsertNameRow(QTreeWidget* list, const std::string& name, int data, bool atTop) {
    auto* row = new QTreeWidgetItem(QStringList{QString::fromStdString(name)});
    // Stored before insertion: a sorted list may place the row elsewhere, but the index travels
    // with it.
    row->setData(0, Qt::UserRole, data);
    if (atTop)
        list->insertTopLevelItem(0, row);
    else
        list->addTopLevelItem(row);
    return row;
}

void RemoveRow(QTreeWidgetItem* row) {
    // The item's destructor takes it out of its tree; the pointer must not be used afterwards.
    delete row;
}

std::optional<std::string> AskName(QWidget* page, const QString& caption,
                                   const std::string& current) {
    CCommonAddNameDlg dlg(page);
    if (!caption.isEmpty()) dlg.m_strCaption = caption;
    dlg.m_strName = QString::fromStdString(current);
    if (dlg.exec() != QDialog::Accepted) return std::nullopt;
    return dlg.m_strName.toStdString();
}

void SelectRow(QTreeWidget* list, QTreeWidgetItem* row) {
    list->clearSelection();
    // NoUpdate moves only the current item and leaves the selection to setSelected() below.
    list->setCurrentItem(row, 0, QItemSelectionModel::NoUpdate);
    if (row) {
        row->setSelected(true);
        list->scrollToItem(row);
    }
}

bool NameTaken(const QTreeWidget* list, const std::string& name, const QTreeWidgetItem* except) {
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* row = list->topLevelItem(i);
        // Skipping the row being renamed lets a name change only its case, as from "abc" to "ABC".
        if (row != except && EqualsNoCase(row->text(0).toStdString(), name)) return true;
    }
    return false;
}

void LowerRowsAbove(QTreeWidget* list, int removed) {
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        QTreeWidgetItem* row = list->topLevelItem(i);
        const int data = RowData(row);
        // With record 2 gone, the indexes 0, 1, 3, 4 become 0, 1, 2, 3.
        if (data > removed) row->setData(0, Qt::UserRole, data - 1);
    }
}

bool HandleListKey(QTreeWidget* list, const QKeyEvent* event) {
    QTreeWidgetItem* row = SelectedRow(list);
    if (!row) return false;
    if (event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab) return false;
    const int count = list->topLevelItemCount();
    const int at = list->indexOfTopLevelItem(row);
    int next = at;
    switch (event->key()) {
        case Qt::Key_Down:
            next = at + 1 < count ? at + 1 : at;
            break;
        case Qt::Key_Up:
            next = at > 0 ? at - 1 : at;
            break;
        case Qt::Key_PageDown:
            next = count - 1;
            break;
        case Qt::Key_PageUp:
            next = 0;
            break;
        default:
            break;
    }
    if (next != at) SelectRow(list, list->topLevelItem(next));
    // True even when the selection stayed put, as for Down on the last row.
    return true;
}

}  // namespace vardane
