/*
 * Binds the shared record page to the road-rule store and supplies its options: three exclusive
 * recovery buttons and a tie check box. The base page drives it: ShowRecordOptions loads a record
 * into the controls, Options reads them back as numbers, and ParseInto writes text and options
 * into the working copy. The order of the vector from Options is relied on by ParseInto.
 */
#include "ruledlg.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QRadioButton>
#include <algorithm>

#include "appmessages.h"
#include "config/ruletext.h"
#include "editorformats.h"
#include "edittext.h"

namespace vardane {

CRuleDlg::CRuleDlg(AppContext& services, QWidget* parent)
    : CStorePage(services, parent,
                 Layout{QStringLiteral("投注公式"), QStringLiteral("路单规则"), kList, kAdd,
                        kRename, kDelete, kText, 100, RuleFormatHtml()},
                 services.ws.Rules(), Naming{QStringLiteral("编辑"), false, false}) {
    setObjectName(QStringLiteral("CRuleDlg"));
    // The group ids 0, 1 and 2 are the very values stored in a rule's BackUp, so changing one
    // changes what saved rules mean.
    m_backUp = new QButtonGroup(this);
    m_backUp->addButton(
        AddControl(kNoRecovery, new QRadioButton(QStringLiteral("不回揽"), this), 178, 126, 70, 22),
        0);
    m_backUp->addButton(AddControl(kRecoverOnHit, new QRadioButton(QStringLiteral("中回揽"), this),
                                   250, 126, 70, 22),
                        1);
    m_backUp->addButton(AddControl(kRecoverOnMiss, new QRadioButton(QStringLiteral("错回揽"), this),
                                   322, 126, 70, 22),
                        2);
    m_ignoreHe =
        AddControl(kIgnoreTie, new QCheckBox(QStringLiteral("遇和不计"), this), 400, 126, 90, 22);
    // Must come last: it shows the first record, which reaches ShowRecordOptions and so needs
    // m_backUp and m_ignoreHe to exist.
    InitPage();
}

int CRuleDlg::DoModal(AppContext& services, QWidget* owner) {
    // The page lives on the stack without a parent, so its working copy ends with the dialog.
    CRuleDlg page(services, nullptr);
    page.setWindowTitle(QStringLiteral("投注公式"));
    return RunModal(page, owner);
}

std::vector<ResizeMapEntry> CRuleDlg::GetResizeMap() const {
    // One entry per control: 修改 follows the bottom-right corner and the
    // option row moves down keeping its height.
    return {{kApply, RESIZE_MOVE_X | RESIZE_MOVE_Y},
            {kCancel, RESIZE_MOVE_X | RESIZE_MOVE_Y},
            {kSave, RESIZE_MOVE_X | RESIZE_MOVE_Y},
            {kList, RESIZE_SIZE_Y},
            {kAdd, RESIZE_MOVE_Y},
            {kRename, RESIZE_MOVE_Y},
            {kDelete, RESIZE_MOVE_Y},
            {kListGroup, RESIZE_SIZE_Y},
            {kInfoGroup, RESIZE_SIZE_X | RESIZE_SIZE_Y},
            {kEditor, RESIZE_SIZE_X | RESIZE_SIZE_Y},
            {kNoRecovery, RESIZE_MOVE_Y},
            {kRecoverOnHit, RESIZE_MOVE_Y},
            {kRecoverOnMiss, RESIZE_MOVE_Y},
            {kIgnoreTie, RESIZE_MOVE_Y},
            {-1, 0}};
}

std::string CRuleDlg::ShowRecordOptions(int index) {
    const CRule& rule = m_records.at(index);
    // A value outside the group (a hand-edited file) checks no button.
    if (QAbstractButton* b = m_backUp->button(rule.BackUp)) {
        b->setChecked(true);
    } else {
        // An exclusive group refuses to uncheck its checked button; without lifting that, the
        // previous record's choice would stay on show.
        m_backUp->setExclusive(false);
        for (QAbstractButton* button : m_backUp->buttons()) button->setChecked(false);
        m_backUp->setExclusive(true);
    }
    m_ignoreHe->setChecked(rule.IgnoreHe != 0);
    return RuleToText(rule);
}

std::vector<int> CRuleDlg::Options() const {
    // checkedId() is -1 when no button is checked. A rule with BackUp 7 therefore shows no choice,
    // reads as 0 here, and gets 0 once it is applied.
    return {std::max(0, m_backUp->checkedId()), m_ignoreHe->isChecked() ? 1 : 0};
}

bool CRuleDlg::ParseInto(const std::string& text, int index) {
    // Parsed into a local first, so a text with an error leaves the selected record as it was.
    CRule rule;
    std::string error;
    int line = 0;
    if (!ParseRuleText(text, rule, error, &line)) {
        ShowMessage(error, kRuleTextCaption);
        SelectLine(m_text, line);
        return false;
    }
    const std::vector<int> options = Options();
    rule.BackUp = options[0];
    rule.IgnoreHe = options[1];
    CRule& selected = m_records.at(index);
    // The whole record is replaced next, so its name has to be carried over.
    rule.Name = selected.Name;
    selected = std::move(rule);
    return true;
}

void CRuleDlg::StartRecord(int index) {
    CRule& rule = m_records.at(index);
    std::string error;
    // If the template does not parse, the new record starts with an empty list, not a partly read
    // one.
    if (!ParseRuleText(kRuleTemplate, rule, error)) rule.Directorys.clear();
}

}  // namespace vardane
