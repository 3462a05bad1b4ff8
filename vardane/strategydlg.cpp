/*
 * Edits the strategies and their steps in a working copy, m_arrStrategys, beside m_saved, the
 * state last read or saved. Rows of both lists carry an index into the vectors, so handlers go
 * from the selected row through its index to the record. Selecting a strategy runs ShowSteps(),
 * which rebuilds the step rows and notes in m_nShownIndex whose they are; editing or deleting a
 * step first checks that with StepShown(). SaveChanges() hands the working copy to the store, and
 * leaving with 取消 goes through CanLeave(). Publish() sends a strategy as text to the service.
 */
#include "strategydlg.h"

#include <QContextMenuEvent>
#include <QFileInfo>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QPushButton>
#include <QSplitter>
#include <QTextBrowser>
#include <QTreeWidget>
#include <algorithm>

#include "appmessages.h"
#include "config/monerymanager.h"
#include "config/rulemanager.h"
#include "config/strategymanager.h"
#include "configchanged.h"
#include "editorformats.h"
#include "editorquestions.h"
#include "listutil.h"
#include "namelist.h"
#include "service/servicecommands.h"
#include "sharedescdlg.h"
#include "storemessages.h"
#include "strategyadddlg.h"

namespace vardane {

CStrategyDlg::CStrategyDlg(AppContext& services, QWidget* parent)
    : CDialogResize(parent), m_services(services) {
    setObjectName(QStringLiteral("CStrategyDlg"));
    resize(560, 190);
    AddControl(kListGroup, new QGroupBox(QStringLiteral("策略"), this), 4, 2, 160, 186);
    m_list = AddControl(kList, MakeNameList(new QTreeWidget(this), false), 12, 20, 144, 128);
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    auto* add = AddControl(kAdd, new QPushButton(QStringLiteral("增加"), this), 12, 154, 46, 26);
    auto* rename =
        AddControl(kRename, new QPushButton(QStringLiteral("编辑"), this), 60, 154, 46, 26);
    auto* del =
        AddControl(kDelete, new QPushButton(QStringLiteral("删除"), this), 108, 154, 46, 26);
    AddControl(kInfoGroup, new QGroupBox(QStringLiteral("信息"), this), 170, 2, 386, 186);
    m_steps = MakeReportList(new QTreeWidget(this));
    RegisterControl(kSteps, m_steps);
    QTextBrowser* format = MakeFormatPanel(StrategyFormatHtml(), this);
    RegisterControl(kFormat, format);
    AddControl(kEditor, MakeEditorSplitter(m_steps, format, this), 178, 20, 370, 128)
        ->setSizes({210, 160});
    m_steps->setHeaderLabels({QStringLiteral("序号"), QStringLiteral("路单"),
                              QStringLiteral("注码"), QStringLiteral("赢"),
                              QStringLiteral("赢跳转序号"), QStringLiteral("输"),
                              QStringLiteral("输跳转序号")});
    const int widths[] = {100, 100, 10, 10, 10, 10, 10};
    for (int c = 0; c < 7; ++c) m_steps->setColumnWidth(c, widths[c]);
    auto* addStep =
        AddControl(kStepAdd, new QPushButton(QStringLiteral("增加"), this), 268, 154, 44, 26);
    auto* editStep =
        AddControl(kStepEdit, new QPushButton(QStringLiteral("编辑"), this), 316, 154, 44, 26);
    auto* delStep =
        AddControl(kStepDelete, new QPushButton(QStringLiteral("删除"), this), 364, 154, 44, 26);
    // Publishing, also on the list's context menu, where few would look for it.
    auto* publish =
        AddControl(kShare, new QPushButton(QStringLiteral("分享"), this), 178, 154, 52, 26);
    publish->setToolTip(QStringLiteral("把选中的策略连同它的公式发布到查看分享（需先登录）"));
    publish->setAutoDefault(false);
    connect(publish, &QPushButton::clicked, this, &CStrategyDlg::OnShare);
    auto* save = AddControl(kSave, new QPushButton(QStringLiteral("保存"), this), 436, 154, 52, 26);
    auto* cancel =
        AddControl(kCancel, new QPushButton(QStringLiteral("取消"), this), 492, 154, 52, 26);
    // No default button: Enter never writes the store.
    for (QPushButton* b : {add, rename, del, addStep, editStep, delStep, save, cancel})
        b->setAutoDefault(false);

    // Menu 144, first sub-menu: one item.
    m_menu = new QMenu(this);
    QAction* share = m_menu->addAction(QStringLiteral("分享"));
    share->setData(kShareCommand);
    connect(share, &QAction::triggered, this, &CStrategyDlg::OnShare);

    connect(add, &QPushButton::clicked, this, &CStrategyDlg::OnAddStrategy);
    connect(rename, &QPushButton::clicked, this, &CStrategyDlg::OnRenameStrategy);
    connect(del, &QPushButton::clicked, this, &CStrategyDlg::OnDeleteStrategy);
    connect(addStep, &QPushButton::clicked, this, &CStrategyDlg::OnAddStep);
    connect(editStep, &QPushButton::clicked, this, &CStrategyDlg::OnEditStep);
    connect(delStep, &QPushButton::clicked, this, &CStrategyDlg::OnDeleteStep);
    connect(save, &QPushButton::clicked, this, &CStrategyDlg::OnSave);
    // reject() is virtual, so this runs the override below with its CanLeave() test.
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_steps, &QTreeWidget::itemDoubleClicked, this, [this] { OnEditStep(); });
    // Keys arrive at the list itself, mouse and context-menu events at its viewport, so
    // eventFilter() has to watch both.
    m_list->installEventFilter(this);
    m_list->viewport()->installEventFilter(this);
    // However a strategy gets selected (mouse, keys, code), its steps are shown.
    connect(m_list, &QTreeWidget::itemSelectionChanged, this, &CStrategyDlg::ShowSteps);

