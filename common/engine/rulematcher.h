#pragma once
// The engine's road-rule matcher: which line of the rule in force matches the
// newest results of the session road.
//
// Each line's pattern is packed 4 bits a key when the rule is loaded, and the
// newest 16 results (and the newest 16 other than ties) are kept packed as
// results are appended, so a search never walks back over the road. A rule
// whose keys are all 0 to 3 and whose patterns are short also gets a table of
// the first matching line for every combination of its newest results; the
// last two such tables are kept, since a strategy's steps jump back and forth
// between the same few rules.
//
// Ownership: holds pointers into the rule's lines and the road's storage only
// to notice that a caller replaced them (Stale, Tracks); it never reads
// through them.
//
// Threading: owned by one engine; not thread-safe.

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "config/rule.h"

namespace vardane {

class CRuleMatcher {
public:
    enum class LineMatch { Skipped, NoMatch, Match };

    // Packs `rule`'s lines; called whenever the engine loads a rule.
    void Load(const CRule& rule);
    // True when `rule`'s lines are not those last loaded (the caller replaced
    // the rule or it grew).
    bool Stale(const CRule& rule) const {
        return rule.Directorys.data() != m_patternsBegin ||
               std::to_address(rule.Directorys.end()) != m_patternsEnd;
    }
    size_t Lines() const { return m_patterns.size(); }

    // ---- The session road, as results are appended ----
    // True when `road` ends where it did when last tracked.
    bool Tracks(const Road& road) const { return std::to_address(road.end()) == m_trackedEnd; }
    // The newest 16 results of the road, and the newest 16 other than ties,
    // packed 4 bits each (newest lowest).
    struct Recent {
        uint64_t all = 0;
        uint64_t nonTie = 0;
        int nonTieCount = 0;  // results in nonTie (at most 16)
        void Append(int32_t result) {
            all = (all << 4) | Nibble(result);
            if (result == Tie) return;
            nonTie = (nonTie << 4) | Nibble(result);
            if (nonTieCount < 16) ++nonTieCount;
        }
    };
    // `road` has just had `result` appended.
    void Append(const Road& road, int32_t result) {
        m_trackedEnd = std::to_address(road.end());
        m_recent.Append(result);
    }
    // Packs the road afresh (it was emptied or replaced).
    void Rebuild(const Road& road);
    // The packed newest results of the tracked road, for a caller that
    // appends to the road itself and hands them back (Track).
    const Recent& RecentResults() const { return m_recent; }
    void Track(const Road& road, const Recent& recent) {
        m_trackedEnd = std::to_address(road.end());
        m_recent = recent;
    }

    // ---- Searches ----
    // Line `i` (`line` is the rule's line i) against the newest results of
    // `road`: skipped when the road is shorter than its pattern.
    LineMatch Match(const CRuleDirectory& line, size_t i, const Road& road, bool skipTies) const;
    // Whether FirstMatch can decide for the loaded rule.
    bool CanSearchQuietly() const { return m_packable && m_patterns.size() <= 64; }
    // The first line matching a tracked road of `size` results, as its index
    // + 1; 0 when none matches. Tests every line without branching on the
    // outcome, so a random road costs one unpredictable branch per search,
    // not one per line. Only when CanSearchQuietly().
    [[gnu::always_inline]] size_t FirstMatch(size_t size, bool skipTies) const {
        return FirstMatch(m_recent, size, skipTies);
    }
    // The same for a road whose newest results are `recent`.
    size_t FirstMatch(const Recent& recent, size_t size, bool skipTies) const;

private:
    // Per line: its pattern packed for matching.
    struct LinePattern {
        uint64_t keys = 0;  // 4 bits per key, the last key lowest
        uint64_t mask = 0;  // the bits of keys in use
        int Last() const { return std::bit_width(mask) / 4 - 1; }  // index of the last key
        bool operator==(const LinePattern&) const = default;
    };

