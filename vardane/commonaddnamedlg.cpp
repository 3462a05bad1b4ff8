/*
 * Builds a modal dialog with one line edit and two buttons, and passes the name through a public
 * member in both directions. exec copies the name into the edit, and confirming copies the text
 * back before the dialog closes.
 */
#include "commonaddnamedlg.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace vardane {

CCommonAddNameDlg::CCommonAddNameDlg(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("CCommonAddNameDlg"));
    auto* label = new QLabel(QStringLiteral("输入名字"), this);
    m_edit = new QLineEdit(this);
    m_edit->setObjectName(QStringLiteral("name"));
    m_edit->setProperty("ctrlId", kNameEditId);
    m_edit->setMinimumWidth(240);
    m_ok = new QPushButton(QStringLiteral("确定"), this);
    m_ok->setProperty("ctrlId", kOk);
    m_ok->setDefault(true);
    m_cancel = new QPushButton(QStringLiteral("取消"), this);
    m_cancel->setProperty("ctrlId", kCancel);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_ok);
    buttons->addWidget(m_cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label);
    layout->addWidget(m_edit);
    layout->addLayout(buttons);

    // Only this path writes the name, so after a cancel the caller still finds the value it set.
    connect(m_ok, &QPushButton::clicked, this, [this] {
        m_strName = m_edit->text();
        accept();
    });
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
}

int CCommonAddNameDlg::exec() {
    // Caption and name are read on each run, not at construction, so one dialog object can be used
    // again with new values.
    setWindowTitle(m_strCaption.isEmpty() ? QApplication::applicationDisplayName() : m_strCaption);
    m_edit->setText(m_strName);
    m_edit->selectAll();
    // The size has to be settled before the move below, which centres by the dialog's own
    // rectangle.
    adjustSize();
    // Centred over the owner.
    if (QWidget* owner = parentWidget()) {
        const QRect o = owner->window()->frameGeometry();
        move(o.center() - rect().center());
    }
    return QDialog::exec();
}

}  // namespace vardane
