#pragma once
// Drives the modal dialogs a page opens during a test: the action runs on the
// dialog once it is the active modal widget, from the dialog's own event loop.

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>

#include "commonaddnamedlg.h"

namespace vardane::test {

// Runs `action` on the next modal dialog to open (polling every 10 ms, for at
// most about 5 s). Call just before the code that opens the dialog.
inline void OnNextModal(std::function<void(QWidget*)> action) {
    auto tries = std::make_shared<int>(500);
    auto poll = std::make_shared<std::function<void()>>();
    *poll = [action, tries, poll] {
        if (QWidget* w = QApplication::activeModalWidget()) {
            action(w);
            *poll = nullptr;  // break the cycle
            return;
        }
        if (--*tries > 0)
            QTimer::singleShot(10, [poll] {
                if (*poll) (*poll)();
            });
    };
    QTimer::singleShot(0, [poll] {
        if (*poll) (*poll)();
    });
}

// The child of `dialog` registered under the control id `id`.
template <typename T>
T* Control(QWidget* dialog, int id) {
    for (T* w : dialog->findChildren<T*>())
        if (w->property("ctrlId").toInt() == id && w->property("ctrlId").isValid()) return w;
    return nullptr;
}

// Answers the name dialog: types `name` and presses 确定 (or 取消).
inline void AnswerName(const QString& name, bool ok = true) {
    OnNextModal([name, ok](QWidget* dlg) {
        if (auto* edit = Control<QLineEdit>(dlg, CCommonAddNameDlg::kNameEditId))
            edit->setText(name);
        const int button = ok ? CCommonAddNameDlg::kOk : CCommonAddNameDlg::kCancel;
        if (auto* b = Control<QPushButton>(dlg, button)) b->click();
    });
}

}  // namespace vardane::test
