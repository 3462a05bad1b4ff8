/*
 * Moves an account between the edit fields, two strings, the profile and a login command.
 * OnLogin() sends the request and leaves the buttons as they are; the reply handler then calls
 * RefreshPage(), which takes the new state from the data cache. ReadControls() must run before the
 * strings are used, since typing changes only the fields.
 */
#include "pagelogin.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

#include "service/servicecommands.h"
#include "userprofile.h"

namespace vardane {

CPageLogin::CPageLogin(AppContext& services, QWidget* parent)
    : CDialogResize(parent), m_services(services) {
    setObjectName(QStringLiteral("CPageLogin"));
    resize(560, 190);
    AddControl(kUserLabel, new QLabel(QStringLiteral("账号："), this), 24, 24, 60, 26);
    m_user = AddControl(kUser, new QLineEdit(this), 88, 24, 320, 26);
    AddControl(kPasswordLabel, new QLabel(QStringLiteral("密码："), this), 24, 60, 60, 26);
    m_pwd = AddControl(kPassword, new QLineEdit(this), 88, 60, 320, 26);
    m_pwd->setEchoMode(QLineEdit::Password);
    m_login = AddControl(kLogin, new QPushButton(QStringLiteral("登录"), this), 424, 24, 80, 26);
    // Enter presses this button; switching off autoDefault on the other one keeps it from taking
    // over that role when it has the focus.
    m_login->setDefault(true);
    m_logout = AddControl(kLogout, new QPushButton(QStringLiteral("取消"), this), 424, 60, 80, 26);
    m_logout->setAutoDefault(false);
    // Who is logged in, in words (the fields only grey out).
    m_state = AddControl(kState, new QLabel(this), 88, 100, 320, 26);
    // Plain text, so an account name that contains markup is shown literally.
    m_state->setTextFormat(Qt::PlainText);
    connect(m_login, &QPushButton::clicked, this, &CPageLogin::OnLogin);
    connect(m_logout, &QPushButton::clicked, this, &CPageLogin::OnLogout);
    InitResize(false, true);

    ShowState(false);
    m_strUser = ReadProfileString(QStringLiteral("UserName"));
    m_strPwd = ReadRememberedPassword();
    WriteControls();
}

std::vector<ResizeMapEntry> CPageLogin::GetResizeMap() const {
    return {{kUser, RESIZE_SIZE_X},   {kPassword, RESIZE_SIZE_X}, {kLogin, RESIZE_MOVE_X},
            {kLogout, RESIZE_MOVE_X}, {kState, RESIZE_SIZE_X},    {-1, 0}};
}

void CPageLogin::ReadControls() {
    m_strUser = m_user->text();
    m_strPwd = m_pwd->text();
}

void CPageLogin::WriteControls() {
    m_user->setText(m_strUser);
    m_pwd->setText(m_strPwd);
}

void CPageLogin::ShowState(bool loggedIn) {
    // Shows m_strUser, the name last read from the field or the profile, not text typed since.
    m_state->setText(loggedIn ? QStringLiteral("已登录：") + m_strUser : QStringLiteral("未登录"));
    m_login->setEnabled(!loggedIn);
    m_logout->setEnabled(loggedIn);
    m_user->setEnabled(!loggedIn);
    m_pwd->setEnabled(!loggedIn);
}

void CPageLogin::OnLogin() {
    ReadControls();
    LoginRequest request;
    request.param.username = m_strUser.toStdString();
    request.param.password = m_strPwd.toStdString();
    request.done = [page = QPointer<CPageLogin>(this)](const ServiceOutcome& outcome) {
        if (!page) return;
        if (!outcome.transferOk) page->TransferFailed(outcome.transferError);
        // Runs after a failed transfer too, so the buttons and fields match the cache again.
        page->RefreshPage();
    };
    (void)Send(m_services.ws.Commands(), std::move(request));
    WriteProfileString(QStringLiteral("UserName"), m_strUser);
    WriteRememberedPassword(m_strPwd);
}

void CPageLogin::OnLogout() {
    m_services.ws.Cache().m_bLogin = 0;
    ShowState(false);
}

void CPageLogin::reject() {
    // The base reject() is not called, because it would hide the page.
    OnLogout();
}

void CPageLogin::TransferFailed(const std::string& why) {
    emit StatusText(QStringLiteral("登录失败：") +
                    QString::fromUtf8(why.data(), static_cast<qsizetype>(why.size())));
}

void CPageLogin::RefreshPage() {
    // Any value other than 1 counts as logged out.
    ShowState(m_services.ws.Cache().m_bLogin == 1);
    // Puts the stored strings back, replacing text typed since OnLogin() read the fields.
    WriteControls();
}

}  // namespace vardane
