#pragma once
// CStrategyAddDlg: the modal step dialog of the strategy page. The caller
// sets the caption, the seven step values and the indices of the strategy's
// other steps, runs exec() and, on QDialog::Accepted, reads them back. 确定
// checks the fields in order and, on the first bad one (a number out of
// range, an empty rule or stake name, a jump to an index that neither this
// step nor another step has), shows a message naming the field, focuses it
// and stays open. The two "..." buttons open the road-rule and stake-rule pages as
// modal dialogs and refill the combo boxes from the stores afterwards. The
// services must outlive the dialog. GUI thread only.

#include <QDialog>
#include <QString>
#include <cstdint>
#include <vector>

#include "appcontext.h"
#include "config/strategy.h"

class QComboBox;
class QLineEdit;
class QPushButton;

namespace vardane {

class CStrategyAddDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int IDD = 140;
    enum ControlId : int {
        kOk = 1,
        kCancel = 2,
        kIdx = 1005,
        kRule = 1068,
        kMonery = 1069,
        kWin = 1006,
        kWinJump = 1007,
        kFaild = 1060,
        kFaildJump = 1061,
        kManageRules = 1008,    // ... beside the road rules
        kManageMonerys = 1109,  // ... beside the stake rules
    };
    CStrategyAddDlg(AppContext& services, QWidget* owner);

    int exec() override;

    QString m_strCaption;
    uint32_t m_nIdx = 0;
    QString m_strRule;
    QString m_strMonery;
    uint32_t m_nWin = 1000;
    uint32_t m_nWinJumpIdx = 0;
    uint32_t m_nFaild = 1000;
    uint32_t m_nFaildJumpIdx = 0;
    // The Idx of the strategy's other steps: with this step's own, the jump targets.
    std::vector<uint32_t> m_arrOtherIdx;

    // The seven step values to and from the fields above.
    void SetStep(const CStrategyDirectory& step);
    CStrategyDirectory Step() const;

    // The control registered under `id` (1005, 1068, 1069, 1006, 1007, 1060,
    // 1061, 1008, 1109, 1, 2), or null.
    QWidget* GetDlgItem(int id) const;
    QComboBox* RuleCombo() const { return m_rule; }
    QComboBox* MoneryCombo() const { return m_monery; }

    // Reads and checks the controls into the fields; false after the message.
    bool ReadControls();
    void WriteControls();
    // Empties and refills the combo boxes from the stores, keeping their texts.
    void FillRuleCombo();
    void FillMoneryCombo();

private:
    void OnOk();
    void OnManageRules();
    void OnManageMonerys();

    AppContext& m_services;
    QLineEdit* m_idx;
    QComboBox* m_rule;
    QComboBox* m_monery;
    QLineEdit* m_win;
    QLineEdit* m_winJump;
    QLineEdit* m_faild;
    QLineEdit* m_faildJump;
};

}  // namespace vardane
