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

}  // namespace vardane
