#pragma once
// CMoneryDlg: the stake-rule page (注码公式). It edits a working copy of the
// stake-rule store like the road-rule page does: a sorted name list whose
// rows carry their record's index, the selected rule's text and the 分层注码
// option. 修改 parses the text into the selected rule, 保存 hands the copy to
// the store and tells the chart view. A child of the navigation view, or a
// modal dialog of the strategy step dialog (DoModal). The services must
// outlive the page. GUI thread only.

#include <string>
#include <vector>

#include "appservices.h"
#include "config/monery.h"
#include "dialogresize.h"

class QCheckBox;
class QTextEdit;
class QTreeWidget;

namespace vardane {

class CMoneryDlg : public CDialogResize {
    Q_OBJECT
public:
    static constexpr int IDD = 138;
    CMoneryDlg(AppServices& services, QWidget* parent);

    // Runs a page of its own as a modal dialog over `owner` until 取消 or Esc.
    static int DoModal(AppServices& services, QWidget* owner);

    std::vector<ResizeMapEntry> GetResizeMap() const override;
    // Rebuilds the rows from a fresh copy of the store; no row selected.
    void ShownFromTree() override;
    // Text typed and not applied with 修改: asks to apply, discard or stay.
    bool CanLeave() override;
    // 取消 and Esc: as CanLeave, then hide (or close the modal page).
    void reject() override;

    void OnAdd();
    void OnRename();
    void OnDelete();
    void OnApply();       // 修改
    void OnSave();        // 保存
    void OnLayerClick();  // 分层注码
    // Shows the selected record; asks first about unapplied text of another
    // (see CRuleDlg::ShowSelected).
    void ShowSelected();

    // The page's header text for the layer option.
    static QString HeaderText(bool layer);

    const std::vector<CMonery>& WorkingCopy() const { return m_arrMonerys; }
    QTreeWidget* List() const { return m_list; }
    QTextEdit* TextBox() const { return m_text; }
    QCheckBox* LayerBox() const { return m_layer; }
    int ShownRow() const { return m_nShownRow; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FillList();
    void ReadControls();
    void WriteControls();
    void ShowRecord(int index);
    // Parses the editor into record `index`; a field that is not a number is
    // shown to the user first. False when nothing was applied.
    bool ApplyTo(int index);
    bool EditorChanged();
    bool SettleEditor();

    AppServices& m_services;
    QTreeWidget* m_list;
    QTextEdit* m_text;
    QCheckBox* m_layer;

    std::vector<CMonery> m_arrMonerys;
    std::string m_strText;  // line breaks "\r\n"
    bool m_bLayer = false;
    int m_nShownRow = -1;
    int m_nShownRecord = -1;
    std::string m_strShownText;
    bool m_bShownLayer = false;
};

}  // namespace vardane
