#pragma once
// CStrategyDlg: the strategy page (策略配置): strategies and their steps. Controls and layout so
// far; the editing comes with the editor pages. GUI thread only; the navigation view owns the page.

#include "appservices.h"
#include "dialogresize.h"

namespace vardane {

class CStrategyDlg : public CDialogResize {
    Q_OBJECT
public:
    static constexpr int IDD = 136;
    CStrategyDlg(AppServices& services, QWidget* parent);

    std::vector<ResizeMapEntry> GetResizeMap() const override;

private:
    AppServices& m_services;
};

}  // namespace vardane
