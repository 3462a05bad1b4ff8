#include "monerydlg.h"

#include <QCheckBox>

#include "appmessages.h"
#include "config/ruletext.h"

namespace vardane {

CMoneryDlg::CMoneryDlg(AppContext& services, QWidget* parent)
    : CStorePage(services, parent,
                 Layout{QStringLiteral("注码规则"), 1078, 1079, 1080, 1081, 1082, 128},
                 services.ws.Moneys(), Naming{QStringLiteral("编辑注码"), true, true}) {
    setObjectName(QStringLiteral("CMoneryDlg"));
    m_layer = AddControl(1093, new QCheckBox(QStringLiteral("分层注码"), this), 178, 154, 90, 26);
    connect(m_layer, &QCheckBox::clicked, this, &CMoneryDlg::OnLayerClick);
    InitPage();
    setWindowTitle(HeaderText(m_layer->isChecked()));
}

int CMoneryDlg::DoModal(AppContext& services, QWidget* owner) {
    CMoneryDlg page(services, nullptr);
    return RunModal(page, owner);
}

QString CMoneryDlg::HeaderText(bool layer) {
    return layer ? QStringLiteral("注码规则(序号=金额=赢跳到序号=输跳到序号=分层赢次数=分层输次数)")
                 : QStringLiteral("注码规则(序号=金额=赢跳到序号=输跳到序号)");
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

void CMoneryDlg::OnLayerClick() {
    setWindowTitle(HeaderText(m_layer->isChecked()));
}

std::string CMoneryDlg::ShowRecordOptions(int index) {
    const CMonery& monery = m_records.at(index);
    m_layer->setChecked(monery.Layer != 0);
    return MoneryToText(monery);
}

std::vector<int> CMoneryDlg::Options() const {
    return {m_layer->isChecked() ? 1 : 0};
}

bool CMoneryDlg::ParseInto(const std::string& text, int index) {
    const bool layer = m_layer->isChecked();
    CMonery monery;
    std::string error;
    if (!ParseMoneryText(text, layer, monery, error)) {
        ShowMessage(error, kRuleTextCaption);
        return false;
    }
    // A field that is not a number counts as 0: the user sees which first.
    if (!ConfirmStakeZeros(m_services, text, layer, m_text)) return false;
    CMonery& selected = m_records.at(index);
    monery.Name = selected.Name;
    selected = std::move(monery);
    return true;
}

}  // namespace vardane
