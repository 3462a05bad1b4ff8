#pragma once
// CShareDlg: the share page (查看分享). Shown from the navigation tree it asks
// the service for the first page of shared strategies; a reply with code 0
// calls RefreshPage(), which lists the data cache's shares (a reply that
// arrives after the page has gone is dropped). 上一页 and 下一页 ask for the
// page before or after; a page with no shares leaves the one listed. 使用
// imports the selected share's strategy with its rules into the stores, from
// the shares listed. The navigation view owns the page. GUI thread only.

#include <cstdint>
#include <map>

#include "appcontext.h"
#include "dialogresize.h"
#include "service/servicedatacache.h"

class QLabel;
class QPushButton;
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
        kPrevPage = 1024,  // 上一页
        kNextPage = 1025,  // 下一页
        kPageNumber = 1026,  // "第 N 页"
    };
    CShareDlg(AppContext& services, QWidget* parent);

    std::vector<ResizeMapEntry> GetResizeMap() const override;
    // Sends the fetch-shares request for the first page; the list waits for
    // the reply.
    void ShownFromTree() override;
    // Rebuilds the list from the cache's shares, in ascending share id.
    void RefreshPage() override;
    void OnUse();  // 使用
    void OnUnshare();  // 删除
    void OnPrevPage();  // 上一页
    void OnNextPage();  // 下一页

    QTreeWidget* List() const { return m_list; }
    uint32_t Page() const { return m_page; }  // the page listed, from 0

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    // Asks for page `page`; the reply lists it, or says there is none.
    void Fetch(uint32_t page);

    AppContext& m_services;
    QTreeWidget* m_list;
    QPushButton* m_prev;
    QLabel* m_pageNumber;
    uint32_t m_page = 0;
    std::map<uint32_t, tagTarn_Share_Info> m_listed;  // the shares in the list, by id
};

}  // namespace vardane
