/*
 * Edits one strategy step in a modal form. The values live twice: in the public fields, which the
 * caller fills and reads, and in the controls. exec() refills both combo boxes from the stores and
 * copies the fields to the controls; 确定 runs ReadControls(), which copies them back only when each
 * check passes, so a cancelled or refused dialog leaves the fields as the caller set them. A
 * failed check shows its own message and puts the focus on its field.
 */
#include "strategyadddlg.h"

#include <QApplication>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <optional>

#include "appmessages.h"
#include "config/monerymanager.h"
#include "config/rulemanager.h"
#include "monerydlg.h"
#include "ruledlg.h"
#include "storemessages.h"

namespace vardane {

namespace {

// The unsigned integer in `text` (surrounding blanks allowed), or nothing.
std::optional<uint32_t> ParseUnsigned(const QString& text) {
    const QString t = text.trimmed();
    if (t.isEmpty()) return std::nullopt;
    uint64_t value = 0;
    for (QChar c : t) {
        // Signs, decimal points and digits of other scripts are refused too: "-1" and "1.5" give
        // nothing.
        if (c < u'0' || c > u'9') return std::nullopt;
        value = value * 10 + static_cast<uint64_t>(c.unicode() - u'0');
        // Tested at each digit, so value is at most 4294967295 before the next multiplication and
        // cannot overflow 64 bits. "4294967296" goes from 429496729 to 4294967296 and is refused
        // here.
        if (value > UINT32_MAX) return std::nullopt;
    }
    return static_cast<uint32_t>(value);
}

// Shows the message first, then focuses the field and selects its text, so that typing replaces
// the bad entry. An editable combo box is reached through its inner line edit.
void Fail(QWidget* field, const std::string& message) {
    ShowMessage(message);
    field->setFocus();
    if (auto* edit = qobject_cast<QLineEdit*>(field))
        edit->selectAll();
    else if (auto* combo = qobject_cast<QComboBox*>(field); combo && combo->lineEdit())
        combo->lineEdit()->selectAll();
}

// A rule or stake name: anything typed but nothing.
bool ReadName(QComboBox* field, const char* label, QString& out) {
    // The text is kept as typed, blanks included; only the emptiness test trims it. Whether a rule
    // of that name exists is not checked.
    out = field->currentText();
    if (!out.trimmed().isEmpty()) return true;
    Fail(field, std::string(label) + "不能为空：请选择或输入一个名称。");
    return false;
}

// A jump target must be the index of this step or of another step.
bool CheckJump(QLineEdit* field, const char* label, uint32_t jump, uint32_t own,
               const std::vector<uint32_t>& others) {
    // A step may jump to itself. With own 3 and others {1, 2, 4}, jump 3 passes, while jump 5
    // fails and the message offers 1、2、3、4.
    if (jump == own || std::find(others.begin(), others.end(), jump) != others.end()) return true;
    std::vector<uint32_t> targets = others;
    targets.push_back(own);
    std::sort(targets.begin(), targets.end());
    // Steps can share an index; sorting first puts equal ones side by side, which unique needs to
    // drop them.
    targets.erase(std::unique(targets.begin(), targets.end()), targets.end());
    std::string list;
    for (uint32_t t : targets) list += (list.empty() ? "" : "、") + std::to_string(t);
    Fail(field, std::string(label) + " " + std::to_string(jump) +
                    "：本策略没有这个序号的步骤（可以跳到：" + list + "）。");
    return false;
}

// Reads one number field: a non-negative integer, within [1, 10] when `ranged`.
bool ReadNumber(QLineEdit* field, bool ranged, uint32_t& out) {
    const std::optional<uint32_t> value = ParseUnsigned(field->text());
    if (!value) {
        Fail(field, "请输入一个正整数。");
        return false;
    }
    // The step index and the two jumps are read with this range; the 赢 and 输 values may go up to
    // 4294967295.
    if (ranged && (*value < 1 || *value > 10)) {
        Fail(field, "请输入一个 1 至 10 之间的整数。");
        return false;
    }
    out = *value;
    return true;
}

template <typename Records>
void FillCombo(QComboBox* combo, const Records& records) {
    // Taken before clear(), which also empties the edit text, and put back last because adding
    // items to an empty combo box selects the first one.
    const QString text = combo->currentText();
    QStringList names;
    for (const auto& r : records) names << QString::fromStdString(r.Name);
    names.sort(Qt::CaseInsensitive);
    combo->clear();
    combo->addItems(names);
    combo->setEditText(text);
}

}  // namespace

CStrategyAddDlg::CStrategyAddDlg(AppContext& services, QWidget* owner)
    : QDialog(owner), m_services(services) {
    setObjectName(QStringLiteral("CStrategyAddDlg"));
    auto reg = [](QWidget* w, int id) {
        w->setProperty("ctrlId", id);
        return w;
    };
    auto combo = [&](int id) {
        auto* c = new QComboBox(this);
        // Names can be typed that no store holds; NoInsert keeps Enter from adding them to the
        // drop-down list.
        c->setEditable(true);
        c->setInsertPolicy(QComboBox::NoInsert);
        c->setMinimumWidth(180);
        reg(c, id);
        return c;
    };
    m_idx = static_cast<QLineEdit*>(reg(new QLineEdit(this), kIdx));
    m_rule = combo(kRule);
    m_monery = combo(kMonery);
    m_win = static_cast<QLineEdit*>(reg(new QLineEdit(this), kWin));
    m_winJump = static_cast<QLineEdit*>(reg(new QLineEdit(this), kWinJump));
    m_faild = static_cast<QLineEdit*>(reg(new QLineEdit(this), kFaild));
    m_faildJump = static_cast<QLineEdit*>(reg(new QLineEdit(this), kFaildJump));
    auto* manageRules =
        static_cast<QPushButton*>(reg(new QPushButton(QStringLiteral("..."), this), kManageRules));
    auto* manageMonerys = static_cast<QPushButton*>(
        reg(new QPushButton(QStringLiteral("..."), this), kManageMonerys));
    for (QPushButton* b : {manageRules, manageMonerys}) {
        b->setAutoDefault(false);
        b->setFixedWidth(32);
    }
    auto* ok = static_cast<QPushButton*>(reg(new QPushButton(QStringLiteral("确定"), this), kOk));
    ok->setDefault(true);
    auto* cancel =
        static_cast<QPushButton*>(reg(new QPushButton(QStringLiteral("取消"), this), kCancel));
    cancel->setAutoDefault(false);

    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(QStringLiteral("序号"), this), 0, 0);
    grid->addWidget(m_idx, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("路单"), this), 1, 0);
    grid->addWidget(m_rule, 1, 1);
    grid->addWidget(manageRules, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("注码"), this), 2, 0);
    grid->addWidget(m_monery, 2, 1);
    grid->addWidget(manageMonerys, 2, 2);
    grid->addWidget(new QLabel(QStringLiteral("赢"), this), 3, 0);
    grid->addWidget(m_win, 3, 1);
    grid->addWidget(new QLabel(QStringLiteral("赢跳转"), this), 4, 0);
    grid->addWidget(m_winJump, 4, 1);
    grid->addWidget(new QLabel(QStringLiteral("输:"), this), 5, 0);
    grid->addWidget(m_faild, 5, 1);
    grid->addWidget(new QLabel(QStringLiteral("输跳转:"), this), 6, 0);
    grid->addWidget(m_faildJump, 6, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(buttons);

    connect(ok, &QPushButton::clicked, this, &CStrategyAddDlg::OnOk);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(manageRules, &QPushButton::clicked, this, &CStrategyAddDlg::OnManageRules);
    connect(manageMonerys, &QPushButton::clicked, this, &CStrategyAddDlg::OnManageMonerys);
}

