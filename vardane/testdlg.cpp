#include "testdlg.h"

#include <QComboBox>
#include <QGroupBox>
#include <QPushButton>
#include <QTextEdit>
#include <QTreeWidget>

#include "config/strategymanager.h"
#include "listutil.h"

namespace vardane {

CTestDlg::CTestDlg(AppServices& services, QWidget* parent)
    : CDialogResize(parent), m_services(services) {
    setObjectName(QStringLiteral("CTestDlg"));
    resize(560, 190);
    AddControl(1083, new QGroupBox(QStringLiteral("历史路单"), this), 4, 2, 160, 186);
    m_list = AddControl(1074, MakeReportList(new QTreeWidget(this)), 12, 20, 144, 128);
    m_list->setHeaderLabels({QStringLiteral("名称")});
    m_list->setSortingEnabled(true);
    m_list->sortByColumn(0, Qt::AscendingOrder);
    AddControl(1075, new QPushButton(QStringLiteral("增加"), this), 12, 154, 46, 26);
    AddControl(1076, new QPushButton(QStringLiteral("编辑"), this), 60, 154, 46, 26);
    AddControl(1077, new QPushButton(QStringLiteral("删除"), this), 108, 154, 46, 26);
    AddControl(1084, new QGroupBox(QStringLiteral("路单信息"), this), 170, 2, 386, 186);
    m_text = AddControl(1018, new QTextEdit(this), 178, 20, 370, 128);
    m_text->setAcceptRichText(false);
    AddControl(1092, new QPushButton(QStringLiteral("随机生成"), this), 178, 154, 72, 26);
    m_strategy = AddControl(1019, new QComboBox(this), 254, 155, 120, 24);
    m_strategy->setEditable(true);
    AddControl(1071, new QPushButton(QStringLiteral("修改"), this), 380, 154, 52, 26);
    auto* ok = AddControl(1, new QPushButton(QStringLiteral("确定"), this), 436, 154, 52, 26);
    ok->setDefault(true);
    AddControl(2, new QPushButton(QStringLiteral("取消"), this), 492, 154, 52, 26);
    connect(static_cast<QPushButton*>(GetDlgItem(2)), &QPushButton::clicked, this,
            &QDialog::reject);
    InitResize(false, true);
}

std::vector<ResizeMapEntry> CTestDlg::GetResizeMap() const {
    return {{1071, RESIZE_MOVE_Y},
            {2, RESIZE_MOVE_X | RESIZE_MOVE_Y},
            {1, RESIZE_MOVE_X | RESIZE_MOVE_Y},
            {1074, RESIZE_SIZE_Y},
            {1075, RESIZE_MOVE_Y},
            {1076, RESIZE_MOVE_Y},
            {1077, RESIZE_MOVE_Y},
            {1083, RESIZE_SIZE_Y},
            {1084, RESIZE_SIZE_X | RESIZE_SIZE_Y},
            {1018, RESIZE_SIZE_X | RESIZE_SIZE_Y},
            {1092, RESIZE_MOVE_Y},
            {1071, RESIZE_MOVE_X | RESIZE_MOVE_Y},
            {1019, RESIZE_MOVE_Y},
            {-1, 0}};
}

void CTestDlg::RefreshPage() {
    const QString current = m_strategy->currentText();
    std::vector<CStrategy> all;
    if (m_services.strategies) m_services.strategies->GetAll(all);
    m_strategy->clear();
    QStringList names;
    for (const auto& s : all) names << QString::fromStdString(s.Name);
    QStringList sorted = names;
    sorted.sort(Qt::CaseInsensitive);
    m_strategy->addItems(sorted);
    if (current.isEmpty())
        m_strategy->setEditText(names.isEmpty() ? QString() : names.front());
    else
        m_strategy->setEditText(current);
}

}  // namespace vardane
