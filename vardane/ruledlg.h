#pragma once
// CRuleDlg: the road-rule page (投注公式). It edits a working copy of the
// road-rule store: a name list sorted by name on the left (each row's item
// data is its record's index in the working copy), the selected rule's text
// and options on the right. 修改 parses the text into the selected rule, 保存
// hands the whole copy to the store and tells the chart view. The page is a
// child of the navigation view, or a modal dialog of the strategy step
// dialog (DoModal). The services must outlive the page. GUI thread only.

#include <string>
#include <vector>

#include "appservices.h"
#include "config/rule.h"
#include "dialogresize.h"

class QButtonGroup;
class QCheckBox;
class QTextEdit;
class QTreeWidget;

namespace vardane {

class CRuleDlg : public CDialogResize {
    Q_OBJECT
public:
    static constexpr int IDD = 137;
    CRuleDlg(AppServices& services, QWidget* parent);

    // Runs a page of its own as a modal dialog over `owner` until 取消 or Esc.
    static int DoModal(AppServices& services, QWidget* owner);

    std::vector<ResizeMapEntry> GetResizeMap() const override;
    // Rebuilds the rows from a fresh copy of the store; no row selected.
    void ShownFromTree() override;
    // Text typed and not applied with 修改: asks to apply, discard or stay.
    bool CanLeave() override;
    // 取消 and Esc: as CanLeave, then hide (or close the modal page).
    void reject() override;

    // The buttons (also called by tests).
    void OnAdd();
    void OnRename();
    void OnDelete();
    void OnApply();  // 修改
    void OnSave();   // 保存
    // Shows the selected record (an empty editor when none is selected). When
    // that is another record than the one shown and the editor holds text not
    // applied with 修改, the user is asked first; "stay" selects the shown
    // record again.
    void ShowSelected();

    const std::vector<CRule>& WorkingCopy() const { return m_arrRules; }
    QTreeWidget* List() const { return m_list; }
    QTextEdit* TextBox() const { return m_text; }
    int ShownRow() const { return m_nShownRow; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FillList();
    void ReadControls();
    void WriteControls();
    // Shows record `index` of the working copy (-1: an empty editor).
    void ShowRecord(int index);
    // Parses the editor into record `index`; false after the parser's message.
    bool ApplyTo(int index);
    // Whether the controls differ from what ShowRecord or ApplyTo left there.
    bool EditorChanged();
    // Settles unapplied text (apply, discard or stay); false: stay.
    bool SettleEditor();

    AppServices& m_services;
    QTreeWidget* m_list;
    QTextEdit* m_text;
    QButtonGroup* m_backUp;
    QCheckBox* m_ignoreHe;

    std::vector<CRule> m_arrRules;
    std::string m_strText;  // line breaks "\r\n"
    int m_nBackUp = 0;
    bool m_bIgnoreHe = false;
    int m_nShownRow = -1;
    int m_nShownRecord = -1;  // working-copy index of the record in the editor
    // The editor as shown or last applied.
    std::string m_strShownText;
    int m_nShownBackUp = 0;
    bool m_bShownIgnoreHe = false;
};

}  // namespace vardane