QWidget* CStrategyAddDlg::GetDlgItem(int id) const {
    // isValid() is needed because a missing property converts to 0: without it, id 0 would match a
    // child such as a label.
    for (QWidget* w : findChildren<QWidget*>())
        if (w->property("ctrlId").isValid() && w->property("ctrlId").toInt() == id) return w;
    return nullptr;
}

int CStrategyAddDlg::exec() {
    setWindowTitle(m_strCaption.isEmpty() ? QApplication::applicationDisplayName() : m_strCaption);
    // The combo boxes are filled before WriteControls(), which then sets their texts from the
    // fields; the size must be settled before it is used for centring.
    FillRuleCombo();
    FillMoneryCombo();
    WriteControls();
    adjustSize();
    if (QWidget* owner = parentWidget()) {
        const QRect o = owner->window()->frameGeometry();
        move(o.center() - rect().center());
    }
    return QDialog::exec();
}

void CStrategyAddDlg::FillRuleCombo() {
    std::vector<CRule> rules;
    // Reads the file again if another program saved it. If that fails, a message is shown and the
    // names the store then holds are listed.
    RefreshStore(m_services.ws.Rules());
    m_services.ws.Rules().GetAll(rules);
    FillCombo(m_rule, rules);
}

void CStrategyAddDlg::FillMoneryCombo() {
    std::vector<CMonery> monerys;
    RefreshStore(m_services.ws.Moneys());
    m_services.ws.Moneys().GetAll(monerys);
    FillCombo(m_monery, monerys);
}

