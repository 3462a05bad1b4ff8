#pragma once
// CRecordPage: the road-rule page (投注公式) and the stake-rule page (注码公式)
// are one page over two stores. Each edits a working copy of its store: a
// name list sorted by name on the left (each row's item data is its record's
// index in the working copy), the selected record's text and options on the
// right. 修改 parses the text into the selected record; 保存 hands the whole
// copy to the store and tells the chart view. Text typed and not applied with
// 修改 is never dropped without asking (apply, discard, stay): not by 保存,
// 取消 or Esc, choosing another record, nor leaving the page; nor is a
// working copy that differs from the store (save, discard, stay) when the
// page is left, which reads the store again when it is next shown. Beside
// the text box a panel explains the text's format; a new record starts from
// a text that parses and replays; 修改 and 保存 say what they did on the
// status bar. A child of the navigation view, or a modal dialog of the
// strategy step dialog. The services must outlive the page. GUI thread only.
//
// CRecordPage holds the controls and what the two pages do alike; CStorePage
// binds it to one store and its records; CRuleDlg and CMoneryDlg add their
// options, their text form and their layout.

#include <QString>
#include <string>
#include <vector>

#include "appcontext.h"
#include "dialogresize.h"
#include "editorquestions.h"
#include "namelist.h"
#include "storemessages.h"

class QTextEdit;
class QTreeWidget;

namespace vardane {

class CRecordPage : public CDialogResize {
    Q_OBJECT
public:
    // The controls both record pages have; each page names the others.
    enum ControlId : int {
        kSave = 1,
        kCancel = 2,
        kApply = 1071,      // 修改
        kListGroup = 1083,  // the list's group box
        kInfoGroup = 1084,  // 信息
        kEditor = 1120,     // the text box and the format panel side by side
        kFormat = 1121,     // the format panel
    };

    void ShownFromTree() override;
    bool CanLeave() override;
    void reject() override;
    bool SettleInput() override { return SettleEditor(); }
    bool SaveChanges() override;
    void DiscardChanges() override { ShownFromTree(); }
    QString PageTitle() const override { return m_strTitle; }

    // The buttons (also called by tests).
    void OnAdd();
    void OnRename();
    void OnDelete();
    void OnApply();  // 修改
    void OnSave();   // 保存
    // Shows the selected record (an empty editor when none is selected). When
    // that is another record than the one shown and the editor holds text not
    // applied with 修改, the user is asked first; "stay" selects the shown
    // record again. The same record again keeps its text as typed.
    void ShowSelected();

    QTreeWidget* List() const { return m_list; }
    QTextEdit* TextBox() const { return m_text; }
    int ShownRow() const { return m_nShownRow; }

protected:
    // The ids and texts that differ between the two pages.
    struct Layout {
        QString title;  // the page's name in the navigation tree
        QString group;  // the list's group box (kListGroup)
        int listId, addId, renameId, deleteId, textId;
        int textHeight;
        QString format;  // the format panel's text
    };
    // Creates the list, its buttons and the text box; the page then adds its
    // option controls and calls InitPage.
    CRecordPage(AppContext& services, QWidget* parent, const Layout& layout);
    // Adds 修改, 保存 and 取消, connects, records the layout, fills the list
    // and shows its first record.
    void InitPage();
    // Runs `page` as a modal dialog over `owner` until 取消 or Esc.
    static int RunModal(CRecordPage& page, QWidget* owner);

    // The working copy (CStorePage).
    virtual void TakeRecords() = 0;  // a fresh copy of the store
    virtual bool SaveRecords() = 0;  // the copy to the store; false: failed, shown
    virtual std::string StorePath() const = 0;
    virtual std::string RecordName(int index) const = 0;
    virtual int RecordCount() const = 0;
    virtual bool AddRecord() = 0;
    virtual bool RenameRecord() = 0;
    // Removes the selected record, asking first when strategies use it.
    virtual bool DeleteRecord() = 0;
    // The editor (the page): sets the option controls from record `index`
    // and returns its text; the option controls as numbers; parses `text` and
    // the options into record `index` (false after saying why).
    virtual std::string ShowRecordOptions(int index) = 0;
    virtual std::vector<int> Options() const = 0;
    virtual bool ParseInto(const std::string& text, int index) = 0;
    // Gives the new record `index` the page's starting content.
    virtual void StartRecord(int index) = 0;

    bool eventFilter(QObject* watched, QEvent* event) override;

    AppContext& m_services;
    QTreeWidget* m_list;
    QTextEdit* m_text;

private:
    void FillList();
    // Shows record `index` of the working copy (-1: an empty editor).
    void ShowRecord(int index);
    bool ApplyTo(int index);
    bool EditorChanged() const;
    // Settles unapplied text (apply, discard or stay); false: stay.
    bool SettleEditor();
    // Settles a working copy that differs from the store (save, discard or
    // stay); false: stay.
    bool SettleUnsaved();
    QString StoreFile() const;
    void RememberEditor(int index);

    const QString m_strTitle;
    int m_nShownRow = -1;
    int m_nShownRecord = -1;  // working-copy index of the record in the editor
    // The editor as shown or last applied.
    std::string m_strShownText;
    std::vector<int> m_shownOptions;
};

// A record page over `Store`, whose records are `Record`s with a `Name`.
template <typename Store, typename Record>
class CStorePage : public CRecordPage {
protected:
    struct Naming {
        QString renameCaption;
        bool quietRenameWithoutSelection;  // rename without a row says nothing
        bool stake;                        // which strategies' field names it
    };
    CStorePage(AppContext& services, QWidget* parent, const Layout& layout, Store& store,
               Naming naming)
        : CRecordPage(services, parent, layout), m_store(store), m_naming(std::move(naming)) {}

    void TakeRecords() override {
        // A file another program saved is read again before the user edits it.
        RefreshStore(m_store);
        m_store.GetAll(m_records);
        m_saved = m_records;
    }
    bool SaveRecords() override {
        if (!SaveStoreList(m_services, m_store, m_records)) return false;
        m_saved = m_records;
        return true;
    }
    std::string StorePath() const override { return m_store.Path(); }
    bool HasUnsavedChanges() const override { return m_records != m_saved; }
    std::vector<std::string> UnsavedNames() const override {
        return ChangedNames(m_saved, m_records, &Record::Name);
    }
    std::string RecordName(int index) const override { return m_records.at(index).Name; }
    int RecordCount() const override { return static_cast<int>(m_records.size()); }
    bool AddRecord() override {
        if (!AddNamedRecord(this, m_list, m_records, &Record::Name)) return false;
        StartRecord(RecordCount() - 1);
        return true;
    }
    bool RenameRecord() override {
        return RenameNamedRecord(this, m_list, m_records, &Record::Name, m_naming.renameCaption,
                                 m_naming.quietRenameWithoutSelection);
    }
    bool DeleteRecord() override {
        QTreeWidgetItem* row = SelectedRow(m_list);
        if (row && !ConfirmDeleteRule(m_services, m_records.at(RowData(row)).Name, m_naming.stake))
            return false;
        return DeleteNamedRecord(m_list, m_records);
    }

    Store& m_store;
    const Naming m_naming;
    std::vector<Record> m_records;
    std::vector<Record> m_saved;  // the working copy as the store last had it
};

}  // namespace vardane
