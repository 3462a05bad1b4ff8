#include "engine/rulematcher.h"

#include <algorithm>

namespace vardane {

void CRuleMatcher::Load(const CRule& rule) {
    m_patterns.clear();
    m_patternsBegin = rule.Directorys.data();
    m_patternsEnd = std::to_address(rule.Directorys.end());
    m_packable = true;
    for (const CRuleDirectory& line : rule.Directorys) {
        int last = 0;  // index of the pattern's last key
        for (int i = kMaxCodes - 1; i >= 1; --i) {
            if (line.eKeys[i] != 0) {
                last = i;
                break;
            }
        }
        LinePattern p;
        // Key k (compared with the newest result) in the low 4 bits, key k-1 next, ...
        for (int j = 0; j <= last; ++j) {
            const int32_t key = line.eKeys[last - j];
            if (key < 0 || key > 14) m_packable = false;
            p.keys |= Nibble(key) << (4 * j);
        }
        p.mask = (uint64_t(1) << (4 * (last + 1))) - 1;
        m_patterns.push_back(p);
    }
    BuildFirstMatch();
}

void CRuleMatcher::BuildFirstMatch() {
    m_tableDigits = 0;
    if (!m_packable || m_patterns.empty() || m_patterns.size() > 254) return;
    int digits = 0;
    for (const LinePattern& p : m_patterns) {
        if ((p.keys & ~uint64_t(0x3333333333333333)) != 0) return;  // a key above 3
        digits = std::max(digits, p.Last() + 1);
    }
    if (digits > kMaxTableDigits) return;
    const size_t entries = size_t(1) << (2 * digits);
    m_tableLow = 0x3333333333333333 & ((uint64_t(1) << (4 * digits)) - 1);
    m_tableHigh = 0xCCCCCCCCCCCCCCCC & ((uint64_t(1) << (4 * digits)) - 1);
    for (const BuiltTable& built : m_builtTables) {
        if (built.digits == digits && built.patterns == m_patterns) {
            std::copy_n(built.table.begin(), entries, m_firstMatch.begin());
            m_tableDigits = digits;
            return;
        }
    }
    std::fill_n(m_firstMatch.begin(), entries, uint8_t(0));
    // From the last line up, so an earlier line overwrites a later one: each
    // entry ends up naming the first line that matches. A line fixes its own
    // digits; the digits beyond its pattern take every value.
    for (size_t i = m_patterns.size(); i-- > 0;) {
        const LinePattern& p = m_patterns[i];
        const int own = p.Last() + 1;
        const size_t fixed = CompressNibbles(p.keys);
        for (size_t free = 0; free < (size_t(1) << (2 * (digits - own))); ++free)
            m_firstMatch[fixed | free << (2 * own)] = uint8_t(i + 1);
    }
    m_tableDigits = digits;
    BuiltTable& slot = m_builtTables[m_nextBuiltTable];
    m_nextBuiltTable ^= 1;
    slot.patterns = m_patterns;
    std::copy_n(m_firstMatch.begin(), entries, slot.table.begin());
    slot.digits = digits;
}

void CRuleMatcher::Rebuild(const Road& road) {
    // Walks back over the last 16 results and any ties before the last 16 others.
    m_recent = Recent{};
    const size_t size = road.size();
    for (size_t i = size > 16 ? size - 16 : 0; i < size; ++i)
        m_recent.all = (m_recent.all << 4) | Nibble(road[i].Result);
    int shift = 0;
    for (size_t i = size; i > 0 && m_recent.nonTieCount < 16;) {
        const int32_t result = road[--i].Result;
        if (result == Tie) continue;
        m_recent.nonTie |= Nibble(result) << shift;
        shift += 4;
        ++m_recent.nonTieCount;
    }
    m_trackedEnd = std::to_address(road.end());
}

CRuleMatcher::LineMatch CRuleMatcher::Match(const CRuleDirectory& line, size_t i, const Road& road,
                                            bool skipTies) const {
    const LinePattern& pattern = m_patterns[i];
    const int k = pattern.Last();
    if (road.size() < size_t(k) + 1) return LineMatch::Skipped;
    if (m_packable) {
        // The newest results, packed 4 bits each, against the packed keys.
        // With ties skipped only the results the walk reaches are compared:
        // a walk that runs out of road first (the length test counted the
        // ties) counts as a match on the keys it did compare.
        const int compared = skipTies ? std::min(k + 1, m_recent.nonTieCount) : k + 1;
        const uint64_t mask = (uint64_t(1) << (4 * compared)) - 1;  // compared <= 10
        const uint64_t recent = skipTies ? m_recent.nonTie : m_recent.all;
        return ((recent ^ pattern.keys) & mask) == 0 ? LineMatch::Match : LineMatch::NoMatch;
    }
    return Walk(line, k, road, skipTies);
}

// Keys outside 0 to 14: the plain walk, newest result against the last key.
CRuleMatcher::LineMatch CRuleMatcher::Walk(const CRuleDirectory& line, int k, const Road& road,
                                           bool skipTies) const {
    const CRoadInfo* const begin = road.data();
    const CRoadInfo* entry = begin + road.size();
    while (k >= 0 && entry != begin) {
        const int32_t result = (--entry)->Result;
        if (skipTies && result == Tie) continue;
        if (result != line.eKeys[k]) return LineMatch::NoMatch;
        --k;
    }
    return LineMatch::Match;
}

}  // namespace vardane
