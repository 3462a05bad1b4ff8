/*
 * Turns road rules and stake rules into editable text and parses that text back. Both kinds share
 * one layout: notes first, then one line per record with its fields joined by "=". The parsers
 * gather everything in local variables and touch the output record only once the whole text has
 * passed, so a refused edit leaves the record as it was. StakeFieldsTakenAsZero is a separate pass
 * that reports what ParseMoneryText would silently read as 0.
 */
#include "config/ruletext.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

#include "util/split.h"
#include "util/textconv.h"

namespace vardane {

namespace {

constexpr const char* kLineBreak = "\r\n";

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    SplitText(lines, text, kLineBreak, "");
    return lines;
}

bool IsNoteLine(const std::string& line) {
    return !line.empty() && line[0] == '#';
}

// The result code of one character of a rule side, 0 for any other character.
int32_t CodeOfChar(char16_t c) {
    // Each of the four characters is a single UTF-16 unit. Half of a surrogate pair matches none
    // of them, so a character outside the basic plane makes ParseSide refuse the side.
    switch (c) {
        case u'庄':
            return Banker;
        case u'闲':
            return Player;
        case u'和':
            return Tie;
        case u'停':
            return Pause;
        default:
            return None;
    }
}

// "庄庄闲" fills the codes with 1, 1, 2 and then zeros. An empty side is accepted and gives all
// zeros. On failure the array may be partly filled, so the caller must discard it.
bool ParseSide(std::u16string_view side, std::array<int32_t, kMaxCodes>& codes) {
    // A longer side would not fit the record; it is refused rather than cut.
    if (side.size() > static_cast<size_t>(kMaxCodes)) return false;
    codes.fill(None);
    for (size_t i = 0; i < side.size(); ++i) {
        const int32_t code = CodeOfChar(side[i]);
        if (code == None) return false;
        codes[i] = code;
    }
    return true;
}

std::string SideText(const std::array<int32_t, kMaxCodes>& codes) {
    std::string text;
    for (int32_t code : codes) {
        // The first 0 ends the side, so codes stored after it do not appear in the text.
        if (code == None) break;
        text += CodeToText(code);
    }
    return text;
}

// The decimal digits of a field; empty or any other character gives 0. Values
// beyond the signed 32-bit range saturate there, so no line reads back as a
// negative number.
uint32_t FieldValue(const std::string& field) {
    if (field.empty()) return 0;
    uint64_t value = 0;
    for (char c : field) {
        // One bad character voids the whole field: "12a" gives 0, not 12.
        if (c < '0' || c > '9') return 0;
        // Capping after each digit keeps the next multiplication far inside 64 bits, however long
        // the field is. "4294967297" ends as 2147483647.
        value = std::min<uint64_t>(value * 10 + static_cast<uint64_t>(c - '0'),
                                   std::numeric_limits<int32_t>::max());
    }
    return static_cast<uint32_t>(value);
}

// The break after the notes is left out when no line follows: a text ending
// with a break has an empty last line, which 修改 would refuse, so a rule made
// of notes only could not be applied again as shown.
std::string JoinLines(const std::string& notes, const std::vector<std::string>& lines) {
    std::string text = notes;
    if (!notes.empty() && !lines.empty()) text += kLineBreak;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) text += kLineBreak;
        text += lines[i];
    }
    return text;
}

