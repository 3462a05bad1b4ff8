#include "sharedlg.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTreeWidget>

#include "appmessages.h"
#include "config/monerymanager.h"
#include "config/rulemanager.h"
#include "config/strategymanager.h"
#include "listutil.h"
#include "namelist.h"
#include "service/servicecommands.h"
#include "storemessages.h"
#include "userprompt.h"

namespace vardane {

namespace {

// "稳健跟龙：2 步；投注公式 跟龙、单跳；注码公式 平注"
std::string PreviewSummary(const SharePreview& p) {
    auto join = [](const std::vector<std::string>& names) {
        std::string out;
        for (const std::string& n : names) out += (out.empty() ? "" : "、") + n;
        return out;
    };
    std::string text = "策略 " + p.strategy + "：" + std::to_string(p.steps) + " 步";
    if (!p.rules.empty()) text += "；投注公式 " + join(p.rules);
    if (!p.stakes.empty()) text += "；注码公式 " + join(p.stakes);
    return text;
}

}  // namespace

CShareDlg::CShareDlg(AppContext& services, QWidget* parent)
    : CDialogResize(parent), m_services(services) {
    setObjectName(QStringLiteral("CShareDlg"));
    resize(560, 190);
    m_list = AddControl(kShares, MakeReportList(new QTreeWidget(this)), 4, 4, 552, 148);
    m_list->setHeaderLabels({QStringLiteral("分享ID"), QStringLiteral("发布者"),
                             QStringLiteral("分享心得"), QStringLiteral("策略数据")});
    m_list->setAllColumnsShowFocus(true);
    // A style sheet on the items replaces their selection painting too: say
    // it again, or the chosen row shows white on white.
    m_list->setStyleSheet(
        QStringLiteral("QTreeView::item { border-right: 1px solid #d8d8d8; "
                       "border-bottom: 1px solid #d8d8d8; }"
                       "QTreeView::item:selected { background: palette(highlight); "
                       "color: palette(highlighted-text); }"));
    auto* use = AddControl(kUse, new QPushButton(QStringLiteral("使用"), this), 476, 158, 80, 26);
    use->setAutoDefault(false);
    connect(use, &QPushButton::clicked, this, &CShareDlg::OnUse);
    // Removes one of the user's own shares (the service refuses others').
    auto* remove =
        AddControl(kDelete, new QPushButton(QStringLiteral("删除"), this), 390, 158, 80, 26);
    remove->setAutoDefault(false);
    connect(remove, &QPushButton::clicked, this, &CShareDlg::OnUnshare);
    // The service hands the shares out a page at a time.
    m_prev = AddControl(kPrevPage, new QPushButton(QStringLiteral("上一页"), this), 4, 158, 70, 26);
    m_prev->setAutoDefault(false);
    m_prev->setEnabled(false);
    connect(m_prev, &QPushButton::clicked, this, &CShareDlg::OnPrevPage);
    m_pageNumber = AddControl(kPageNumber, new QLabel(QStringLiteral("第 1 页"), this), 78, 158, 76, 26);
    m_pageNumber->setAlignment(Qt::AlignCenter);
    auto* next = AddControl(kNextPage, new QPushButton(QStringLiteral("下一页"), this), 158, 158, 70, 26);
    next->setAutoDefault(false);
    connect(next, &QPushButton::clicked, this, &CShareDlg::OnNextPage);
    InitResize(false, true);
    AutoSizeColumns(m_list);
}

std::vector<ResizeMapEntry> CShareDlg::GetResizeMap() const {
    return {{kShares, RESIZE_SIZE_X | RESIZE_SIZE_Y},
            {kUse, RESIZE_MOVE_X | RESIZE_MOVE_Y},
            {kDelete, RESIZE_MOVE_X | RESIZE_MOVE_Y},
            {kPrevPage, RESIZE_MOVE_Y},
            {kPageNumber, RESIZE_MOVE_Y},
            {kNextPage, RESIZE_MOVE_Y},
            {-1, 0}};
}

void CShareDlg::ShownFromTree() {
    Fetch(0);
}

void CShareDlg::OnPrevPage() {
    if (m_page > 0) Fetch(m_page - 1);
}

void CShareDlg::OnNextPage() {
    Fetch(m_page + 1);
}

void CShareDlg::Fetch(uint32_t number) {
    const CServiceDataCache& cache = m_services.ws.Cache();
    ShareGetRequest request;
    request.param.uid = cache.m_uid;
    request.param.authkey = cache.m_strAuthKey;
    request.page = number;
    request.done = [page = QPointer<CShareDlg>(this), number](const ServiceOutcome& outcome) {
        if (!page || outcome.code != 0) return;
        if (number > 0 && page->m_services.ws.Cache().m_mapShare.empty()) {
            if (number == page->m_page) {
                page->Fetch(number - 1);  // the page listed has emptied (删除): the one before
                return;
            }
            // Past the last page: the page listed stays, with its shares.
            ShowMessage("已是最后一页", "查看分享");
            return;
        }
        page->m_page = number;
        page->RefreshPage();
    };
    (void)Send(m_services.ws.Commands(), std::move(request));
}

void CShareDlg::OnUnshare() {
    QTreeWidgetItem* row = SelectedRow(m_list);
    if (!row) {
        ShowMessage("未选择规则");
        return;
    }
    const CServiceDataCache& cache = m_services.ws.Cache();
    UnshareRequest request;
    request.param.session = {cache.m_uid, cache.m_strAuthKey};
    request.param.shareid = static_cast<uint32_t>(row->data(0, Qt::UserRole).toLongLong());
    request.done = [page = QPointer<CShareDlg>(this)](const ServiceOutcome& outcome) {
        if (page && outcome.code == 0) page->Fetch(page->m_page);
    };
    (void)Send(m_services.ws.Commands(), std::move(request));
}

void CShareDlg::RefreshPage() {
    m_list->clear();
    m_listed = m_services.ws.Cache().m_mapShare;
    m_pageNumber->setText(QStringLiteral("第 %1 页").arg(qulonglong(m_page) + 1));
    m_prev->setEnabled(m_page > 0);
    for (const auto& [id, share] : m_listed) {
        // The service's texts are shown as UTF-8; invalid bytes show as U+FFFD.
        // The strategy's JSON is printed over many lines; the cell shows it on
        // one, the tooltip as it came.
        // one, the tooltip as it came; a strategy it can read shows as its
        // name and what it uses.
        const QString strategy = QString::fromUtf8(share.strategy);
        SharePreview preview;
        const QString shown = PreviewShareText(share.strategy, preview)
                                  ? QString::fromStdString(PreviewSummary(preview))
                                  : strategy.simplified();
        auto* row = new QTreeWidgetItem(QStringList{
            QString::number(static_cast<int32_t>(share.shareid)), QString::fromUtf8(share.username),
            QString::fromUtf8(share.describe), shown});
        row->setToolTip(3, strategy);
        row->setData(0, Qt::UserRole, static_cast<qlonglong>(id));
        m_list->addTopLevelItem(row);
    }
    AutoSizeColumns(m_list);
}

void CShareDlg::OnUse() {
    QTreeWidgetItem* row = SelectedRow(m_list);
    if (!row) {
        ShowMessage("未选择规则");
        return;
    }
    const auto id = static_cast<uint32_t>(row->data(0, Qt::UserRole).toLongLong());
    auto it = m_listed.find(id);
    if (it == m_listed.end()) return;
    // A text that does not parse changes no store; that, or a failed save,
    // is shown with the file it concerns.
    // Stores another program saved are read again first, so the import adds
    // to the newest records instead of being refused.
    RefreshStore(m_services.ws.Rules());
    RefreshStore(m_services.ws.Moneys());
    RefreshStore(m_services.ws.Strategies());
    std::string error;
    SharePreview preview;
    if (!PreviewShareText(it->second.strategy, preview, &error)) {
        ReportStoreSave(false, error);
        return;
    }
    // Records of the same name are replaced: say which, and ask first.
    std::string replaced;
    auto note = [&](const char* kind, const std::vector<std::string>& names, const auto& store,
                    auto record) {
        std::string found;
        for (const std::string& name : names)
            if (store.FindByName(name, record)) found += (found.empty() ? "" : "、") + name;
        if (!found.empty()) replaced += std::string(replaced.empty() ? "" : "；") + kind + found;
    };
    note("策略 ", std::vector<std::string>{preview.strategy}, m_services.ws.Strategies(),
         CStrategy{});
    note("投注公式 ", preview.rules, m_services.ws.Rules(), CRule{});
    note("注码公式 ", preview.stakes, m_services.ws.Moneys(), CMonery{});
    if (!replaced.empty()) {
        Question q;
        q.text = "导入将替换同名的 " + replaced + "。\n替换吗？";
        q.caption = "查看分享";
        q.buttons = {"替换", "取消"};
        q.defaultButton = 1;
        if (Ask(m_services, q) != 0) return;
    }
    if (!ImportShareText(it->second.strategy,
                         RuleStores{m_services.ws.Rules(), m_services.ws.Moneys()},
                         m_services.ws.Strategies(), &error)) {
        ReportStoreSave(false, error);
        return;
    }
    ShowMessage("已导入 " + PreviewSummary(preview), "查看分享");
}

void CShareDlg::keyPressEvent(QKeyEvent* event) {
    // Enter and Esc: the dialog's OK and cancel, which hide the page.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        accept();
        return;
    }
    CDialogResize::keyPressEvent(event);
}

}  // namespace vardane
