#pragma once
// CShareDescDlg: the modal dialog in which the strategy page asks for the
// description of a strategy before publishing it. 确定 closes with OK only
// when the description has at least 20 characters (UTF-16 code units, a
// Chinese character counts one); otherwise it says so and stays open. The
// caller reads m_strDesc after QDialog::Accepted. GUI thread only.

#include <QDialog>
#include <QString>

class QLabel;
class QLineEdit;

namespace vardane {

class CShareDescDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int IDD = 145;
    static constexpr int kMinLength = 20;
    enum ControlId : int {
        kOk = 1,
        kCancel = 2,
        kDescribe = 1023,
    };
    explicit CShareDescDlg(QWidget* owner = nullptr);

    int exec() override;

    QString m_strDesc;
    QLineEdit* DescEdit() const { return m_edit; }
    // How many characters are typed, and how many more the rule needs.
    QLabel* CountLabel() const { return m_count; }

private:
    void OnOk();
    void ShowCount();
    QLineEdit* m_edit;
    QLabel* m_count;
};

}  // namespace vardane
