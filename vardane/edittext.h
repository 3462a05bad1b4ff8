#pragma once
// The text boxes of the rule pages hold "\n" between lines; the rule texts
// use "\r\n". These convert at the boundary, so a text that ends with a line
// break still ends with an empty line. GUI thread only.

#include <string>

class QTextEdit;

namespace vardane {

// The box's text with "\r\n" line breaks (UTF-8).
std::string FromTextBox(const QTextEdit* box);
// Shows `text` (UTF-8, "\r\n" line breaks) in the box.
void ToTextBox(QTextEdit* box, const std::string& text);
// Selects line `line` (1-based) of the box and gives it the focus, so the
// user sees what to mend; nothing is selected for a line it does not have.
void SelectLine(QTextEdit* box, int line);

}  // namespace vardane
