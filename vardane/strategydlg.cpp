#include "strategydlg.h"

#include <QGroupBox>
#include <QPushButton>
#include <QTreeWidget>

#include "listutil.h"

namespace vardane {

CStrategyDlg::CStrategyDlg(AppServices& services, QWidget* parent)
    : CDialogResize(parent), m_services(services) {
    setObjectName(QStringLiteral("CStrategyDlg"));
    resize(560, 190);
    AddControl(1083, new QGroupBox(QStringLiteral("策略"), this), 4, 2, 160, 186);
    auto* list = AddControl(1073, MakeReportList(new QTreeWidget(this)), 12, 20, 144, 128);
    list->setHeaderLabels({QStringLiteral("名称")});
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    AddControl(1053, new QPushButton(QStringLiteral("增加"), this), 12, 154, 46, 26);
    AddControl(1069, new QPushButton(QStringLiteral("编辑"), this), 60, 154, 46, 26);
    AddControl(1070, new QPushButton(QStringLiteral("删除"), this), 108, 154, 46, 26);
    AddControl(1084, new QGroupBox(QStringLiteral("信息"), this), 170, 2, 386, 186);
    auto* steps = AddControl(1006, MakeReportList(new QTreeWidget(this)), 178, 20, 370, 128);
    steps->setHeaderLabels({QStringLiteral("序号"), QStringLiteral("路单"), QStringLiteral("注码"),
                            QStringLiteral("赢"), QStringLiteral("赢跳转序号"),
                            QStringLiteral("输"), QStringLiteral("输跳转序号")});
    AddControl(1054, new QPushButton(QStringLiteral("增加"), this), 268, 154, 44, 26);
    AddControl(1071, new QPushButton(QStringLiteral("编辑"), this), 316, 154, 44, 26);
    AddControl(1072, new QPushButton(QStringLiteral("删除"), this), 364, 154, 44, 26);
    auto* save = AddControl(1, new QPushButton(QStringLiteral("保存"), this), 436, 154, 52, 26);
    save->setDefault(true);
    AddControl(2, new QPushButton(QStringLiteral("取消"), this), 492, 154, 52, 26);
    connect(static_cast<QPushButton*>(GetDlgItem(2)), &QPushButton::clicked, this,
            &QDialog::reject);
    InitResize(true, true);
}

std::vector<ResizeMapEntry> CStrategyDlg::GetResizeMap() const {
    return {{1054, RESIZE_MOVE_X | RESIZE_MOVE_Y},
            {1071, RESIZE_MOVE_X | RESIZE_MOVE_Y},
            {1072, RESIZE_MOVE_X | RESIZE_MOVE_Y},
            {2, RESIZE_MOVE_X | RESIZE_MOVE_Y},
            {1, RESIZE_MOVE_X | RESIZE_MOVE_Y},
            {1006, RESIZE_SIZE_X | RESIZE_SIZE_Y},
            {1073, RESIZE_SIZE_Y},
            {1053, RESIZE_MOVE_Y},
            {1069, RESIZE_MOVE_Y},
            {1070, RESIZE_MOVE_Y},
            {1083, RESIZE_SIZE_Y},
            {1084, RESIZE_SIZE_X | RESIZE_SIZE_Y},
            {1070, RESIZE_MOVE_Y},
            {-1, 0}};
}

}  // namespace vardane
