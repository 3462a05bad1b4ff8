#pragma once
// What the editor pages show beside their text box or step list: the format
// of what is typed there (the fields in order, what each means, an example,
// what the options do), and the content a new record starts from, which
// parses and replays as it stands. GUI thread only.

#include <QString>

class QSplitter;
class QTextBrowser;
class QWidget;

namespace vardane {

// A new road rule's text: two patterns, each followed by one bet.
inline constexpr const char* kRuleTemplate =
    "#示例：两个庄之后押庄，两个闲之后押闲\r\n庄庄=庄\r\n闲闲=闲";
// A new stake rule's text (not layered): doubles after a loss, back to the
// first line after a win or after the third stake.
inline constexpr const char* kStakeTemplate =
    "#示例：输了加倍，最多三级；赢了回到第一行\r\n1=10=1=2\r\n2=20=1=3\r\n3=40=1=1";

// The format panels, as rich text.
QString RuleFormatHtml();
QString StakeFormatHtml();
QString StrategyFormatHtml();

// A read-only panel showing `html`, named "formatPanel".
QTextBrowser* MakeFormatPanel(const QString& html, QWidget* parent);
// A splitter holding `editor` and, to its right, `panel`; the editor gets
// three fifths of any width the page gains, the panel the rest, and the
// user can move the divider.
QSplitter* MakeEditorSplitter(QWidget* editor, QWidget* panel, QWidget* parent);

}  // namespace vardane
