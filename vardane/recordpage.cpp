/*
 * Runs the editing cycle of a list-and-text page: the list picks a record of a working copy, the
 * editor shows it as text, and applying parses the text back into that copy. SaveChanges() then
 * hands the copy to the store. m_nShownRecord and the remembered text and options tell which
 * record the editor holds and whether it was edited; choosing another record, saving or leaving
 * first passes SettleEditor(). A derived class must call InitPage() once its own controls exist.
 */
#include "recordpage.h"

#include <QGroupBox>
#include <QKeyEvent>
#include <QFileInfo>
#include <QPushButton>
#include <QSplitter>
#include <QTextBrowser>
#include <QTextEdit>
#include <QTreeWidget>

#include "appmessages.h"
#include "configchanged.h"
#include "editorformats.h"
#include "edittext.h"
#include "listutil.h"

namespace vardane {

// Builds only the controls; loading records is left to InitPage(), because virtual calls made here
// would not reach the derived class.
CRecordPage::CRecordPage(AppContext& services, QWidget* parent, const Layout& layout)
    : CDialogResize(parent), m_services(services), m_strTitle(layout.title) {
    resize(560, 190);
    AddControl(kListGroup, new QGroupBox(layout.group, this), 4, 2, 160, 186);
    m_list = AddControl(layout.listId, MakeNameList(new QTreeWidget(this), true), 12, 20, 144, 128);
    auto* add =
        AddControl(layout.addId, new QPushButton(QStringLiteral("增加"), this), 12, 154, 46, 26);
    auto* rename =
        AddControl(layout.renameId, new QPushButton(QStringLiteral("编辑"), this), 60, 154, 46, 26);
    auto* del = AddControl(layout.deleteId, new QPushButton(QStringLiteral("删除"), this), 108, 154,
                           46, 26);
    AddControl(kInfoGroup, new QGroupBox(QStringLiteral("信息"), this), 170, 2, 386, 186);
    m_text = new QTextEdit(this);
    RegisterControl(layout.textId, m_text);
    QTextBrowser* format = MakeFormatPanel(layout.format, this);
    RegisterControl(kFormat, format);
    QSplitter* editor =
        AddControl(kEditor, MakeEditorSplitter(m_text, format, this), 178, 20, 370,
                   layout.textHeight);
    editor->setSizes({210, 160});
    m_text->setAcceptRichText(false);
    m_text->setTabChangesFocus(true);
    for (QPushButton* b : {add, rename, del}) b->setAutoDefault(false);
    connect(add, &QPushButton::clicked, this, &CRecordPage::OnAdd);
    connect(rename, &QPushButton::clicked, this, &CRecordPage::OnRename);
    connect(del, &QPushButton::clicked, this, &CRecordPage::OnDelete);
}

void CRecordPage::InitPage() {
    auto* apply =
        AddControl(kApply, new QPushButton(QStringLiteral("修改"), this), 380, 154, 52, 26);
    auto* save = AddControl(kSave, new QPushButton(QStringLiteral("保存"), this), 436, 154, 52, 26);
    auto* cancel =
        AddControl(kCancel, new QPushButton(QStringLiteral("取消"), this), 492, 154, 52, 26);
    // No default button: Enter (after 修改, in the list) never writes the store.
    for (QPushButton* b : {apply, save, cancel}) b->setAutoDefault(false);
    connect(apply, &QPushButton::clicked, this, &CRecordPage::OnApply);
    connect(save, &QPushButton::clicked, this, &CRecordPage::OnSave);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    m_list->installEventFilter(this);
    // An item view gets its mouse events on the viewport and its keys on the list itself, so both
    // are filtered.
    m_list->viewport()->installEventFilter(this);

    InitResize(false, true);
    m_list->setColumnWidth(0, m_list->viewport()->width() - 5);
    FillList();
    if (m_list->topLevelItemCount() > 0) SelectRow(m_list, m_list->topLevelItem(0));
    // With no records nothing is selected, and this shows an empty text.
    ShowSelected();
    AutoSizeColumns(m_list);
}

int CRecordPage::RunModal(CRecordPage& page, QWidget* owner) {
    // Qt::Dialog keeps the page a window of its own although it now has a parent.
    page.setParent(owner, Qt::Dialog);
    page.setMinimumSize(page.size());
    page.setSizeGripEnabled(true);
    return page.exec();
}

void CRecordPage::FillList() {
    m_list->clear();
    // Must come before the loop, which reads the count and names of the fresh copy. Each row
    // stores its record's index, which stays right when the list sorts by name.
    TakeRecords();
    for (int i = 0; i < RecordCount(); ++i) InsertNameRow(m_list, RecordName(i), i);
}

void CRecordPage::ShownFromTree() {
    FillList();
    SelectRow(m_list, nullptr);
    // The editor keeps what it shows, now tied to no record of the new copy.
    m_nShownRecord = -1;
    AutoSizeColumns(m_list);
}

bool CRecordPage::CanLeave() {
    // The editor is settled first, because applying its text changes the working copy that the
    // second step then deals with.
    return SettleEditor() && SettleUnsaved();
}

void CRecordPage::reject() {
    if (SettleEditor() && SettleUnsaved()) CDialogResize::reject();
}

QString CRecordPage::StoreFile() const {
    return QFileInfo(QString::fromStdString(StorePath())).fileName();
}

bool CRecordPage::SettleUnsaved() {
    return SettleUnsavedPage(m_services, *this, StoreFile().toStdString());
}

void CRecordPage::RememberEditor(int index) {
    m_nShownRecord = index;
    // Read back from the box instead of taken from the text put in, so a conversion made by the
    // box does not look like an edit.
    m_strShownText = FromTextBox(m_text);
    m_shownOptions = Options();
}

bool CRecordPage::EditorChanged() const {
    return FromTextBox(m_text) != m_strShownText || Options() != m_shownOptions;
}

bool CRecordPage::SettleEditor() {
    // There is nothing to settle when no record is tied to the editor, as after ShownFromTree(),
    // or when text and options are untouched.
    if (m_nShownRecord < 0 || m_nShownRecord >= RecordCount() || !EditorChanged()) return true;
    switch (AskUnapplied(m_services, RecordName(m_nShownRecord))) {
        case UnappliedChoice::Apply:
            // Text that does not parse gives false here, which keeps the user on this record.
            return ApplyTo(m_nShownRecord);
        case UnappliedChoice::Discard:
            ShowRecord(m_nShownRecord);
            return true;
        case UnappliedChoice::Stay:
            break;
    }
    m_text->setFocus();
    return false;
}

void CRecordPage::ShowSelected() {
    QTreeWidgetItem* row = SelectedRow(m_list);
    const int index = row ? RowData(row) : -1;
    // The same record with unapplied edits: they are kept, and only the row number is updated,
    // since a rename can move the row.
    if (index == m_nShownRecord && index >= 0 && EditorChanged()) {
        m_nShownRow = m_list->indexOfTopLevelItem(row);
        return;
    }
    if (index != m_nShownRecord && !SettleEditor()) {
        // The user stayed or the text was refused, so the selection returns to the record still in
        // the editor.
        SelectRow(m_list, RowWithData(m_list, m_nShownRecord));
        return;
    }
    ShowRecord(index);
}

void CRecordPage::ShowRecord(int index) {
    QTreeWidgetItem* row = index >= 0 ? RowWithData(m_list, index) : nullptr;
    if (!row) {
        // No record: an empty text, the options as they were.
        ToTextBox(m_text, std::string());
        m_nShownRow = -1;
        index = -1;
    } else {
        ToTextBox(m_text, ShowRecordOptions(index));
        m_nShownRow = m_list->indexOfTopLevelItem(row);
    }
    // Must follow the text and the options, as both become the baseline for EditorChanged().
    RememberEditor(index);
    update();
    AutoSizeColumns(m_list);
}

void CRecordPage::OnAdd() {
    if (AddRecord()) ShowSelected();
}

void CRecordPage::OnRename() {
    if (RenameRecord()) ShowSelected();
}

void CRecordPage::OnDelete() {
    QTreeWidgetItem* row = SelectedRow(m_list);
    // Read before the delete destroys the row. With record 4 shown and record 2 deleted,
    // m_nShownRecord becomes 3; if record 4 itself is deleted it becomes -1, and ShowSelected()
    // does not ask about its edits.
    const int index = row ? RowData(row) : -1;
    if (!DeleteRecord()) return;
    // The deleted record's text goes with it; another shown record moves down.
    if (m_nShownRecord == index)
        m_nShownRecord = -1;
    else if (m_nShownRecord > index)
        --m_nShownRecord;
    m_nShownRow = -1;
    ShowSelected();
}

void CRecordPage::OnApply() {
    QTreeWidgetItem* row = SelectedRow(m_list);
    if (!row) {
        ShowMessage(kNoRuleSelected);
        return;
    }
    ApplyTo(RowData(row));
}

bool CRecordPage::ApplyTo(int index) {
    // A refusal leaves the baseline alone, so the edits still count as unapplied.
    if (!ParseInto(FromTextBox(m_text), index)) return false;
    // The editor now holds what the record says.
    RememberEditor(index);
    emit StatusText(QStringLiteral("已修改%1“%2”，尚未保存：按“保存”写入 %3")
                        .arg(m_strTitle, QString::fromStdString(RecordName(index)), StoreFile()));
    return true;
}

void CRecordPage::OnSave() {
    // Edits still in the editor are not in the working copy yet, so they are applied or discarded
    // before it is saved.
    if (!SettleEditor()) return;
    SaveChanges();
}

bool CRecordPage::SaveChanges() {
    // Collected before the save, while the working copy still differs from the stored records.
    const std::vector<std::string> changed = UnsavedNames();
    if (!SaveRecords()) return false;
    // Reached only after a successful save, so a failed one announces no change.
    PostConfigChanged(m_services);
    emit StatusText(SavedText(m_strTitle, StorePath(), changed));
    return true;
}

bool CRecordPage::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_list && event->type() == QEvent::KeyPress) {
        if (HandleListKey(m_list, static_cast<QKeyEvent*>(event))) {
            ShowSelected();
            // Consumes the key, so the list does not move the selection a second time.
            return true;
        }
    } else if (watched == m_list->viewport() && event->type() == QEvent::MouseButtonRelease) {
        // After the list has updated its selection for the click.
        ShowSelected();
    }
    return CDialogResize::eventFilter(watched, event);
}

}  // namespace vardane
