/*
 * Moves text between a QTextEdit and the rule texts, converting line breaks each way, and selects
 * a line by number.
 */
#include "edittext.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

namespace vardane {

std::string FromTextBox(const QTextEdit* box) {
    QString text = box->toPlainText();
    // All breaks become \n first, so the last replace cannot turn an existing \r\n into \r\r\n.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    text.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
    return text.toStdString();
}

void ToTextBox(QTextEdit* box, const std::string& text) {
    QString shown = QString::fromStdString(text);
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    box->setPlainText(shown);
}

void SelectLine(QTextEdit* box, int line) {
    const QTextBlock block = box->document()->findBlockByNumber(line - 1);
    if (block.isValid()) {
        QTextCursor cursor(block);
        cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
        box->setTextCursor(cursor);
    }
    box->setFocus();
}

}  // namespace vardane
