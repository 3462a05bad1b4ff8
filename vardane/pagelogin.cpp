#include "pagelogin.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace vardane {

CPageLogin::CPageLogin(AppServices& services, QWidget* parent)
    : CDialogResize(parent), m_services(services) {
    setObjectName(QStringLiteral("CPageLogin"));
    resize(560, 190);
    AddControl(1010, new QLabel(QStringLiteral("账号："), this), 24, 24, 60, 26);
    AddControl(1012, new QLineEdit(this), 88, 24, 320, 26);
    AddControl(1011, new QLabel(QStringLiteral("密码："), this), 24, 60, 60, 26);
    auto* pwd = AddControl(1013, new QLineEdit(this), 88, 60, 320, 26);
    pwd->setEchoMode(QLineEdit::Password);
    auto* login = AddControl(1, new QPushButton(QStringLiteral("登录"), this), 424, 24, 80, 26);
    login->setDefault(true);
    AddControl(2, new QPushButton(QStringLiteral("取消"), this), 424, 60, 80, 26);
    InitResize(false, true);
}

std::vector<ResizeMapEntry> CPageLogin::GetResizeMap() const {
    return {{1012, RESIZE_SIZE_X},
            {1013, RESIZE_SIZE_X},
            {1, RESIZE_MOVE_X},
            {2, RESIZE_MOVE_X},
            {-1, 0}};
}

}  // namespace vardane
