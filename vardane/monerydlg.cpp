#include "monerydlg.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPushButton>
#include <QTextEdit>
#include <QTreeWidget>

#include "config/monerymanager.h"
#include "config/ruletext.h"
#include "configchanged.h"
#include "editorquestions.h"
#include "edittext.h"
#include "listutil.h"
#include "namelist.h"
#include "storemessages.h"
#include "util/message.h"

namespace vardane {

CMoneryDlg::CMoneryDlg(AppServices& services, QWidget* parent)
    : CDialogResize(parent), m_services(services) {
    setObjectName(QStringLiteral("CMoneryDlg"));
    resize(560, 190);
    AddControl(1083, new QGroupBox(QStringLiteral("注码规则"), this), 4, 2, 160, 186);
    m_list = AddControl(1078, MakeNameList(new QTreeWidget(this), true), 12, 20, 144, 128);
    auto* add = AddControl(1079, new QPushButton(QStringLiteral("增加"), this), 12, 154, 46, 26);
    auto* rename = AddControl(1080, new QPushButton(QStringLiteral("编辑"), this), 60, 154, 46, 26);
    auto* del = AddControl(1081, new QPushButton(QStringLiteral("删除"), this), 108, 154, 46, 26);
    AddControl(1084, new QGroupBox(QStringLiteral("信息"), this), 170, 2, 386, 186);
    m_text = AddControl(1082, new QTextEdit(this), 178, 20, 370, 128);
    m_text->setAcceptRichText(false);
    m_text->setTabChangesFocus(true);
    m_layer = AddControl(1093, new QCheckBox(QStringLiteral("分层注码"), this), 178, 154, 90, 26);
    auto* apply = AddControl(1071, new QPushButton(QStringLiteral("修改"), this), 380, 154, 52, 26);
    auto* save = AddControl(1, new QPushButton(QStringLiteral("保存"), this), 436, 154, 52, 26);
    auto* cancel = AddControl(2, new QPushButton(QStringLiteral("取消"), this), 492, 154, 52, 26);
    // No default button: Enter (after 修改, in the list) never writes the store.
    for (QPushButton* b : {add, rename, del, apply, save, cancel}) b->setAutoDefault(false);

    connect(add, &QPushButton::clicked, this, &CMoneryDlg::OnAdd);
    connect(rename, &QPushButton::clicked, this, &CMoneryDlg::OnRename);
    connect(del, &QPushButton::clicked, this, &CMoneryDlg::OnDelete);
    connect(apply, &QPushButton::clicked, this, &CMoneryDlg::OnApply);
    connect(save, &QPushButton::clicked, this, &CMoneryDlg::OnSave);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_layer, &QCheckBox::clicked, this, &CMoneryDlg::OnLayerClick);
    m_list->installEventFilter(this);
    m_list->viewport()->installEventFilter(this);

    InitResize(false, true);
    m_list->setColumnWidth(0, m_list->viewport()->width() - 5);
    FillList();
    if (m_list->topLevelItemCount() > 0) SelectRow(m_list, m_list->topLevelItem(0));
    ShowSelected();
    AutoSizeColumns(m_list);
    setWindowTitle(HeaderText(m_layer->isChecked()));
}

int CMoneryDlg::DoModal(AppServices& services, QWidget* owner) {
    CMoneryDlg page(services, nullptr);
    page.setParent(owner, Qt::Dialog);
    page.setMinimumSize(page.size());
    page.setSizeGripEnabled(true);
    return page.exec();
}

QString CMoneryDlg::HeaderText(bool layer) {
    return layer ? QStringLiteral("注码规则(序号=金额=赢跳到序号=输跳到序号=分层赢次数=分层输次数)")
                 : QStringLiteral("注码规则(序号=金额=赢跳到序号=输跳到序号)");
}

std::vector<ResizeMapEntry> CMoneryDlg::GetResizeMap() const {
    return {{1071, RESIZE_MOVE_X | RESIZE_MOVE_Y},
            {2, RESIZE_MOVE_X | RESIZE_MOVE_Y},
            {1, RESIZE_MOVE_X | RESIZE_MOVE_Y},
            {1078, RESIZE_SIZE_Y},
            {1079, RESIZE_MOVE_Y},
            {1080, RESIZE_MOVE_Y},
            {1081, RESIZE_MOVE_Y},
            {1093, RESIZE_MOVE_Y},
            {1082, RESIZE_SIZE_X | RESIZE_SIZE_Y},
            {1083, RESIZE_SIZE_Y},
            {1084, RESIZE_SIZE_X | RESIZE_SIZE_Y},
            {-1, 0}};
}

void CMoneryDlg::FillList() {
    m_list->clear();
    RefreshStore(*m_services.moneys);
    m_services.moneys->GetAll(m_arrMonerys);
    for (size_t i = 0; i < m_arrMonerys.size(); ++i)
        InsertNameRow(m_list, m_arrMonerys[i].Name, static_cast<int>(i));
}

