#pragma once
// CTest2Dlg: the live-data page (实时数据): the live tables the service lists,
// sorted by id; a click asks the service for the chosen table's road, which
// the chart replays and then follows every 30 seconds.
// GUI thread only; the navigation view owns the page. The road goes to the
// document's chart view (see CVardaneView::RoadReplies).

#include "appcontext.h"
#include "dialogresize.h"

class QComboBox;
class QTreeWidget;
class QTreeWidgetItem;

namespace vardane {

class CTest2Dlg : public CDialogResize {
    Q_OBJECT
public:
    static constexpr int IDD = 142;
    enum ControlId : int {
        kTables = 1002,
        kStrategy = 1019,
    };
    CTest2Dlg(AppContext& services, QWidget* parent);

    std::vector<ResizeMapEntry> GetResizeMap() const override;
    void RefreshPage() override;
    void ShownFromTree() override { RefreshPage(); }

    // A click on a row: asks for that table's road. False when no row is
    // selected, the table left the list, or the request was refused.
    bool OnTableClicked();

    QTreeWidget* List() const { return m_list; }
    QComboBox* StrategyBox() const { return m_strategy; }

private:
    AppContext& m_services;
    QTreeWidget* m_list;
    QComboBox* m_strategy;
};

}  // namespace vardane