    InitResize(true, true);
    m_list->setColumnWidth(0, m_list->viewport()->width() - 5);
    FillStrategies();
    if (m_list->topLevelItemCount() > 0) SelectRow(m_list, m_list->topLevelItem(0));
    // Also needed when there is no strategy to select: the step list is then emptied and
    // m_nShownIndex set to -1.
    ShowSteps();
    AutoSizeColumns(m_steps);
}

std::vector<ResizeMapEntry> CStrategyDlg::GetResizeMap() const {
    // Extra width goes to the step editor and its frame: the strategy list and the buttons under
    // it have no X flag. Extra height stretches both lists, while the button rows move down.
    return {{kShare, RESIZE_MOVE_Y},
            {kStepAdd, RESIZE_MOVE_X | RESIZE_MOVE_Y},
            {kStepEdit, RESIZE_MOVE_X | RESIZE_MOVE_Y},
            {kStepDelete, RESIZE_MOVE_X | RESIZE_MOVE_Y},
            {kCancel, RESIZE_MOVE_X | RESIZE_MOVE_Y},
            {kSave, RESIZE_MOVE_X | RESIZE_MOVE_Y},
            {kEditor, RESIZE_SIZE_X | RESIZE_SIZE_Y},
            {kList, RESIZE_SIZE_Y},
            {kAdd, RESIZE_MOVE_Y},
            {kRename, RESIZE_MOVE_Y},
            {kDelete, RESIZE_MOVE_Y},
            {kListGroup, RESIZE_SIZE_Y},
            {kInfoGroup, RESIZE_SIZE_X | RESIZE_SIZE_Y},
            {-1, 0}};
}

// Replaces the working copy by the store's records, so unsaved edits are lost; the file is read
// again first if another program saved it.
void CStrategyDlg::FillStrategies() {
    m_list->clear();
    RefreshStore(m_services.ws.Strategies());
    m_services.ws.Strategies().GetAll(m_arrStrategys);
    m_saved = m_arrStrategys;
    // The index goes with the row because row position cannot stand for it: new strategies are
    // inserted at the top but appended to the vector.
    for (size_t i = 0; i < m_arrStrategys.size(); ++i)
        InsertNameRow(m_list, m_arrStrategys[i].Name, static_cast<int>(i), true);
}

void CStrategyDlg::ShownFromTree() {
    FillStrategies();
    SelectRow(m_list, nullptr);
    ShowSteps();
    // ShowSteps() returns early without a selected row and leaves m_nShownRow alone, so it is
    // reset here.
    m_nShownRow = -1;
    AutoSizeColumns(m_list);
    AutoSizeColumns(m_steps);
    update();
}

