#pragma once
// The text forms in which the rule pages show and edit one record: road rules
// ("庄庄=闲", one line per pattern) and stake rules ("1=10=2=1", one line per
// stake). Lines are separated by "\r\n"; a line starting with "#" is a note
// line and goes to the record's Notes. The parsers stop at the first error,
// leave `out` untouched, set `error` to the text the pages show (caption
// kRuleTextCaption) and, when `errorLine` is given, the 1-based line of the
// text (note lines counted) that the error is about, so an editor can point
// at it.
// No state; any thread.

#include <string>
#include <vector>

#include "config/monery.h"
#include "config/rule.h"

namespace vardane {

constexpr const char* kRuleTextCaption = "警告";

// Notes (and "\r\n" when not empty), then each line as its key results, "=",
// its bet results.
std::string RuleToText(const CRule& rule);
// Notes, then each line as Idx=Monery=SuccessJump=FaildJump, with
// =SuccessNum=FaildNum when the rule is layered.
std::string MoneryToText(const CMonery& monery);

// Parses a road-rule text into `out`'s Notes and Directorys (the other fields
// are left to the caller). False with "配置出错，请核对" for a line
// without "=", a character other than 庄 闲 和 停 on either side, or a side of
// more than 10 results.
[[nodiscard]] bool ParseRuleText(const std::string& text, CRule& out, std::string& error,
                                 int* errorLine = nullptr);
// Parses a stake text into `out`'s Notes and Directorys for the given layer
// option. False with the message for a wrong field count or a jump to an
// Idx that no line has (the first line with such a jump is the error's line).
[[nodiscard]] bool ParseMoneryText(const std::string& text, bool layer, CMonery& out,
                                   std::string& error, int* errorLine = nullptr);

// A field of a stake line that is not a number (empty, or with a character
// other than 0-9, blanks included), which ParseMoneryText takes as 0.
struct StakeFieldAsZero {
    int line = 0;   // 1-based line of the text, note lines counted
    int field = 0;  // 1-based field of the line
    std::string name;  // 序号, 金额, 赢跳到序号, 输跳到序号, 分层赢次数, 分层输次数
    std::string text;  // the field as typed
    std::string lineText;
};
// Every such field of the lines that have the right field count, in text order.
std::vector<StakeFieldAsZero> StakeFieldsTakenAsZero(const std::string& text, bool layer);

}  // namespace vardane
