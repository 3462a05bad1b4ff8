#pragma once
// The road alphabet: how a road's text form turns into results. Every reader
// of road text uses it: the chart's replay, the back-test, the scoreboard, the
// test pages and the roads the service publishes.
//
// - 庄 or B is banker (1), 闲 or P player (2), 和 or T tie (3), 停 a pause (4);
// - line breaks ("\r\n" or a lone "\n") do not separate results and are left
//   out; leading and trailing whitespace is trimmed;
// - any other character (a space, a comma, "|", a lower-case letter) is code
//   0: it starts a new shoe.
//
// Writers use CodeToText (config/rule.h), so what they write reads back.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config/rule.h"

namespace vardane {

// What writers put between two shoes of one road text: it reads as code 0.
inline constexpr char kShoeBreak = '|';

namespace roadtext_detail {
constexpr uint32_t Pack3(std::string_view s) {
    return uint32_t(uint8_t(s[0])) << 16 | uint32_t(uint8_t(s[1])) << 8 | uint32_t(uint8_t(s[2]));
}
}  // namespace roadtext_detail

// Result code of one character of road text (the character's bytes): 1 to 4
// as above, 0 for anything else (a new shoe). Read once per character of
// every replayed road: which result it is costs no branch.
inline int32_t RoadResultCode(std::string_view character) {
    using roadtext_detail::Pack3;
    if (character.size() == 3) {
        const uint32_t v = Pack3(character);
        return int32_t(v == Pack3("庄")) * Banker + int32_t(v == Pack3("闲")) * Player +
               int32_t(v == Pack3("和")) * Tie + int32_t(v == Pack3("停")) * Pause;
    }
    if (character.size() == 1) {
        const char b = character[0];
        return int32_t(b == 'B') * Banker + int32_t(b == 'P') * Player + int32_t(b == 'T') * Tie;
    }
    return None;
}

// Length in bytes of the road character starting at text[i] (1 for a byte
// that is not valid UTF-8).
size_t RoadCharacterLength(std::string_view text, size_t i);

// The characters of a road text, line breaks left out, trimmed, and cut to
// its last `windowLen` characters (0: the whole text), read in place: no copy
// of the road is made. Characters are Unicode code points; a byte that is not
// valid UTF-8 is one character of its own. `text` must outlive the reader.
class RoadCharacterReader {
public:
    RoadCharacterReader(std::string_view text, unsigned windowLen);
    // The next character's bytes; empty at the end. Valid until the next call.
    std::string_view Next();

private:
    bool IsBreak(size_t k) const {
        return m_text[k] == '\n' || (m_text[k] == '\r' && k + 1 < m_end && m_text[k + 1] == '\n');
    }
    std::string_view m_text;
    size_t m_pos = 0;
    size_t m_end = 0;
    char m_joined[4] = {};  // a character whose bytes a line break separated
};

// The results of a road text, one code per character (0 starts a new shoe).
class RoadReader {
public:
    explicit RoadReader(std::string_view text, unsigned windowLen = 0) : m_chars(text, windowLen) {}
    // The next character's code into `code`; false at the end of the text.
    bool Next(int32_t& code) {
        const std::string_view c = m_chars.Next();
        if (c.empty()) return false;
        code = RoadResultCode(c);
        return true;
    }

private:
    RoadCharacterReader m_chars;
};

// What a road text holds, read as the replay reads it (whole text): how many
// characters are results and how many start a new shoe, with each character
// that does and how often, in order of first appearance.
struct RoadTextCounts {
    size_t results = 0;
    size_t newShoes = 0;
    std::vector<std::pair<std::string, size_t>> newShoeCharacters;
};
RoadTextCounts CountRoadText(std::string_view text);

// The characters a reader yields, joined: the text with line breaks removed,
// trimmed, cut to its last `windowLen` characters (0: whole text).
std::string PrepareRoadText(std::string_view text, unsigned windowLen);

}  // namespace vardane
