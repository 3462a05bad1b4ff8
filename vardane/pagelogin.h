#pragma once
// CPageLogin: the login page (登录). 登录 sends a login to the service and
// remembers the account in the user's profile (the password only in
// protected form); 取消 logs out locally. The login's completion calls
// RefreshPage(), which shows the state of the data cache (a reply that
// arrives after the page has gone is dropped). The navigation view owns the
// page. GUI thread only.

#include <QString>

#include "appcontext.h"
#include "dialogresize.h"

class QLineEdit;
class QPushButton;

class QLabel;

namespace vardane {

class CPageLogin : public CDialogResize {
    Q_OBJECT
public:
    static constexpr int IDD = 134;
    enum ControlId : int {
        kLogin = 1,   // 登录
        kLogout = 2,  // 取消
        kUserLabel = 1010,
        kPasswordLabel = 1011,
        kUser = 1012,
        kPassword = 1013,
        kState = 1014,
    };
    CPageLogin(AppContext& services, QWidget* parent);

    std::vector<ResizeMapEntry> GetResizeMap() const override;

    void OnLogin();   // 登录 or Enter
    void OnLogout();  // 取消 or Esc
    // The login state of the data cache, shown in the buttons and fields.
    void RefreshPage() override;
    // A login that got no answer: its reason goes to the status bar.
    void TransferFailed(const std::string& why);

    QString m_strUser;
    QString m_strPwd;

    QLineEdit* UserEdit() const { return m_user; }
    // "已登录：<account>" or "未登录".
    QLabel* StateLabel() const { return m_state; }
    QLineEdit* PasswordEdit() const { return m_pwd; }
    QPushButton* LoginButton() const { return m_login; }
    QPushButton* LogoutButton() const { return m_logout; }

public slots:
    void reject() override;  // Esc logs out; the page stays

private:
    void ReadControls();
    void WriteControls();
    void ShowState(bool loggedIn);

    AppContext& m_services;
    QLineEdit* m_user;
    QLabel* m_state;
    QLineEdit* m_pwd;
    QPushButton* m_login;
    QPushButton* m_logout;
};

}  // namespace vardane
