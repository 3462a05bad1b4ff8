/*
 * Lists the live tables held in the service's cache and turns a click on a row into a road request
 * for that table. RefreshPage copies ids and names into the rows, so the list is a snapshot;
 * OnTableClicked takes only the id from the row and looks everything else up in the cache again.
 * The reply does not come back to this page, because the request carries the chart view's own
 * reply handler.
 */
#include "test2dlg.h"

#include <QComboBox>
#include <QLabel>
#include <QTreeWidget>

#include "config/strategymanager.h"
#include "listutil.h"
#include "service/httpcmdmanager.h"
#include "service/servicecommands.h"
#include "service/servicedatacache.h"
#include "vardanedoc.h"
#include "vardaneview.h"

namespace vardane {

namespace {
// Column 0 keeps the numeric table id under this role, so a click need not parse the displayed
// text.
constexpr int kTableIdRole = Qt::UserRole;
}

CTest2Dlg::CTest2Dlg(AppContext& services, QWidget* parent)
    : CDialogResize(parent), m_services(services) {
    setObjectName(QStringLiteral("CTest2Dlg"));
    resize(560, 190);
    auto* label = new QLabel(QStringLiteral("回放策略："), this);
    label->setGeometry(6, 4, 70, 24);
    m_strategy = AddControl(kStrategy, new QComboBox(this), 78, 4, 200, 24);
    m_strategy->setEditable(true);
    // A typed strategy name is used as it stands for the request; NoInsert keeps it from becoming
    // an entry of the box.
    m_strategy->setInsertPolicy(QComboBox::NoInsert);
    m_strategy->setToolTip(QStringLiteral("回放所用的策略"));
    m_list = AddControl(kTables, MakeReportList(new QTreeWidget(this)), 4, 34, 552, 152);
    m_list->setHeaderLabels({QStringLiteral("桌子代号"), QStringLiteral("桌子名称")});
    m_list->setAllColumnsShowFocus(true);
    m_list->setAlternatingRowColors(true);  // stands in for the grid lines
    connect(m_list, &QTreeWidget::itemClicked, this, [this] { OnTableClicked(); });
    InitResize(false, true);
    AutoSizeColumns(m_list);
}

std::vector<ResizeMapEntry> CTest2Dlg::GetResizeMap() const {
    return {{kTables, RESIZE_SIZE_X | RESIZE_SIZE_Y}, {-1, 0}};
}

void CTest2Dlg::RefreshPage() {
    m_list->clear();
    // The cache's map is ordered by table id.
    for (const auto& [id, table] : m_services.ws.Cache().m_mapTable) {
        auto* row = new QTreeWidgetItem({QString::asprintf("%d", static_cast<int>(id)),
                                         QString::fromStdString(table.tablename)});
        row->setData(0, kTableIdRole, static_cast<int>(id));
        m_list->addTopLevelItem(row);
    }
    RefillStrategyBox(m_strategy, &m_services.ws.Strategies());
    AutoSizeColumns(m_list);
}

bool CTest2Dlg::OnTableClicked() {
    const auto rows = m_list->selectedItems();
    if (rows.isEmpty()) return false;
    const int tableId = rows.front()->data(0, kTableIdRole).toInt();
    // The cache may have changed since the rows were built, so the id is looked up again; the url
    // then comes from the current entry.
    const auto it = m_services.ws.Cache().m_mapTable.find(static_cast<uint32_t>(tableId));
    if (it == m_services.ws.Cache().m_mapTable.end()) return false;
    // Without a document or a chart view nobody could take the reply, so no request is sent.
    CVardaneView* chart = m_services.doc ? m_services.doc->FirstView() : nullptr;
    if (!chart) return false;
    RoadRequest request;
    request.param.tableid = tableId;
    request.param.url = it->second.url;
    request.param.strategyName = m_strategy->currentText().toStdString();
    request.done = chart->RoadReplies();
    return Send(m_services.ws.Commands(), std::move(request));
}

}  // namespace vardane