std::string CStrategyDlg::StoreFile() const {
    return QFileInfo(QString::fromStdString(m_services.ws.Strategies().Path()))
        .fileName()
        .toStdString();
}

bool CStrategyDlg::CanLeave() {
    return SettleUnsavedPage(m_services, *this, StoreFile());
}

void CStrategyDlg::reject() {
    if (CanLeave()) CDialogResize::reject();
}

// Compares with m_saved, which moves on only in FillStrategies() and after a successful save.
std::vector<std::string> CStrategyDlg::UnsavedNames() const {
    return ChangedNames(m_saved, m_arrStrategys, &CStrategy::Name);
}

void CStrategyDlg::StepsChanged(int index) {
    // Both texts go into one arg() call: a strategy name that itself contains %2 is then not taken
    // for the place of the file name.
    emit StatusText(QStringLiteral("已修改策略“%1”的步骤，尚未保存：按“保存”写入 %2")
                        .arg(QString::fromStdString(m_arrStrategys.at(index).Name),
                             QString::fromStdString(StoreFile())));
}

void CStrategyDlg::SetStepRow(QTreeWidgetItem* row, const CStrategyDirectory& step, int index) {
    auto num = [](uint32_t v) { return QString::number(static_cast<int32_t>(v)); };
    row->setText(0, num(step.Idx));
    row->setText(1, QString::fromStdString(step.Rule));
    row->setText(2, QString::fromStdString(step.Monery));
    row->setText(3, num(step.Win));
    row->setText(4, num(step.WinJumpIdx));
    row->setText(5, num(step.Faild));
    row->setText(6, num(step.FaildJumpIdx));
    // The position in Directorys, not the step's Idx: steps with Idx 5 and 2 carry 0 and 1.
    // Editing and deleting use it to find the step.
    row->setData(0, Qt::UserRole, index);
}

void CStrategyDlg::ShowSteps() {
    m_steps->clear();
    // Reset before the early return, so that StepShown() refuses step actions while no strategy is
    // shown.
    m_nShownIndex = -1;
    QTreeWidgetItem* row = SelectedRow(m_list);
    // A row whose index is not (yet) in the working copy shows nothing: the
    // list may be half-way through an add or a delete.
    if (!row || RowData(row) < 0 || RowData(row) >= static_cast<int>(m_arrStrategys.size())) return;
    m_nShownIndex = RowData(row);
    const CStrategy& strategy = m_arrStrategys.at(m_nShownIndex);
    for (size_t i = 0; i < strategy.Directorys.size(); ++i) {
        auto* stepRow = new QTreeWidgetItem;
        SetStepRow(stepRow, strategy.Directorys[i], static_cast<int>(i));
        m_steps->addTopLevelItem(stepRow);
    }
    m_nShownRow = m_list->indexOfTopLevelItem(row);
    update();
    AutoSizeColumns(m_list);
    AutoSizeColumns(m_steps);
}

// Builds a first step from the first rule and the first stake that have a name and entries.
// Without one of each it returns false and leaves `step` as it was.
bool CStrategyDlg::StartingStep(CStrategyDirectory& step) const {
    std::vector<CRule> rules;
    m_services.ws.Rules().GetAll(rules);
    std::vector<CMonery> stakes;
    m_services.ws.Moneys().GetAll(stakes);
    auto rule = std::find_if(rules.begin(), rules.end(),
                             [](const CRule& r) { return !r.Name.empty() && !r.Directorys.empty(); });
    auto stake = std::find_if(stakes.begin(), stakes.end(), [](const CMonery& m) {
        return !m.Name.empty() && !m.Directorys.empty();
    });
    if (rule == rules.end() || stake == stakes.end()) return false;
    step = CStrategyDirectory{};
    // This is the strategy's only step, so both jumps lead back to itself, the one target
    // CheckJump() would accept.
    step.Idx = step.WinJumpIdx = step.FaildJumpIdx = 1;
    step.Rule = rule->Name;
    step.Monery = stake->Name;
    step.Win = step.Faild = 1000;
    return true;
}

