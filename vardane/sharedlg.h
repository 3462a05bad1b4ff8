#pragma once
// CShareDlg: the share page (查看分享). Shown from the navigation tree it asks
// the service for the shared strategies; a reply with code 0 calls
// RefreshPage(), which lists the data cache's shares (a reply that arrives
// after the page has gone is dropped). 使用 imports the selected share's
// strategy with its rules into the stores. The navigation view owns the
// page. GUI thread only.

#include "appcontext.h"
#include "dialogresize.h"

class QTreeWidget;

namespace vardane {

class CShareDlg : public CDialogResize {
    Q_OBJECT
public:
    static constexpr int IDD = 143;
    enum ControlId : int {
        kShares = 1021,
        kUse = 1022,     // 使用
        kDelete = 1023,  // 删除
    };
    CShareDlg(AppContext& services, QWidget* parent);

    std::vector<ResizeMapEntry> GetResizeMap() const override;
    // Sends the fetch-shares request; the list waits for the reply.
    void ShownFromTree() override;
    // Rebuilds the list from the cache's shares, in ascending share id.
    void RefreshPage() override;
    void OnUse();  // 使用
    void OnUnshare();  // 删除

    QTreeWidget* List() const { return m_list; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    AppContext& m_services;
    QTreeWidget* m_list;
};

}  // namespace vardane
