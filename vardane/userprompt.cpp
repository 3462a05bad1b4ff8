/*
 * Puts a question to the user and returns the answer as an index into its button list, falling
 * back to the last button when there is no prompt or no match.
 */
#include "userprompt.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <algorithm>
#include <cstdio>

#include "appcontext.h"

namespace vardane {

size_t CMessageBoxPrompt::Ask(const Question& question) {
    // The code below needs at least one button: size() - 1 would wrap around and back() would be
    // undefined. The 0 returned here is no valid index.
    if (question.buttons.empty()) return 0;
    QMessageBox box(QMessageBox::Question, QString::fromStdString(question.caption),
                    QString::fromStdString(question.text), QMessageBox::NoButton,
                    QApplication::activeWindow());
    std::vector<QPushButton*> buttons;
    for (size_t i = 0; i < question.buttons.size(); ++i) {
        const bool last = i + 1 == question.buttons.size();
        buttons.push_back(box.addButton(QString::fromStdString(question.buttons[i]),
                                        last ? QMessageBox::RejectRole : QMessageBox::AcceptRole));
    }
    // A default beyond the list falls on the last button: with three buttons, 5 becomes 2.
    box.setDefaultButton(buttons.at(std::min(question.defaultButton, buttons.size() - 1)));
    box.setEscapeButton(buttons.back());
    box.exec();
    for (size_t i = 0; i < buttons.size(); ++i)
        if (box.clickedButton() == buttons[i]) return i;
    return buttons.size() - 1;
}

size_t Ask(const AppContext& services, const Question& question) {
    if (question.buttons.empty()) return 0;
    if (services.prompt) return services.prompt->Ask(question);
    std::fprintf(stderr, "%s: %s [%s]\n", question.caption.c_str(), question.text.c_str(),
                 question.buttons.back().c_str());
    return question.buttons.size() - 1;
}

}  // namespace vardane
