#pragma once
// CMoneryDlg: the stake-rule page (注码公式): list of stake rules and stake text. Controls and
// layout so far; the editing comes with the editor pages. GUI thread only; the navigation view owns
// the page.

#include "appservices.h"
#include "dialogresize.h"

namespace vardane {

class CMoneryDlg : public CDialogResize {
    Q_OBJECT
public:
    static constexpr int IDD = 138;
    CMoneryDlg(AppServices& services, QWidget* parent);

    std::vector<ResizeMapEntry> GetResizeMap() const override;

private:
    AppServices& m_services;
};

}  // namespace vardane
