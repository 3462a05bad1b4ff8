#include "test2dlg.h"

#include <QComboBox>
#include <QTreeWidget>

#include "listutil.h"

namespace vardane {

CTest2Dlg::CTest2Dlg(AppServices& services, QWidget* parent)
    : CDialogResize(parent), m_services(services) {
    setObjectName(QStringLiteral("CTest2Dlg"));
    resize(560, 190);
    m_list = AddControl(1002, MakeReportList(new QTreeWidget(this)), 4, 34, 552, 152);
    m_list->setHeaderLabels({QStringLiteral("桌子代号"), QStringLiteral("桌子名称")});
    m_strategy = AddControl(1019, new QComboBox(this), 4, 4, 200, 24);
    m_strategy->setEditable(true);
    InitResize(false, true);
    AutoSizeColumns(m_list);
}

std::vector<ResizeMapEntry> CTest2Dlg::GetResizeMap() const {
    return {{1002, RESIZE_SIZE_X}, {1002, RESIZE_SIZE_Y}, {-1, 0}};
}

}  // namespace vardane
