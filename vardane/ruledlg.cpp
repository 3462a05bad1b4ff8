#include "ruledlg.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTextEdit>
#include <QTreeWidget>

#include "listutil.h"

namespace vardane {

CRuleDlg::CRuleDlg(AppServices& services, QWidget* parent)
    : CDialogResize(parent), m_services(services) {
    setObjectName(QStringLiteral("CRuleDlg"));
    resize(560, 190);
    AddControl(1083, new QGroupBox(QStringLiteral("路单规则"), this), 4, 2, 160, 186);
    auto* list = AddControl(1074, MakeReportList(new QTreeWidget(this)), 12, 20, 144, 128);
    list->setHeaderLabels({QStringLiteral("名称")});
    list->setSortingEnabled(true);
    list->sortByColumn(0, Qt::AscendingOrder);
    AddControl(1075, new QPushButton(QStringLiteral("增加"), this), 12, 154, 46, 26);
    AddControl(1076, new QPushButton(QStringLiteral("编辑"), this), 60, 154, 46, 26);
    AddControl(1077, new QPushButton(QStringLiteral("删除"), this), 108, 154, 46, 26);
    AddControl(1084, new QGroupBox(QStringLiteral("信息"), this), 170, 2, 386, 186);
    auto* text = AddControl(1031, new QTextEdit(this), 178, 20, 370, 100);
    text->setAcceptRichText(false);
    AddControl(1089, new QRadioButton(QStringLiteral("不回揽"), this), 178, 126, 70, 22);
    AddControl(1090, new QRadioButton(QStringLiteral("中回揽"), this), 250, 126, 70, 22);
    AddControl(1091, new QRadioButton(QStringLiteral("错回揽"), this), 322, 126, 70, 22);
    AddControl(1102, new QCheckBox(QStringLiteral("遇和不计"), this), 400, 126, 90, 22);
    AddControl(1071, new QPushButton(QStringLiteral("修改"), this), 380, 154, 52, 26);
    auto* save = AddControl(1, new QPushButton(QStringLiteral("保存"), this), 436, 154, 52, 26);
    save->setDefault(true);
    AddControl(2, new QPushButton(QStringLiteral("取消"), this), 492, 154, 52, 26);
    connect(static_cast<QPushButton*>(GetDlgItem(2)), &QPushButton::clicked, this,
            &QDialog::reject);
    InitResize(false, true);
}

std::vector<ResizeMapEntry> CRuleDlg::GetResizeMap() const {
    return {{1071, RESIZE_MOVE_Y},
            {1089, RESIZE_SIZE_Y},
            {2, RESIZE_MOVE_X | RESIZE_MOVE_Y},
            {1, RESIZE_MOVE_X | RESIZE_MOVE_Y},
            {1074, RESIZE_SIZE_Y},
            {1075, RESIZE_MOVE_Y},
            {1076, RESIZE_MOVE_Y},
            {1077, RESIZE_MOVE_Y},
            {1083, RESIZE_SIZE_Y},
            {1084, RESIZE_SIZE_X | RESIZE_SIZE_Y},
            {1031, RESIZE_SIZE_X | RESIZE_SIZE_Y},
            {1089, RESIZE_MOVE_Y},
            {1090, RESIZE_MOVE_Y},
            {1091, RESIZE_MOVE_Y},
            {1102, RESIZE_MOVE_Y},
            {1071, RESIZE_MOVE_X | RESIZE_MOVE_Y},
            {-1, 0}};
}

}  // namespace vardane
