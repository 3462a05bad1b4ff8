#pragma once
// CTest2Dlg: the live-data page (实时数据): the live tables the service lists;
// a click fetches the chosen table's road, which the chart then follows.
// GUI thread only; the navigation view owns the page.

#include "appservices.h"
#include "dialogresize.h"

class QComboBox;
class QTreeWidget;

namespace vardane {

class CTest2Dlg : public CDialogResize {
    Q_OBJECT
public:
    static constexpr int IDD = 142;
    CTest2Dlg(AppServices& services, QWidget* parent);

    std::vector<ResizeMapEntry> GetResizeMap() const override;
    void ShownFromTree() override { RefreshPage(); }

private:
    AppServices& m_services;
    QTreeWidget* m_list;
    QComboBox* m_strategy;
};

}  // namespace vardane
