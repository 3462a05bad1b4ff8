#pragma once
// CPageLogin: the login page (登录). Controls and layout so far; the login comes with the service
// pages. GUI thread only; the navigation view owns the page.

#include "appservices.h"
#include "dialogresize.h"

namespace vardane {

class CPageLogin : public CDialogResize {
    Q_OBJECT
public:
    static constexpr int IDD = 134;
    CPageLogin(AppServices& services, QWidget* parent);

    std::vector<ResizeMapEntry> GetResizeMap() const override;

private:
    AppServices& m_services;
};

}  // namespace vardane
