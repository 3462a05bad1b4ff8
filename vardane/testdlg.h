#pragma once
// CTestDlg: the random-test page (随机测试): the user's named historical roads,
// random roads, and the replay of the road in the text box through a chosen
// strategy. GUI thread only; the navigation view owns the page.

#include "appservices.h"
#include "dialogresize.h"

class QComboBox;
class QTextEdit;
class QTreeWidget;

namespace vardane {

class CTestDlg : public CDialogResize {
    Q_OBJECT
public:
    static constexpr int IDD = 141;
    CTestDlg(AppServices& services, QWidget* parent);

    std::vector<ResizeMapEntry> GetResizeMap() const override;
    void RefreshPage() override;
    void ShownFromTree() override { RefreshPage(); }

private:
    AppServices& m_services;
    QTreeWidget* m_list;
    QTextEdit* m_text;
    QComboBox* m_strategy;
};

}  // namespace vardane
