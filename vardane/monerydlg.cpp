/*
 * Supplies the stake-rule part of a record page: it turns a record into editor text and back, and
 * keeps the layer box in step with the record on show. The base page drives it, calling
 * ShowRecordOptions() when a record is shown, Options() to detect edits and ParseInto() when they
 * are applied. Changes go to the working copy m_records.
 */
#include "monerydlg.h"

#include <QCheckBox>

#include "appmessages.h"
#include "config/ruletext.h"
#include "editorformats.h"
#include "edittext.h"

namespace vardane {

CMoneryDlg::CMoneryDlg(AppContext& services, QWidget* parent)
    : CStorePage(services, parent,
                 Layout{QStringLiteral("注码公式"), QStringLiteral("注码规则"), kList, kAdd,
                        kRename, kDelete, kText, 128, StakeFormatHtml()},
                 services.ws.Moneys(), Naming{QStringLiteral("编辑注码"), true, true}) {
    setObjectName(QStringLiteral("CMoneryDlg"));
    m_layer =
        AddControl(kLayered, new QCheckBox(QStringLiteral("分层注码"), this), 178, 154, 90, 26);
    connect(m_layer, &QCheckBox::clicked, this, &CMoneryDlg::OnLayerClick);
    // Called here and not by the base constructor, because filling the page calls
    // ShowRecordOptions() and Options(), which need this class's overrides and m_layer.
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
    return {{kApply, RESIZE_MOVE_X | RESIZE_MOVE_Y},
            {kCancel, RESIZE_MOVE_X | RESIZE_MOVE_Y},
            {kSave, RESIZE_MOVE_X | RESIZE_MOVE_Y},
            {kList, RESIZE_SIZE_Y},
            {kAdd, RESIZE_MOVE_Y},
            {kRename, RESIZE_MOVE_Y},
            {kDelete, RESIZE_MOVE_Y},
            {kLayered, RESIZE_MOVE_Y},
            {kEditor, RESIZE_SIZE_X | RESIZE_SIZE_Y},
            {kListGroup, RESIZE_SIZE_Y},
            {kInfoGroup, RESIZE_SIZE_X | RESIZE_SIZE_Y},
            {-1, 0}};
}

void CMoneryDlg::OnLayerClick() {
    setWindowTitle(HeaderText(m_layer->isChecked()));
}

std::string CMoneryDlg::ShowRecordOptions(int index) {
    const CMonery& monery = m_records.at(index);
    // Set before the base page takes Options() as its baseline, so showing a record does not count
    // as an edit.
    m_layer->setChecked(monery.Layer != 0);
    return MoneryToText(monery);
}

std::vector<int> CMoneryDlg::Options() const {
    return {m_layer->isChecked() ? 1 : 0};
}

bool CMoneryDlg::ParseInto(const std::string& text, int index) {
    const bool layer = m_layer->isChecked();
    // Parsed into a local first, so bad text or a declined zero leaves the record as it was.
    CMonery monery;
    std::string error;
    int line = 0;
    if (!ParseMoneryText(text, layer, monery, error, &line)) {
        ShowMessage(error, kRuleTextCaption);
        SelectLine(m_text, line);
        return false;
    }
    // A field that is not a number counts as 0: the user sees which first.
    if (!ConfirmStakeZeros(m_services, text, layer, m_text)) return false;
    CMonery& selected = m_records.at(index);
    // The text holds only stake lines, so the name is carried over before the whole record is
    // replaced.
    monery.Name = selected.Name;
    selected = std::move(monery);
    return true;
}

void CMoneryDlg::StartRecord(int index) {
    CMonery& monery = m_records.at(index);
    std::string error;
    // If the template does not parse, the record starts with no stakes instead of a partial list.
    if (!ParseMoneryText(kStakeTemplate, false, monery, error)) monery.Directorys.clear();
}

}  // namespace vardane