    // One result or key as a 4-bit code: 0 to 14 as they are, anything else
    // 15, which no packable key equals.
    static uint64_t Nibble(int32_t code) { return code >= 0 && code <= 14 ? uint64_t(code) : 15; }
    // The low 2 bits of each of the low 8 nibbles, side by side: 4-bit codes
    // of 0 to 3 to 2-bit codes.
    [[gnu::always_inline]] static size_t CompressNibbles(uint64_t nibbles) {
        uint64_t x = nibbles & 0x33333333;
        x = (x | x >> 2) & 0x0F0F0F0F;
        x = (x | x >> 4) & 0x00FF00FF;
        x = (x | x >> 8) & 0x0000FFFF;
        return size_t(x);
    }
    void BuildFirstMatch();
    [[gnu::noinline]] LineMatch Walk(const CRuleDirectory& line, int last, const Road& road,
                                     bool skipTies) const;

    std::vector<LinePattern> m_patterns;
    const CRuleDirectory* m_patternsBegin = nullptr;  // the rule's lines when they were packed
    const CRuleDirectory* m_patternsEnd = nullptr;
    bool m_packable = true;  // every key of the rule fits the packed form
    // The first line of the rule matching the newest m_tableDigits results,
    // indexed by those results at 2 bits each (newest lowest), stored as line
    // index + 1 (0: none). Built by Load when every key is 0 to 3 and no
    // pattern is longer than kMaxTableDigits; m_tableDigits is 0 otherwise.
    // One lookup replaces the test of every line on a long enough road.
    static constexpr int kMaxTableDigits = 5;
    std::array<uint8_t, size_t(1) << (2 * kMaxTableDigits)> m_firstMatch{};
    int m_tableDigits = 0;
    uint64_t m_tableLow = 0;   // the low 2 bits of each nibble the table reads
    uint64_t m_tableHigh = 0;  // the high 2 bits: set in a result the table cannot hold
    // The last two tables built, by the patterns they were built for.
    struct BuiltTable {
        std::vector<LinePattern> patterns;
        std::array<uint8_t, size_t(1) << (2 * kMaxTableDigits)> table{};
        int digits = 0;  // 0: empty slot
    };
    std::array<BuiltTable, 2> m_builtTables;
    size_t m_nextBuiltTable = 0;  // the slot the next new table replaces
    Recent m_recent;                          // of the tracked road
    const CRoadInfo* m_trackedEnd = nullptr;  // the road's end when last tracked
};

[[gnu::always_inline]] inline size_t CRuleMatcher::FirstMatch(const Recent& newest, size_t size,
                                                            bool skipTies) const {
    const uint64_t recent = skipTies ? newest.nonTie : newest.all;
    const int nonTieCount = newest.nonTieCount;
    const uint64_t reach =
        !skipTies || nonTieCount >= 16 ? ~uint64_t(0) : (uint64_t(1) << (4 * nonTieCount)) - 1;
    const int digits = m_tableDigits;
    if (digits != 0 && size >= size_t(digits) && (!skipTies || nonTieCount >= digits) &&
        (recent & m_tableHigh) == 0) {
        // Every pattern fits the road, the walk reaches every key, and the
        // results the keys meet are all 0 to 3: one lookup.
        return m_firstMatch[CompressNibbles(recent & m_tableLow)];
    }
    // Bit i of `found`: line i matched. Built from the last line down, so
    // each step shifts by one.
    const LinePattern* patterns = m_patterns.data();
    const size_t lines = m_patterns.size();
    uint64_t found = 0;
    if (size >= size_t(kMaxCodes)) {  // every pattern fits the road
        for (size_t i = lines; i-- > 0;)
            found = found << 1 |
                    uint64_t(((recent ^ patterns[i].keys) & patterns[i].mask & reach) == 0);
    } else {
        for (size_t i = lines; i-- > 0;) {
            const LinePattern& p = patterns[i];
            const bool match = size > size_t(p.Last()) && ((recent ^ p.keys) & p.mask & reach) == 0;
            found = found << 1 | uint64_t(match);
        }
    }
    return found != 0 ? size_t(std::countr_zero(found)) + 1 : 0;
}

}  // namespace vardane
