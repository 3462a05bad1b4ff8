/*
 * Asks for a description of a minimum length and hands it back in m_strDesc, which serves both
 * ways: exec loads it into the edit box and OnOk copies the typed text back. ShowCount keeps the
 * counter in step while the user types.
 */
#include "sharedescdlg.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "appmessages.h"

namespace vardane {

CShareDescDlg::CShareDescDlg(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("CShareDescDlg"));
    setWindowTitle(QStringLiteral("分享心得--描述信息"));
    // The rule up front, and how far the text is from it.
    auto* rule =
        new QLabel(QStringLiteral("写下这个策略的心得，至少 %1 个字；发布后所有用户都能看到。")
                       .arg(kMinLength),
                   this);
    m_edit = new QLineEdit(this);
    m_edit->setProperty("ctrlId", kDescribe);
    m_edit->setMinimumWidth(360);
    m_count = new QLabel(this);
    connect(m_edit, &QLineEdit::textChanged, this, &CShareDescDlg::ShowCount);
    auto* ok = new QPushButton(QStringLiteral("确定"), this);
    ok->setProperty("ctrlId", kOk);
    ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("取消"), this);
    cancel->setProperty("ctrlId", kCancel);
    // Keeps Enter on 确定 even while this button has the focus.
    cancel->setAutoDefault(false);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_count);
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(rule);
    layout->addWidget(m_edit);
    layout->addLayout(buttons);

    connect(ok, &QPushButton::clicked, this, &CShareDescDlg::OnOk);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void CShareDescDlg::ShowCount() {
    const auto n = m_edit->text().size();  // UTF-16 code units, as the check counts
    // With 15 typed, the label says 5 are still needed.
    m_count->setText(n >= kMinLength
                         ? QStringLiteral("%1 字").arg(n)
                         : QStringLiteral("%1 字（还差 %2 字）").arg(n).arg(kMinLength - n));
}

int CShareDescDlg::exec() {
    m_edit->setText(m_strDesc);
    // Setting the text it already has emits no textChanged, as with an empty description on first
    // opening, so the count is filled in directly, and before adjustSize so that its width counts.
    ShowCount();
    adjustSize();
    if (QWidget* owner = parentWidget()) {
        const QRect o = owner->window()->frameGeometry();
        // Centres on the owner's top-level window: with its centre at (500, 400), a 400 by 100
        // dialog moves to (301, 351).
        move(o.center() - rect().center());
    }
    return QDialog::exec();
}

void CShareDescDlg::OnOk() {
    // Copied before the check, so m_strDesc also holds a text that was refused, even if the user
    // then cancels.
    m_strDesc = m_edit->text();
    // QString counts UTF-16 code units.
    if (m_strDesc.size() >= kMinLength) {
        accept();
        return;
    }
    ShowMessage("分享内容不能小于20个字");
}

}  // namespace vardane
