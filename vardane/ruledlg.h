#pragma once
// CRuleDlg: the road-rule page (投注公式), the record page (recordpage.h) of
// the road-rule store. Its options are the recovery mode (不回揽, 中回揽, 错回揽)
// and 遇和不计; its text is one "庄庄=闲" line per pattern. GUI thread only.

#include <string>
#include <vector>

#include "config/rule.h"
#include "config/rulemanager.h"
#include "recordpage.h"

class QButtonGroup;
class QCheckBox;

namespace vardane {

class CRuleDlg : public CStorePage<CRuleManager, CRule> {
    Q_OBJECT
public:
    static constexpr int IDD = 137;
    enum RuleControlId : int {
        kList = 1074,
        kAdd = 1075,
        kRename = 1076,
        kDelete = 1077,
        kText = 1031,
        kNoRecovery = 1089,     // 不回揽
        kRecoverOnHit = 1090,   // 中回揽
        kRecoverOnMiss = 1091,  // 错回揽
        kIgnoreTie = 1102,      // 遇和不计
    };
    CRuleDlg(AppContext& services, QWidget* parent);

    // Runs a page of its own as a modal dialog over `owner` until 取消 or Esc.
    static int DoModal(AppContext& services, QWidget* owner);

    std::vector<ResizeMapEntry> GetResizeMap() const override;

    const std::vector<CRule>& WorkingCopy() const { return m_records; }

protected:
    std::string ShowRecordOptions(int index) override;
    std::vector<int> Options() const override;
    bool ParseInto(const std::string& text, int index) override;
    void StartRecord(int index) override;

private:
    QButtonGroup* m_backUp;
    QCheckBox* m_ignoreHe;
};

}  // namespace vardane
