#pragma once
// CRuleDlg: the road-rule page (投注公式): list of rules, rule text and options. Controls and
// layout so far; the editing comes with the editor pages. GUI thread only; the navigation view owns
// the page.

#include "appservices.h"
#include "dialogresize.h"

namespace vardane {

class CRuleDlg : public CDialogResize {
    Q_OBJECT
public:
    static constexpr int IDD = 137;
    CRuleDlg(AppServices& services, QWidget* parent);

    std::vector<ResizeMapEntry> GetResizeMap() const override;

private:
    AppServices& m_services;
};

}  // namespace vardane