void CStrategyDlg::OnAddStrategy() {
    // New strategies go in at the top of the unsorted list.
    if (!AddNamedRecord(this, m_list, m_arrStrategys, &CStrategy::Name, true)) return;
    // AddNamedRecord() appended the record, so back() is the new strategy. If no rule or stake is
    // usable yet, it starts without steps.
    CStrategyDirectory step;
    if (StartingStep(step)) m_arrStrategys.back().Directorys.push_back(step);
    // Inserting the row may have shown the strategy before its step was added.
    ShowSteps();
}

void CStrategyDlg::OnRenameStrategy() {
    if (RenameNamedRecord(this, m_list, m_arrStrategys, &CStrategy::Name,
                          QStringLiteral("编辑策略"), false, true))
        ShowSteps();
}

void CStrategyDlg::OnDeleteStrategy() {
    if (!DeleteNamedRecord(m_list, m_arrStrategys)) return;
    m_nShownRow = -1;
    m_steps->clear();
}

bool CStrategyDlg::RunStepDialog(CStrategyAddDlg& dlg) {
    return dlg.exec() == QDialog::Accepted;
}

void CStrategyDlg::OnAddStep() {
    QTreeWidgetItem* row = SelectedRow(m_list);
    if (!row) {
        ShowMessage(kNoRuleSelected);
        return;
    }
    const int index = RowData(row);
    uint32_t n = 0;
    // The highest index in use, so gaps are not filled: 1, 2 and 4 propose 5, and an empty
    // strategy proposes 1. The jumps start at the same number, which is the new step itself.
    for (const CStrategyDirectory& d : m_arrStrategys.at(index).Directorys) n = std::max(n, d.Idx);
    CStrategyAddDlg dlg(m_services, this);
    dlg.m_strCaption = QStringLiteral("增加策略");
    dlg.m_nIdx = dlg.m_nWinJumpIdx = dlg.m_nFaildJumpIdx = n + 1;
    dlg.m_nWin = dlg.m_nFaild = 1000;
    for (const CStrategyDirectory& d : m_arrStrategys.at(index).Directorys)
        dlg.m_arrOtherIdx.push_back(d.Idx);
    if (!RunStepDialog(dlg)) return;
    // The dialog ran its own loop: look the strategy up again by its index.
    CStrategy& strategy = m_arrStrategys.at(index);
    const CStrategyDirectory step = dlg.Step();
    strategy.Directorys.push_back(step);
    auto* stepRow = new QTreeWidgetItem;
    SetStepRow(stepRow, step, static_cast<int>(strategy.Directorys.size()) - 1);
    m_steps->addTopLevelItem(stepRow);
    m_steps->clearSelection();
    m_steps->setCurrentItem(stepRow);
    stepRow->setSelected(true);
    StepsChanged(index);
}

// Guards against step rows that belong to another strategy than the selected one: applied to it,
// their positions would hit the wrong step. On false, ShowSteps() has deleted the step rows, so
// callers must return without touching their row pointer.
bool CStrategyDlg::StepShown(int index, int stepIndex) {
    if (index == m_nShownIndex && stepIndex >= 0 &&
        stepIndex < static_cast<int>(m_arrStrategys.at(index).Directorys.size()))
        return true;
    // The step rows are not the selected strategy's: show its own and act on nothing.
    ShowSteps();
    ShowMessage(kNoRuleSelected);
    return false;
}

void CStrategyDlg::OnEditStep() {
    QTreeWidgetItem* row = SelectedRow(m_list);
    QTreeWidgetItem* stepRow = SelectedRow(m_steps);
    if (!row || !stepRow) {
        ShowMessage(kNoRuleSelected);
        return;
    }
    const int index = RowData(row);
    const int stepIndex = RowData(stepRow);
    if (!StepShown(index, stepIndex)) return;
    const auto& steps = m_arrStrategys.at(index).Directorys;
    CStrategyAddDlg dlg(m_services, this);
    dlg.m_strCaption = QStringLiteral("编辑策略");
    dlg.SetStep(steps.at(stepIndex));
    // Left out by position, not by Idx, so another step with the same Idx stays a target. Editing
    // position 1 of Idx 1, 2, 3 gives {1, 3}; the dialog adds the index typed for this step.
    for (size_t i = 0; i < steps.size(); ++i)
        if (static_cast<int>(i) != stepIndex) dlg.m_arrOtherIdx.push_back(steps[i].Idx);
    if (!RunStepDialog(dlg)) return;
    // Indexed afresh: the dialog's event loop may have changed the vector, which could leave
    // `steps` dangling.
    m_arrStrategys.at(index).Directorys.at(stepIndex) = dlg.Step();
    ShowSteps();
    StepsChanged(index);
}

