#pragma once
// CTestDlg: the random-test page (随机测试): the user's named historical roads,
// random roads, and the replay of the road in the text box through a chosen
// strategy. The page edits a working copy of the historical-road store and
// hands it back on 确定. Road texts are kept with "\r\n" line breaks (the
// form Tests.dat holds); the text box shows them with Qt's "\n".
// GUI thread only; the navigation view owns the page.

#include <QString>
#include <cstdint>
#include <vector>

#include "appcontext.h"
#include "config/testmanager.h"
#include "dialogresize.h"

class QComboBox;
class QTextEdit;
class QTreeWidget;
class QTreeWidgetItem;

namespace vardane {

class CTestDlg : public CDialogResize {
    Q_OBJECT
public:
    static constexpr int IDD = 141;
    enum ControlId : int {
        kConfirm = 1,  // 确定
        kCancel = 2,
        kListGroup = 1083,
        kList = 1074,
        kAdd = 1075,
        kRename = 1076,
        kDelete = 1077,
        kInfoGroup = 1084,
        kText = 1018,
        kRandom = 1092,  // 随机生成
        kStrategy = 1019,
        kApply = 1071,  // 修改
    };

    CTestDlg(AppContext& services, QWidget* parent);

    std::vector<ResizeMapEntry> GetResizeMap() const override;
    void RefreshPage() override;
    void ShownFromTree() override { RefreshPage(); }

    // The buttons' handlers.
    void OnAdd();
    void OnRename();
    void OnDelete();
    void OnModify();
    void OnRandom();
    void OnOK();

    // Appends shoe 0 of `seed` as an 8-deck shoe is dealt (the strategy
    // lab's dealer). A shoe after other text starts a line of its own with
    // kShoeBreak, which the road reader takes as a new shoe.
    static void AppendShoe(std::string& road, uint64_t seed);

    // The road text box's content with "\r\n" line breaks, and back.
    std::string RoadText() const;
    void SetRoadText(const std::string& road);

    const std::vector<CTest>& WorkingCopy() const { return m_tests; }
    QTreeWidget* List() const { return m_list; }
    QComboBox* StrategyBox() const { return m_strategy; }
    QTextEdit* TextBox() const { return m_text; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ShowSelected();

    AppContext& m_services;
    QTreeWidget* m_list;
    QTextEdit* m_text;
    QComboBox* m_strategy;
    std::vector<CTest> m_tests;
    QTreeWidgetItem* m_shownRow = nullptr;
};

}  // namespace vardane
