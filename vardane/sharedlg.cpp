#include "sharedlg.h"

#include <QPushButton>
#include <QTreeWidget>

#include "listutil.h"

namespace vardane {

CShareDlg::CShareDlg(AppServices& services, QWidget* parent)
    : CDialogResize(parent), m_services(services) {
    setObjectName(QStringLiteral("CShareDlg"));
    resize(560, 190);
    auto* list = AddControl(1021, MakeReportList(new QTreeWidget(this)), 4, 4, 552, 148);
    list->setHeaderLabels({QStringLiteral("分享ID"), QStringLiteral("发布者"),
                           QStringLiteral("分享心得"), QStringLiteral("策略数据")});
    AddControl(1022, new QPushButton(QStringLiteral("使用"), this), 476, 158, 80, 26);
    InitResize(false, true);
    AutoSizeColumns(list);
}

std::vector<ResizeMapEntry> CShareDlg::GetResizeMap() const {
    return {{1021, RESIZE_SIZE_X},
            {1021, RESIZE_SIZE_Y},
            {1022, RESIZE_MOVE_X | RESIZE_MOVE_Y},
            {-1, 0}};
}

}  // namespace vardane
