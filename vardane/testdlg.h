#pragma once
// CTestDlg: the random-test page (随机测试): the user's named historical roads,
// random roads, and the replay of the road in the text box through a chosen
// strategy. The page edits a working copy of the historical-road store and
// hands it back on 确定. Road texts are kept with "\r\n" line breaks (the
// form Tests.dat holds); the text box shows them with Qt's "\n". Under the
// text box the page says how many results it holds and which characters in
// it start a new shoe. 随机生成 puts a dealt shoe into a road of the list
// named 随机牌靴 (replacing it when that road is the one shown, else as a new
// road), so choosing another road never drops a generated one.
// GUI thread only; the navigation view owns the page.

#include <QString>
#include <cstdint>
#include <vector>

#include "appcontext.h"
#include "config/testmanager.h"
#include "dialogresize.h"

class QComboBox;
class QLabel;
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
        kApply = 1071,      // 修改
        kShoeInfo = 1122,   // results and new shoes of the text
    };

    CTestDlg(AppContext& services, QWidget* parent);

    std::vector<ResizeMapEntry> GetResizeMap() const override;
    void RefreshPage() override;
    void ShownFromTree() override { RefreshPage(); }
    bool HasUnsavedChanges() const override { return m_tests != m_saved; }
    std::vector<std::string> UnsavedNames() const override;
    bool SaveChanges() override;
    void DiscardChanges() override;
    QString PageTitle() const override { return QStringLiteral("随机测试"); }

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
    QLabel* ShoeInfo() const { return m_shoeInfo; }
    // The name of the road 随机生成 fills.
    static constexpr const char* kRandomRoadName = "随机牌靴";
    // What the label under the text box says about `road`.
    static QString ShoeInfoText(const std::string& road);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ShowSelected();
    void FillList();
    bool SaveList();
    QString StoreFile() const;

    AppContext& m_services;
    QTreeWidget* m_list;
    QTextEdit* m_text;
    QComboBox* m_strategy;
    QLabel* m_shoeInfo;
    std::vector<CTest> m_tests;
    std::vector<CTest> m_saved;  // the working copy as the store last had it
    QTreeWidgetItem* m_shownRow = nullptr;
};

}  // namespace vardane
