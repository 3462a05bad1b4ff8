#include "monerydlg.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QPushButton>
#include <QTextEdit>
#include <QTreeWidget>

#include "listutil.h"

namespace vardane {

CMoneryDlg::CMoneryDlg(AppServices& services, QWidget* parent)
    : CDialogResize(parent), m_services(services) {
    setObjectName(QStringLiteral("CMoneryDlg"));
    resize(560, 190);
    AddControl(1083, new QGroupBox(QStringLiteral("注码规则"), this), 4, 2, 160, 186);
    auto* list = AddControl(1078, MakeReportList(new QTreeWidget(this)), 12, 20, 144, 128);
    list->setHeaderLabels({QStringLiteral("名称")});
    list->setSortingEnabled(true);
    list->sortByColumn(0, Qt::AscendingOrder);
    AddControl(1079, new QPushButton(QStringLiteral("增加"), this), 12, 154, 46, 26);
    AddControl(1080, new QPushButton(QStringLiteral("编辑"), this), 60, 154, 46, 26);
    AddControl(1081, new QPushButton(QStringLiteral("删除"), this), 108, 154, 46, 26);
    AddControl(1084, new QGroupBox(QStringLiteral("信息"), this), 170, 2, 386, 186);
    auto* text = AddControl(1082, new QTextEdit(this), 178, 20, 370, 128);
    text->setAcceptRichText(false);
    AddControl(1093, new QCheckBox(QStringLiteral("分层注码"), this), 178, 154, 90, 26);
    AddControl(1071, new QPushButton(QStringLiteral("修改"), this), 380, 154, 52, 26);
    auto* save = AddControl(1, new QPushButton(QStringLiteral("保存"), this), 436, 154, 52, 26);
    save->setDefault(true);
    AddControl(2, new QPushButton(QStringLiteral("取消"), this), 492, 154, 52, 26);
    connect(static_cast<QPushButton*>(GetDlgItem(2)), &QPushButton::clicked, this,
            &QDialog::reject);
    InitResize(false, true);
}

std::vector<ResizeMapEntry> CMoneryDlg::GetResizeMap() const {
    return {{1071, RESIZE_MOVE_X | RESIZE_MOVE_Y},
            {2, RESIZE_MOVE_X | RESIZE_MOVE_Y},
            {1, RESIZE_MOVE_X | RESIZE_MOVE_Y},
            {1078, RESIZE_SIZE_Y},
            {1079, RESIZE_MOVE_Y},
            {1080, RESIZE_MOVE_Y},
            {1081, RESIZE_MOVE_Y},
            {1093, RESIZE_MOVE_Y},
            {1082, RESIZE_SIZE_X | RESIZE_SIZE_Y},
            {1083, RESIZE_SIZE_Y},
            {1084, RESIZE_SIZE_X | RESIZE_SIZE_Y},
            {-1, 0}};
}

}  // namespace vardane