// Unlike FieldValue, this tells a real "0" from a field that merely reads as 0.
bool IsNumber(const std::string& field) {
    return !field.empty() &&
           std::all_of(field.begin(), field.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

// Keys 1, 1, 2 and bets 2, 4 become "庄庄闲=闲停". A line with no codes becomes "=", which
// ParseRuleText accepts.
std::string RuleToText(const CRule& rule) {
    std::vector<std::string> lines;
    for (const CRuleDirectory& d : rule.Directorys)
        lines.push_back(SideText(d.eKeys) + "=" + SideText(d.eBuys));
    return JoinLines(rule.Notes, lines);
}

std::string MoneryToText(const CMonery& monery) {
    std::vector<std::string> lines;
    for (const CMoneryDirectory& d : monery.Directorys) {
        std::string line = std::to_string(static_cast<int32_t>(d.Idx)) + "=" +
                           std::to_string(static_cast<int32_t>(d.Monery)) + "=" +
                           std::to_string(static_cast<int32_t>(d.SuccessJump)) + "=" +
                           std::to_string(static_cast<int32_t>(d.FaildJump));
        // Layer decides between four and six fields, the same counts ParseMoneryText demands:
        // "1=10=1=1" without layers, "1=10=1=1=10=10" with them.
        if (monery.Layer)
            line += "=" + std::to_string(static_cast<int32_t>(d.SuccessNum)) + "=" +
                    std::to_string(static_cast<int32_t>(d.FaildNum));
        lines.push_back(std::move(line));
    }
    return JoinLines(monery.Notes, lines);
}

// Sets only Notes and Directorys, so the name and the other settings of the record survive an
// edit. On success neither error nor errorLine is written.
bool ParseRuleText(const std::string& text, CRule& out, std::string& error, int* errorLine) {
    std::string notes;
    std::vector<CRuleDirectory> parsed;
    int number = 0;
    for (const std::string& line : Lines(text)) {
        ++number;
        if (IsNoteLine(line)) {
            notes += line;
            continue;
        }
        const std::u16string wide = Utf8ToWide(line);
        // Splits at the first "="; a second one lands in the bets, where it is no result character
        // and refuses the line. An empty line has no "=" and is refused too.
        const size_t eq = wide.find(u'=');
        CRuleDirectory d;
        if (eq == std::u16string::npos ||
            !ParseSide(std::u16string_view(wide).substr(0, eq), d.eKeys) ||
            !ParseSide(std::u16string_view(wide).substr(eq + 1), d.eBuys)) {
            error = "配置出错，请核对";
            if (errorLine) *errorLine = number;
            return false;
        }
        parsed.push_back(d);
    }
    out.Notes = std::move(notes);
    out.Directorys = std::move(parsed);
    return true;
}

bool ParseMoneryText(const std::string& text, bool layer, CMonery& out, std::string& error,
                     int* errorLine) {
    std::string notes;
    std::vector<CMoneryDirectory> parsed;
    // Note lines produce no record, so an index into parsed is not a line number; this list maps
    // it back for the jump check.
    std::vector<int> numbers;  // the text line of each parsed line
    const size_t wanted = layer ? 6 : 4;
    int number = 0;
    for (const std::string& line : Lines(text)) {
        ++number;
        if (IsNoteLine(line)) {
            notes += line;
            continue;
        }
        std::vector<std::string> fields;
        SplitText(fields, line, "+", "=");
        if (fields.size() != wanted) {
            error = layer
                        ? "你开启了分层注码功能，但是公式的格式不正确（正确格式如:1=10=1=1=10=10),"
                          "请近回程序再保存"
                        : "公式的格式不正确（正确格式如:1=10=1=1),请近回程序再保存";
            if (errorLine) *errorLine = number;
            return false;
        }
        CMoneryDirectory d;
        // Fields that are not plain digits become 0 here without an error.
        d.Idx = FieldValue(fields[0]);
        d.Monery = FieldValue(fields[1]);
        d.SuccessJump = FieldValue(fields[2]);
        d.FaildJump = FieldValue(fields[3]);
        if (layer) {
            d.SuccessNum = FieldValue(fields[4]);
            d.FaildNum = FieldValue(fields[5]);
        }
        parsed.push_back(d);
        numbers.push_back(number);
    }
    // Jumps name a line's Idx, not its position, and may point forwards, so they can be checked
    // only after all lines are parsed.
    auto hasIdx = [&](uint32_t idx) {
        return std::any_of(parsed.begin(), parsed.end(),
                           [idx](const CMoneryDirectory& d) { return d.Idx == idx; });
    };
    for (size_t i = 0; i < parsed.size(); ++i) {
        // Both targets must exist: "1=10=1=2" alone fails because no line has Idx 2. A jump that
        // was read as 0 passes only if some line has Idx 0.
        if (!hasIdx(parsed[i].SuccessJump) || !hasIdx(parsed[i].FaildJump)) {
            error = "流水的ID找不到（正确格式如:1=10=1=1),请近回程序再保存";
            if (errorLine) *errorLine = numbers[i];
            return false;
        }
    }
    out.Notes = std::move(notes);
    // The flag is stored along with the lines, so MoneryToText writes back as many fields as were
    // parsed.
    out.Layer = layer ? 1 : 0;
    out.Directorys = std::move(parsed);
    return true;
}

std::vector<StakeFieldAsZero> StakeFieldsTakenAsZero(const std::string& text, bool layer) {
    static const char* const kNames[] = {"序号",       "金额",       "赢跳到序号",
                                         "输跳到序号", "分层赢次数", "分层输次数"};
    const size_t wanted = layer ? 6 : 4;
    std::vector<StakeFieldAsZero> found;
    const std::vector<std::string> lines = Lines(text);
    for (size_t i = 0; i < lines.size(); ++i) {
        if (IsNoteLine(lines[i])) continue;
        std::vector<std::string> fields;
        SplitText(fields, lines[i], "+", "=");
        // ParseMoneryText refuses such a line outright, so none of its fields is taken as 0. The
        // check also keeps the field index inside kNames.
        if (fields.size() != wanted) continue;
        for (size_t f = 0; f < fields.size(); ++f)
            if (!IsNumber(fields[f]))
                found.push_back({static_cast<int>(i) + 1, static_cast<int>(f) + 1, kNames[f],
                                 fields[f], lines[i]});
    }
    return found;
}

}  // namespace vardane
