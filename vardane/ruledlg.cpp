#include "ruledlg.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QTextEdit>
#include <QTreeWidget>

#include "config/rulemanager.h"
#include "config/ruletext.h"
#include "configchanged.h"
#include "editorquestions.h"
#include "edittext.h"
#include "listutil.h"
#include "namelist.h"
#include "storemessages.h"
#include "util/message.h"

namespace vardane {

CRuleDlg::CRuleDlg(AppServices& services, QWidget* parent)
    : CDialogResize(parent), m_services(services) {
    setObjectName(QStringLiteral("CRuleDlg"));
    resize(560, 190);
    AddControl(1083, new QGroupBox(QStringLiteral("路单规则"), this), 4, 2, 160, 186);
    m_list = AddControl(1074, MakeNameList(new QTreeWidget(this), true), 12, 20, 144, 128);
    auto* add = AddControl(1075, new QPushButton(QStringLiteral("增加"), this), 12, 154, 46, 26);
    auto* rename = AddControl(1076, new QPushButton(QStringLiteral("编辑"), this), 60, 154, 46, 26);
    auto* del = AddControl(1077, new QPushButton(QStringLiteral("删除"), this), 108, 154, 46, 26);
    AddControl(1084, new QGroupBox(QStringLiteral("信息"), this), 170, 2, 386, 186);
    m_text = AddControl(1031, new QTextEdit(this), 178, 20, 370, 100);
    m_text->setAcceptRichText(false);
    m_text->setTabChangesFocus(true);
    m_backUp = new QButtonGroup(this);
    m_backUp->addButton(
        AddControl(1089, new QRadioButton(QStringLiteral("不回揽"), this), 178, 126, 70, 22), 0);
    m_backUp->addButton(
        AddControl(1090, new QRadioButton(QStringLiteral("中回揽"), this), 250, 126, 70, 22), 1);
    m_backUp->addButton(
        AddControl(1091, new QRadioButton(QStringLiteral("错回揽"), this), 322, 126, 70, 22), 2);
    m_ignoreHe =
        AddControl(1102, new QCheckBox(QStringLiteral("遇和不计"), this), 400, 126, 90, 22);
    auto* apply = AddControl(1071, new QPushButton(QStringLiteral("修改"), this), 380, 154, 52, 26);
    auto* save = AddControl(1, new QPushButton(QStringLiteral("保存"), this), 436, 154, 52, 26);
    auto* cancel = AddControl(2, new QPushButton(QStringLiteral("取消"), this), 492, 154, 52, 26);
    // No default button: Enter (after 修改, in the list) never writes the store.
    for (QPushButton* b : {add, rename, del, apply, save, cancel}) b->setAutoDefault(false);

    connect(add, &QPushButton::clicked, this, &CRuleDlg::OnAdd);
    connect(rename, &QPushButton::clicked, this, &CRuleDlg::OnRename);
    connect(del, &QPushButton::clicked, this, &CRuleDlg::OnDelete);
    connect(apply, &QPushButton::clicked, this, &CRuleDlg::OnApply);
    connect(save, &QPushButton::clicked, this, &CRuleDlg::OnSave);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    m_list->installEventFilter(this);
    m_list->viewport()->installEventFilter(this);

    InitResize(false, true);
    m_list->setColumnWidth(0, m_list->viewport()->width() - 5);
    FillList();
    if (m_list->topLevelItemCount() > 0) SelectRow(m_list, m_list->topLevelItem(0));
    ShowSelected();
    AutoSizeColumns(m_list);
}

int CRuleDlg::DoModal(AppServices& services, QWidget* owner) {
    CRuleDlg page(services, nullptr);
    page.setParent(owner, Qt::Dialog);
    page.setWindowTitle(QStringLiteral("投注公式"));
    page.setMinimumSize(page.size());
    page.setSizeGripEnabled(true);
    return page.exec();
}

std::vector<ResizeMapEntry> CRuleDlg::GetResizeMap() const {
    return {{1071, RESIZE_MOVE_Y},
            {1089, RESIZE_SIZE_Y},
            {2, RESIZE_MOVE_X | RESIZE_MOVE_Y},
            {1, RESIZE_MOVE_X | RESIZE_MOVE_Y},
            {1074, RESIZE_SIZE_Y},
            {1075, RESIZE_MOVE_Y},
            {1076, RESIZE_MOVE_Y},
            {1077, RESIZE_MOVE_Y},
            {1083, RESIZE_SIZE_Y},
            {1084, RESIZE_SIZE_X | RESIZE_SIZE_Y},
            {1031, RESIZE_SIZE_X | RESIZE_SIZE_Y},
            {1089, RESIZE_MOVE_Y},
            {1090, RESIZE_MOVE_Y},
            {1091, RESIZE_MOVE_Y},
            {1102, RESIZE_MOVE_Y},
            {1071, RESIZE_MOVE_X | RESIZE_MOVE_Y},
            {-1, 0}};
}

void CRuleDlg::FillList() {
    m_list->clear();
    // A file another program saved is read again before the user edits it.
    RefreshStore(*m_services.rules);
    m_services.rules->GetAll(m_arrRules);
    for (size_t i = 0; i < m_arrRules.size(); ++i)
        InsertNameRow(m_list, m_arrRules[i].Name, static_cast<int>(i));
}

void CRuleDlg::ShownFromTree() {
    FillList();
    SelectRow(m_list, nullptr);
    // The editor keeps what it shows, now tied to no rule of the new copy.
    m_nShownRecord = -1;
}

bool CRuleDlg::CanLeave() {
    return SettleEditor();
}

void CRuleDlg::reject() {
    if (SettleEditor()) CDialogResize::reject();
}

void CRuleDlg::ReadControls() {
    m_strText = FromTextBox(m_text);
    m_nBackUp = std::max(0, m_backUp->checkedId());
    m_bIgnoreHe = m_ignoreHe->isChecked();
}

void CRuleDlg::WriteControls() {
    ToTextBox(m_text, m_strText);
    // A value outside the group (a hand-edited file) checks no button.
    if (QAbstractButton* b = m_backUp->button(m_nBackUp)) {
        b->setChecked(true);
    } else {
        m_backUp->setExclusive(false);
        for (QAbstractButton* button : m_backUp->buttons()) button->setChecked(false);
        m_backUp->setExclusive(true);
    }
    m_ignoreHe->setChecked(m_bIgnoreHe);
}

bool CRuleDlg::EditorChanged() {
    ReadControls();
    return m_strText != m_strShownText || m_nBackUp != m_nShownBackUp ||
           m_bIgnoreHe != m_bShownIgnoreHe;
}

bool CRuleDlg::SettleEditor() {
    if (m_nShownRecord < 0 || m_nShownRecord >= static_cast<int>(m_arrRules.size()) ||
        !EditorChanged())
        return true;
    switch (AskUnapplied(m_services, m_arrRules[m_nShownRecord].Name)) {
        case UnappliedChoice::Apply:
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

void CRuleDlg::ShowSelected() {
    QTreeWidgetItem* row = SelectedRow(m_list);
    const int index = row ? RowData(row) : -1;
    if (index == m_nShownRecord && index >= 0 && EditorChanged()) {
        // The same rule again (a click on its row, a rename): its text as typed stays.
        m_nShownRow = m_list->indexOfTopLevelItem(row);
        return;
    }
    if (index != m_nShownRecord && !SettleEditor()) {
        SelectRow(m_list, RowWithData(m_list, m_nShownRecord));
        return;
    }
    ShowRecord(index);
}

void CRuleDlg::ShowRecord(int index) {
    ReadControls();
    QTreeWidgetItem* row = index >= 0 ? RowWithData(m_list, index) : nullptr;
    if (!row) {
        m_strText.clear();
        m_nShownRow = -1;
        m_nShownRecord = -1;
    } else {
        const CRule& rule = m_arrRules.at(index);
        m_nBackUp = rule.BackUp;
        m_bIgnoreHe = rule.IgnoreHe != 0;
        m_strText = RuleToText(rule);
        m_nShownRow = m_list->indexOfTopLevelItem(row);
        m_nShownRecord = index;
    }
    WriteControls();
    ReadControls();
    m_strShownText = m_strText;
    m_nShownBackUp = m_nBackUp;
    m_bShownIgnoreHe = m_bIgnoreHe;
    update();
    AutoSizeColumns(m_list);
}

void CRuleDlg::OnAdd() {
    if (AddNamedRecord(this, m_list, m_arrRules, &CRule::Name)) ShowSelected();
}

void CRuleDlg::OnRename() {
    if (RenameNamedRecord(this, m_list, m_arrRules, &CRule::Name, QStringLiteral("编辑")))
        ShowSelected();
}

void CRuleDlg::OnDelete() {
    QTreeWidgetItem* row = SelectedRow(m_list);
    const int index = row ? RowData(row) : -1;
    if (row && !ConfirmDeleteRule(m_services, m_arrRules.at(index).Name, false)) return;
    if (!DeleteNamedRecord(m_list, m_arrRules)) return;
    // The deleted rule's text goes with it; another shown rule moves down.
    if (m_nShownRecord == index)
        m_nShownRecord = -1;
    else if (m_nShownRecord > index)
        --m_nShownRecord;
    m_nShownRow = -1;
    ShowSelected();
}

void CRuleDlg::OnApply() {
    QTreeWidgetItem* row = SelectedRow(m_list);
    if (!row) {
        ShowMessage(kNoRuleSelected);
        return;
    }
    ApplyTo(RowData(row));
}

bool CRuleDlg::ApplyTo(int index) {
    ReadControls();
    CRule& selected = m_arrRules.at(index);
    CRule rule;
    if (!ParseRuleText(m_strText, rule)) return false;
    rule.IgnoreHe = m_bIgnoreHe ? 1 : 0;
    rule.BackUp = m_nBackUp;
    rule.Name = selected.Name;
    selected = std::move(rule);
    // The editor now holds what the rule says.
    m_nShownRecord = index;
    m_strShownText = m_strText;
    m_nShownBackUp = m_nBackUp;
    m_bShownIgnoreHe = m_bIgnoreHe;
    return true;
}

void CRuleDlg::OnSave() {
    if (!SettleEditor()) return;
    SaveStoreList(m_services, *m_services.rules, m_arrRules);
    PostConfigChanged(m_services);
}

bool CRuleDlg::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_list && event->type() == QEvent::KeyPress) {
        if (HandleListKey(m_list, static_cast<QKeyEvent*>(event))) {
            ShowSelected();
            return true;
        }
    } else if (watched == m_list->viewport() && event->type() == QEvent::MouseButtonRelease) {
        // After the list has updated its selection for the click.
        ShowSelected();
    }
    return CDialogResize::eventFilter(watched, event);
}

}  // namespace vardane
