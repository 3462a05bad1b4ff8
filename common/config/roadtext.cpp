#include "config/roadtext.h"

#include <algorithm>

#include "config/rule.h"

namespace vardane {

namespace {

// Length of the UTF-8 character starting at text[i]; 1 for a byte that does
// not start a valid sequence.
size_t CharLength(std::string_view text, size_t i) {
    const auto lead = static_cast<unsigned char>(text[i]);
    size_t n = lead < 0x80           ? 1
               : (lead >> 5) == 0x6  ? 2
               : (lead >> 4) == 0xE  ? 3
               : (lead >> 3) == 0x1E ? 4
                                     : 0;
    if (n <= 1 || i + n > text.size()) return 1;
    for (size_t k = 1; k < n; ++k)
        if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return 1;
    return n;
}

bool IsSpaceAt(std::string_view text, size_t i, size_t& length) {
    const char c = text[i];
    if (c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r') {
        length = 1;
        return true;
    }
    if (text.substr(i, 3) == "\xE3\x80\x80") {  // ideographic space
        length = 3;
        return true;
    }
    return false;
}

}  // namespace

size_t RoadCharacterLength(std::string_view text, size_t i) {
    return CharLength(text, i);
}

RoadCharacterReader::RoadCharacterReader(std::string_view text, unsigned windowLen) : m_text(text) {
    // Trim.
    size_t begin = 0, length = 0;
    while (begin < text.size() && IsSpaceAt(text, begin, length)) begin += length;
    size_t end = text.size();
    while (end > begin) {
        if (IsSpaceAt(text, end - 1, length)) {
            --end;
        } else if (end - begin >= 3 && text.substr(end - 3, 3) == "\xE3\x80\x80") {
            end -= 3;
        } else {
            break;
        }
    }
    m_pos = begin;
    m_end = end;
    if (windowLen == 0) return;
    // Start at the last windowLen characters.
    RoadCharacterReader counter = *this;
    size_t count = 0;
    while (!counter.Next().empty()) ++count;
    for (size_t skip = count > windowLen ? count - windowLen : 0; skip > 0; --skip) (void)Next();
}

std::string_view RoadCharacterReader::Next() {
    // The common cases first: a three-byte character (every result) or a
    // single byte that is not a line break.
    if (m_pos < m_end) {
        const auto lead = static_cast<unsigned char>(m_text[m_pos]);
        if ((lead >> 4) == 0xE && m_pos + 3 <= m_end &&
            (static_cast<unsigned char>(m_text[m_pos + 1]) & 0xC0) == 0x80 &&
            (static_cast<unsigned char>(m_text[m_pos + 2]) & 0xC0) == 0x80) {
            m_pos += 3;
            return m_text.substr(m_pos - 3, 3);
        }
        if (lead < 0x80 && lead != '\n' && lead != '\r') return m_text.substr(m_pos++, 1);
    }
    // Line breaks do not separate results: "\r\n" and a lone "\n" are left out.
    while (m_pos < m_end && IsBreak(m_pos)) ++m_pos;
    if (m_pos == m_end) return {};
    const size_t start = m_pos;
    const size_t n = CharLength(m_text.substr(0, m_end), start);
    if (n > 1 || static_cast<unsigned char>(m_text[start]) < 0x80) {
        m_pos += n;
        return m_text.substr(start, n);
    }
    // Not a whole character as it stands: decode the next bytes with the
    // line breaks among them left out, as in the prepared text.
    size_t got = 0, after[4] = {};
    for (size_t k = start; got < 4 && k < m_end; ++k) {
        if (IsBreak(k)) continue;
        m_joined[got] = m_text[k];
        after[got++] = k + 1;
    }
    const size_t joined = CharLength(std::string_view(m_joined, got), 0);
    m_pos = after[joined - 1];
    return std::string_view(m_joined, joined);
}

RoadTextCounts CountRoadText(std::string_view text) {
    RoadTextCounts counts;
    RoadCharacterReader reader(text, 0);
    for (std::string_view c = reader.Next(); !c.empty(); c = reader.Next()) {
        if (RoadResultCode(c) != None) {
            ++counts.results;
            continue;
        }
        ++counts.newShoes;
        auto& seen = counts.newShoeCharacters;
        auto it = std::find_if(seen.begin(), seen.end(), [c](const auto& e) { return e.first == c; });
        if (it == seen.end())
            seen.emplace_back(std::string(c), 1);
        else
            ++it->second;
    }
    return counts;
}

std::string PrepareRoadText(std::string_view text, unsigned windowLen) {
    std::string out;
    RoadCharacterReader reader(text, windowLen);
    for (std::string_view c = reader.Next(); !c.empty(); c = reader.Next()) out += c;
    return out;
}

}  // namespace vardane