void CStrategyAddDlg::WriteControls() {
    m_idx->setText(QString::number(m_nIdx));
    m_rule->setEditText(m_strRule);
    m_monery->setEditText(m_strMonery);
    m_win->setText(QString::number(m_nWin));
    m_winJump->setText(QString::number(m_nWinJumpIdx));
    m_faild->setText(QString::number(m_nFaild));
    m_faildJump->setText(QString::number(m_nFaildJumpIdx));
}

// Changes the fields only; the controls follow when exec() calls WriteControls().
void CStrategyAddDlg::SetStep(const CStrategyDirectory& step) {
    m_nIdx = step.Idx;
    m_strRule = QString::fromStdString(step.Rule);
    m_strMonery = QString::fromStdString(step.Monery);
    m_nWin = step.Win;
    m_nWinJumpIdx = step.WinJumpIdx;
    m_nFaild = step.Faild;
    m_nFaildJumpIdx = step.FaildJumpIdx;
}

CStrategyDirectory CStrategyAddDlg::Step() const {
    CStrategyDirectory step;
    step.Idx = m_nIdx;
    step.Rule = m_strRule.toStdString();
    step.Monery = m_strMonery.toStdString();
    step.Win = m_nWin;
    step.WinJumpIdx = m_nWinJumpIdx;
    step.Faild = m_nFaild;
    step.FaildJumpIdx = m_nFaildJumpIdx;
    return step;
}

bool CStrategyAddDlg::ReadControls() {
    // The fields are taken in dialog order and kept only when all are good.
    uint32_t idx = 0, win = 0, winJump = 0, faild = 0, faildJump = 0;
    QString rule, monery;
    // The order matters: idx is read first because both jump checks use the index just typed, not
    // m_nIdx. With others {1, 2} and the step changed from 3 to 4, a jump to 4 passes and one to 3
    // fails. Evaluation stops at the first failure, so at most one message is shown.
    if (!ReadNumber(m_idx, true, idx) || !ReadName(m_rule, "路单", rule) ||
        !ReadName(m_monery, "注码", monery) || !ReadNumber(m_win, false, win) ||
        !ReadNumber(m_winJump, true, winJump) ||
        !CheckJump(m_winJump, "赢跳转", winJump, idx, m_arrOtherIdx) ||
        !ReadNumber(m_faild, false, faild) || !ReadNumber(m_faildJump, true, faildJump) ||
        !CheckJump(m_faildJump, "输跳转", faildJump, idx, m_arrOtherIdx))
        return false;
    m_nIdx = idx;
    m_strRule = rule;
    m_strMonery = monery;
    m_nWin = win;
    m_nWinJumpIdx = winJump;
    m_nFaild = faild;
    m_nFaildJumpIdx = faildJump;
    return true;
}

void CStrategyAddDlg::OnOk() {
    if (ReadControls()) accept();
}

void CStrategyAddDlg::OnManageRules() {
    // The text already typed survives the refill, even when its rule was renamed or deleted
    // meanwhile.
    CRuleDlg::DoModal(m_services, this);
    FillRuleCombo();
}

void CStrategyAddDlg::OnManageMonerys() {
    CMoneryDlg::DoModal(m_services, this);
    FillMoneryCombo();
}

}  // namespace vardane
