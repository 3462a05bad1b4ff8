#pragma once
// CCommonAddNameDlg: the small modal dialog in which every editor page asks
// for the name of a new or renamed record. The caller sets the caption (empty
// keeps the application's title) and the name, runs exec() and, on
// QDialog::Accepted, reads m_strName. The name is taken as typed.

#include <QDialog>
#include <QString>

class QLineEdit;
class QPushButton;

namespace vardane {

class CCommonAddNameDlg : public QDialog {
    Q_OBJECT
public:
    enum ControlId : int {
        kOk = 1,
        kCancel = 2,
        kNameEditId = 1057,
    };

    explicit CCommonAddNameDlg(QWidget* owner = nullptr);

    QString m_strCaption;
    QString m_strName;

    int exec() override;

    QLineEdit* NameEdit() const { return m_edit; }
    QPushButton* OkButton() const { return m_ok; }
    QPushButton* CancelButton() const { return m_cancel; }

private:
    QLineEdit* m_edit;
    QPushButton* m_ok;
    QPushButton* m_cancel;
};

}  // namespace vardane
