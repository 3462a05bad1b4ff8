#pragma once
// CStrategyDlg: the strategy page (策略配置). It edits a working copy of the
// strategy store: the strategy list on the left (not sorted, new rows at the
// top, each row's item data is its strategy's index in the working copy) and
// the selected strategy's steps on the right (each step row's item data is
// the step's index in the strategy). Steps are made in the modal step dialog;
// 保存 hands the copy to the store and tells the chart view; the right-click
// menu's 分享 publishes the selected strategy. A panel beside the steps
// explains their fields; a new strategy starts with a step that replays.
// Leaving the page (which reads the store again when next shown) with a
// working copy that differs from the store asks first (save, discard, stay).
// A child of the navigation view; the services must outlive it. GUI thread only.

#include <functional>
#include <string>
#include <vector>

#include "appcontext.h"
#include "config/strategy.h"
#include "dialogresize.h"

class QMenu;
class QTreeWidget;
class QTreeWidgetItem;

namespace vardane {

class CStrategyAddDlg;

class CStrategyDlg : public CDialogResize {
    Q_OBJECT
public:
    static constexpr int IDD = 136;
    static constexpr int kShareCommand = 32775;
    enum ControlId : int {
        kSave = 1,
        kCancel = 2,
        kListGroup = 1083,
        kList = 1073,
        kAdd = 1053,
        kRename = 1069,
        kDelete = 1070,
        kInfoGroup = 1084,
        kSteps = 1006,
        kStepAdd = 1054,
        kStepEdit = 1071,
        kStepDelete = 1072,
        kShare = 1085,
        kEditor = 1120,  // the step list and the format panel side by side
        kFormat = 1121,  // the format panel
    };
    CStrategyDlg(AppContext& services, QWidget* parent);

    std::vector<ResizeMapEntry> GetResizeMap() const override;
    // Rebuilds the strategy rows from a fresh copy of the store; no selection.
    void ShownFromTree() override;
    bool CanLeave() override;
    void reject() override;
    bool HasUnsavedChanges() const override { return m_arrStrategys != m_saved; }
    std::vector<std::string> UnsavedNames() const override;
    bool SaveChanges() override;
    void DiscardChanges() override { ShownFromTree(); }
    QString PageTitle() const override { return QStringLiteral("策略配置"); }

    void OnAddStrategy();
    void OnRenameStrategy();
    void OnDeleteStrategy();
    void OnAddStep();
    void OnEditStep();
    void OnDeleteStep();
    void OnSave();
    void OnShare();  // 分享
    // Shows the steps of the selected strategy (none when no row is selected).
    void ShowSteps();

    const std::vector<CStrategy>& WorkingCopy() const { return m_arrStrategys; }
    QTreeWidget* StrategyList() const { return m_list; }
    QTreeWidget* StepList() const { return m_steps; }
    QMenu* ContextMenu() const { return m_menu; }
    int ShownRow() const { return m_nShownRow; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FillStrategies();
    void SetStepRow(QTreeWidgetItem* row, const CStrategyDirectory& step, int index);
    bool RunStepDialog(CStrategyAddDlg& dlg);
    // True when step `stepIndex` of strategy `index` is what the step list shows.
    bool StepShown(int index, int stepIndex);
    void Publish(const CStrategy& strategy, const std::string& describe);
    // A new strategy's first step: the first saved road rule and stake rule
    // that have lines; false when there is none of either.
    bool StartingStep(CStrategyDirectory& step) const;
    void StepsChanged(int index);
    std::string StoreFile() const;

    AppContext& m_services;
    QTreeWidget* m_list;
    QTreeWidget* m_steps;
    QMenu* m_menu;
    std::vector<CStrategy> m_arrStrategys;
    std::vector<CStrategy> m_saved;  // the working copy as the store last had it
    int m_nShownRow = -1;
    int m_nShownIndex = -1;  // working-copy index of the strategy whose steps are shown
};

}  // namespace vardane
