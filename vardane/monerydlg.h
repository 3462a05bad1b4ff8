#pragma once
// CMoneryDlg: the stake-rule page (注码公式), the record page (recordpage.h)
// of the stake-rule store. Its option is 分层注码, which also switches the
// page's header text; its text is one "1=10=1=1" line per stake. A field that
// is not a number is shown to the user before it counts as 0. GUI thread only.

#include <QString>
#include <string>
#include <vector>

#include "config/monery.h"
#include "config/monerymanager.h"
#include "recordpage.h"

class QCheckBox;

namespace vardane {

class CMoneryDlg : public CStorePage<CMoneryManager, CMonery> {
    Q_OBJECT
public:
    static constexpr int IDD = 138;
    enum StakeControlId : int {
        kList = 1078,
        kAdd = 1079,
        kRename = 1080,
        kDelete = 1081,
        kText = 1082,
        kLayered = 1093,  // 分层注码
    };
    CMoneryDlg(AppContext& services, QWidget* parent);

    // Runs a page of its own as a modal dialog over `owner` until 取消 or Esc.
    static int DoModal(AppContext& services, QWidget* owner);

    std::vector<ResizeMapEntry> GetResizeMap() const override;
    void OnLayerClick();  // 分层注码

    // The page's header text for the layer option.
    static QString HeaderText(bool layer);

    const std::vector<CMonery>& WorkingCopy() const { return m_records; }
    QCheckBox* LayerBox() const { return m_layer; }

protected:
    std::string ShowRecordOptions(int index) override;
    std::vector<int> Options() const override;
    bool ParseInto(const std::string& text, int index) override;
    void StartRecord(int index) override;

private:
    QCheckBox* m_layer;
};

}  // namespace vardane