void CMoneryDlg::ShownFromTree() {
    FillList();
    SelectRow(m_list, nullptr);
    m_nShownRecord = -1;
    AutoSizeColumns(m_list);
}

bool CMoneryDlg::CanLeave() {
    return SettleEditor();
}

void CMoneryDlg::reject() {
    if (SettleEditor()) CDialogResize::reject();
}

void CMoneryDlg::ReadControls() {
    m_strText = FromTextBox(m_text);
    m_bLayer = m_layer->isChecked();
}

void CMoneryDlg::WriteControls() {
    ToTextBox(m_text, m_strText);
    m_layer->setChecked(m_bLayer);
}

bool CMoneryDlg::EditorChanged() {
    ReadControls();
    return m_strText != m_strShownText || m_bLayer != m_bShownLayer;
}

bool CMoneryDlg::SettleEditor() {
    if (m_nShownRecord < 0 || m_nShownRecord >= static_cast<int>(m_arrMonerys.size()) ||
        !EditorChanged())
        return true;
    switch (AskUnapplied(m_services, m_arrMonerys[m_nShownRecord].Name)) {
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

void CMoneryDlg::ShowSelected() {
    QTreeWidgetItem* row = SelectedRow(m_list);
    const int index = row ? RowData(row) : -1;
    if (index == m_nShownRecord && index >= 0 && EditorChanged()) {
        m_nShownRow = m_list->indexOfTopLevelItem(row);
        return;
    }
    if (index != m_nShownRecord && !SettleEditor()) {
        SelectRow(m_list, RowWithData(m_list, m_nShownRecord));
        return;
    }
    ShowRecord(index);
}

void CMoneryDlg::ShowRecord(int index) {
    ReadControls();
    QTreeWidgetItem* row = index >= 0 ? RowWithData(m_list, index) : nullptr;
    if (!row) {
        m_strText.clear();
        m_nShownRow = -1;
        m_nShownRecord = -1;
    } else {
        const CMonery& monery = m_arrMonerys.at(index);
        m_bLayer = monery.Layer != 0;
        m_strText = MoneryToText(monery);
        m_nShownRow = m_list->indexOfTopLevelItem(row);
        m_nShownRecord = index;
    }
    WriteControls();
    ReadControls();
    m_strShownText = m_strText;
    m_bShownLayer = m_bLayer;
    update();
    AutoSizeColumns(m_list);
}

void CMoneryDlg::OnLayerClick() {
    ReadControls();
    setWindowTitle(HeaderText(m_bLayer));
    WriteControls();
}

void CMoneryDlg::OnAdd() {
    if (AddNamedRecord(this, m_list, m_arrMonerys, &CMonery::Name)) ShowSelected();
}

void CMoneryDlg::OnRename() {
    // The stake page says nothing when no row is selected.
    if (RenameNamedRecord(this, m_list, m_arrMonerys, &CMonery::Name, QStringLiteral("编辑注码"),
                          true))
        ShowSelected();
}

void CMoneryDlg::OnDelete() {
    QTreeWidgetItem* row = SelectedRow(m_list);
    const int index = row ? RowData(row) : -1;
    if (row && !ConfirmDeleteRule(m_services, m_arrMonerys.at(index).Name, true)) return;
    if (!DeleteNamedRecord(m_list, m_arrMonerys)) return;
    if (m_nShownRecord == index)
        m_nShownRecord = -1;
    else if (m_nShownRecord > index)
        --m_nShownRecord;
    m_nShownRow = -1;
    ShowSelected();
}

void CMoneryDlg::OnApply() {
    QTreeWidgetItem* row = SelectedRow(m_list);
    if (!row) {
        ShowMessage(kNoRuleSelected);
        return;
    }
    ApplyTo(RowData(row));
}

bool CMoneryDlg::ApplyTo(int index) {
    ReadControls();
    CMonery& selected = m_arrMonerys.at(index);
    CMonery monery;
    if (!ParseMoneryText(m_strText, m_bLayer, monery)) return false;
    // A field that is not a number counts as 0: the user sees which first.
    if (!ConfirmStakeZeros(m_services, m_strText, m_bLayer, m_text)) return false;
    monery.Name = selected.Name;
    selected = std::move(monery);
    m_nShownRecord = index;
    m_strShownText = m_strText;
    m_bShownLayer = m_bLayer;
    return true;
}

void CMoneryDlg::OnSave() {
    if (!SettleEditor()) return;
    SaveStoreList(m_services, *m_services.moneys, m_arrMonerys);
    PostConfigChanged(m_services);
}

bool CMoneryDlg::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_list && event->type() == QEvent::KeyPress) {
        if (HandleListKey(m_list, static_cast<QKeyEvent*>(event))) {
            ShowSelected();
            return true;
        }
    } else if (watched == m_list->viewport() && event->type() == QEvent::MouseButtonRelease) {
        ShowSelected();
    }
    return CDialogResize::eventFilter(watched, event);
}

}  // namespace vardane
