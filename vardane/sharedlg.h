#pragma once
// CShareDlg: the share page (查看分享): shared strategies. Controls and layout so far; fetching and
// importing come with the service pages. GUI thread only; the navigation view owns the page.

#include "appservices.h"
#include "dialogresize.h"

namespace vardane {

class CShareDlg : public CDialogResize {
    Q_OBJECT
public:
    static constexpr int IDD = 143;
    CShareDlg(AppServices& services, QWidget* parent);

    std::vector<ResizeMapEntry> GetResizeMap() const override;

private:
    AppServices& m_services;
};

}  // namespace vardane