void CStrategyDlg::OnDeleteStep() {
    QTreeWidgetItem* row = SelectedRow(m_list);
    QTreeWidgetItem* stepRow = SelectedRow(m_steps);
    if (!row || !stepRow) {
        ShowMessage(kNoRuleSelected);
        return;
    }
    const int stepIndex = RowData(stepRow);
    if (!StepShown(RowData(row), stepIndex)) return;
    // Deleting the item also takes it out of the tree. stepIndex was read before, because the
    // item's data goes with it.
    delete stepRow;
    auto& steps = m_arrStrategys.at(RowData(row)).Directorys;
    steps.erase(steps.begin() + stepIndex);
    // The rows after the removed one must follow their steps: after deleting 1 of 0 to 3, the rows
    // with 2 and 3 become 1 and 2.
    LowerRowsAbove(m_steps, stepIndex);
    m_steps->clearSelection();
    update();
    StepsChanged(RowData(row));
}

void CStrategyDlg::OnSave() {
    SaveChanges();
}

// Writes the whole working copy. On failure it and m_saved stay as they are, so the edits still
// count as unsaved and can be saved again.
bool CStrategyDlg::SaveChanges() {
    // Taken before m_saved is replaced; afterwards the comparison would find nothing.
    const std::vector<std::string> changed = UnsavedNames();
    CStrategyManager& store = m_services.ws.Strategies();
    if (!SaveStoreList(m_services, store, m_arrStrategys)) return false;
    m_saved = m_arrStrategys;
    PostConfigChanged(m_services);
    emit StatusText(SavedText(PageTitle(), store.Path(), changed));
    return true;
}

void CStrategyDlg::OnShare() {
    QTreeWidgetItem* row = SelectedRow(m_list);
    if (!row) {
        ShowMessage(kNoRuleSelected);
        return;
    }
    const int index = RowData(row);
    CShareDescDlg dlg(this);
    if (dlg.exec() != QDialog::Accepted) return;
    // The working copy is published, so edits to the strategy not yet saved are included.
    Publish(m_arrStrategys.at(index), dlg.m_strDesc.toStdString());
}

void CStrategyDlg::Publish(const CStrategy& strategy, const std::string& describe) {
    const CServiceDataCache& cache = m_services.ws.Cache();
    ShareRequest request;
    request.param.uid = cache.m_uid;
    request.param.authkey = cache.m_strAuthKey;
    request.param.describe = describe;
    // ToShareText() works on a copy, so the page's record stays untouched. It is handed the stores
    // of rules and stakes, since a step holds only their names.
    CStrategy shared = strategy;
    request.param.strategy =
        shared.ToShareText(RuleStores{m_services.ws.Rules(), m_services.ws.Moneys()});
    // The publish reply only shows a message; it never calls back into the page.
    (void)Send(m_services.ws.Commands(), std::move(request));
}

bool CStrategyDlg::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_list && event->type() == QEvent::KeyPress) {
        if (HandleListKey(m_list, static_cast<QKeyEvent*>(event))) {
            ShowSteps();
            return true;
        }
    } else if (watched == m_list->viewport()) {
        // The release still goes on to the list afterwards. Each one rebuilds the step rows, even
        // when the selected strategy did not change, and so drops the selection among the steps.
        if (event->type() == QEvent::MouseButtonRelease) {
            ShowSteps();
        } else if (event->type() == QEvent::ContextMenu) {
            // Only a click on a row opens the menu; the press has selected it.
            auto* ce = static_cast<QContextMenuEvent*>(event);
            if (m_list->itemAt(ce->pos())) m_menu->popup(ce->globalPos());
            return true;
        }
    }
    return CDialogResize::eventFilter(watched, event);
}

}  // namespace vardane
