#include "sim/dealer.h"

#include <Random123/philox.h>

#include <algorithm>

#include "config/rule.h"

namespace vardane::sim {

std::string CheckShoeSettings(const ShoeSettings& settings) {
    if (settings.Decks < kMinDecks || settings.Decks > kMaxDecks)
        return "decks must be " + std::to_string(kMinDecks) + " to " + std::to_string(kMaxDecks);
    if (settings.CutCard < kMinCutCard || settings.CutCard > MaxCutCard(settings.Decks))
        return "cut card must be " + std::to_string(kMinCutCard) + " to " +
               std::to_string(MaxCutCard(settings.Decks)) + " cards for " +
               std::to_string(settings.Decks) + " decks";
    return {};
}

namespace {

// Draws of one shoe: Philox4x64 keyed by the seed, counter (block, 0, shoe,
// 0); each block gives four 64-bit words, generated ahead in runs so that
// the shuffle's loop keeps its registers.
class ShoeStream {
public:
    ShoeStream(uint64_t seed, uint64_t shoe) {
        m_key = {{seed, 0}};
        m_ctr = {{0, 0, shoe, 0}};
    }
    // Generates the next `blocks` blocks' words ahead (at most kAhead / 4).
    void Ahead(size_t blocks) {
        m_used = 0;
        m_have = 4 * blocks;
        for (size_t b = 0; b < blocks; ++b) {
            const r123::Philox4x64::ctr_type block = m_rng(m_ctr, m_key);
            ++m_ctr.v[0];
            for (int w = 0; w < 4; ++w) m_words[4 * b + w] = block.v[w];
        }
    }
    uint64_t Next64() {
        if (m_used == m_have) [[unlikely]]
            Ahead(4);
        return m_words[m_used++];
    }
    static constexpr size_t kAhead = 128;

private:
    r123::Philox4x64 m_rng;
    r123::Philox4x64::key_type m_key;
    r123::Philox4x64::ctr_type m_ctr;
    uint64_t m_words[kAhead];
    size_t m_used = 0, m_have = 0;
};

// A batch's draws share one word while their ranges multiply to at most
// this; a word is then redrawn with a chance below 2^-8.
constexpr uint64_t kBatchProduct = uint64_t{1} << 56;
constexpr size_t kMaxBatch = 32;  // 2 * 3 * ... * 20 already exceeds kBatchProduct

// Every coup as a table: the result and the cards taken, for each pair of
// two-card totals and the two cards that may follow (values 0 to 9). The
// entry is the result (1 banker, 2 player, 3 tie) in the low 2 bits and the
// cards the coup took (4 to 6) above; reading it deals a coup without a
// branch on the cards.
struct CoupTable {
    uint8_t entry[10 * 10 * 10 * 10] = {};
};

constexpr CoupTable MakeCoupTable() {
    CoupTable t;
    auto rank = [](int value) { return uint8_t(value == 0 ? 10 : value); };
    for (int player2 = 0; player2 < 10; ++player2)
        for (int banker2 = 0; banker2 < 10; ++banker2)
            for (int fifth = 0; fifth < 10; ++fifth)
                for (int sixth = 0; sixth < 10; ++sixth) {
                    const uint8_t cards[6] = {rank(player2), rank(banker2), 10, 10,
                                              rank(fifth),   rank(sixth)};
                    int used = 0;
                    const Coup coup = PlayCoup(cards, used);
                    t.entry[((player2 * 10 + banker2) * 10 + fifth) * 10 + sixth] =
                        uint8_t(coup.Result | used << 2);
                }
    return t;
}
constexpr CoupTable kCoupTable = MakeCoupTable();

// A sum of two card values (0 to 18) modulo 10, by a compare rather than a
// table read: it lies on the path from one coup to the next.
inline unsigned Mod10(unsigned sum) {
    return sum >= 10 ? sum - 10 : sum;
}

}  // namespace

CDealer::CDealer(uint64_t seed, const ShoeSettings& settings) : m_seed(seed), m_settings(settings) {
    m_settings.Decks = std::clamp(m_settings.Decks, kMinDecks, kMaxDecks);
    m_settings.CutCard = std::clamp(m_settings.CutCard, kMinCutCard, MaxCutCard(m_settings.Decks));
    const size_t cards = size_t(m_settings.Decks) * kCardsPerDeck;
    for (int d = 0; d < m_settings.Decks * 4; ++d)
        for (uint8_t rank = 1; rank <= 13; ++rank) {
            m_orderedRanks.push_back(rank);
            m_orderedValues.push_back(static_cast<uint8_t>(CardValue(rank)));
        }
    // Fisher-Yates fixes position i = cards-1 .. 1 with a draw below i + 1;
    // consecutive draws are batched while their ranges' product stays small.
    for (size_t i = cards - 1; i > 0;) {
        uint64_t product = 1;
        uint32_t count = 0;
        while (i > 0 && count < kMaxBatch && product <= kBatchProduct / (i + 1)) {
            product *= i + 1;
            ++count;
            --i;
        }
        m_batches.push_back(DrawBatch{(0 - product) % product, count});
    }
    m_values.reserve(cards);
    m_aheadValues.reserve(cards);
    m_results.reserve(cards / 4 + 1);
    m_shoe.Cards.reserve(cards);
    m_shoe.Coups.reserve(cards / 4 + 1);
}

// Each batch takes one 64-bit word r and reads its draws as the digits of
// floor(r * P / 2^64) in the mixed radix of the ranges (P their product):
// r * n1 = d1 * 2^64 + l1, l1 * n2 = d2 * 2^64 + l2, ..., and the last
// leftover is r * P mod 2^64. Rejecting a leftover below 2^64 mod P makes
// floor(r * P / 2^64) uniform below P (the multiply-and-reject bounded
// draw), so the digits are independent and each uniform below its range.
namespace {

// Draws a batch from `word` at positions top, top - 1, ... (ranges
// top + 1, top, ...) and swaps as it goes; the final leftover.
template <typename Card>
inline uint64_t SwapBatch(Card* base, size_t top, uint32_t count, uint64_t word) {
    uint64_t left = word;
    for (uint32_t k = 0; k < count; ++k, --top) {
        const unsigned __int128 m = static_cast<unsigned __int128>(left) * (top + 1);
        left = static_cast<uint64_t>(m);
        Card* const other = base + static_cast<size_t>(m >> 64);
        const Card card = base[top];
        base[top] = *other;
        *other = card;
    }
    return left;
}

// Undoes SwapBatch (a rejected word): the same swaps in reverse order.
template <typename Card>
[[gnu::noinline]] void UndoBatch(Card* base, size_t top, uint32_t count, uint64_t word) {
    size_t draws[kMaxBatch];
    uint64_t left = word;
    for (uint32_t k = 0; k < count; ++k) {
        const unsigned __int128 m = static_cast<unsigned __int128>(left) * (top - k + 1);
        left = static_cast<uint64_t>(m);
        draws[k] = static_cast<size_t>(m >> 64);
    }
    for (uint32_t k = count; k-- > 0;) std::swap(base[top - k], base[draws[k]]);
}

}  // namespace

template <typename Card>
void CDealer::Shuffle(uint64_t number, std::vector<Card>& cards) const {
    ShoeStream stream(m_seed, number);
    stream.Ahead(std::min(ShoeStream::kAhead / 4, m_batches.size() / 4 + 1));
    Card* const base = cards.data();
    size_t top = cards.size() - 1;  // the next position fixed
    for (const DrawBatch& batch : m_batches) {
        const uint32_t count = batch.count;
        const uint64_t threshold = batch.threshold;
        for (;;) {
            const uint64_t word = stream.Next64();
            if (SwapBatch(base, top, count, word) >= threshold) [[likely]]
                break;
            UndoBatch(base, top, count, word);  // rejected: draw the batch again
        }
        top -= count;
    }
}

void CDealer::ShufflePair(uint64_t number, std::vector<uint8_t>& a,
                          std::vector<uint8_t>& b) const {
    ShoeStream streamA(m_seed, number), streamB(m_seed, number + 1);
    const size_t ahead = std::min(ShoeStream::kAhead / 4, m_batches.size() / 4 + 1);
    streamA.Ahead(ahead);
    streamB.Ahead(ahead);
    uint8_t* const baseA = a.data();
    uint8_t* const baseB = b.data();
    size_t top = a.size() - 1;  // the next position fixed, in both shoes
    for (const DrawBatch& batch : m_batches) {
        const uint32_t count = batch.count;
        const uint64_t threshold = batch.threshold;
        const uint64_t wordA = streamA.Next64(), wordB = streamB.Next64();
        const bool keptA = SwapBatch(baseA, top, count, wordA) >= threshold;
        const bool keptB = SwapBatch(baseB, top, count, wordB) >= threshold;
        if (!keptA) [[unlikely]] {  // rejected: draw the batch again
            UndoBatch(baseA, top, count, wordA);
            for (;;) {
                const uint64_t word = streamA.Next64();
                if (SwapBatch(baseA, top, count, word) >= threshold) break;
                UndoBatch(baseA, top, count, word);
            }
        }
        if (!keptB) [[unlikely]] {
            UndoBatch(baseB, top, count, wordB);
            for (;;) {
                const uint64_t word = streamB.Next64();
                if (SwapBatch(baseB, top, count, word) >= threshold) break;
                UndoBatch(baseB, top, count, word);
            }
        }
        top -= count;
    }
}

const DealtShoe& CDealer::Deal(uint64_t number) {
    DealtShoe& s = m_shoe;
    s.Number = number;
    s.Cards = m_orderedRanks;
    s.Coups.clear();
    Shuffle(number, s.Cards);

    s.Shown = s.Cards[0];
    s.Burnt = s.Shown >= 10 ? 10 : s.Shown;
    const int cut = static_cast<int>(s.Cards.size()) - m_settings.CutCard;
    int next = 1 + s.Burnt;
    while (next < cut) {  // the cut card has not come out: a coup starts
        int used = 0;
        s.Coups.push_back(PlayCoup(s.Cards.data() + next, used));
        next += used;
    }
    return s;
}

namespace {

// One coup of DealResults' walk: from the shuffled values `v` at `next`, the
// coup's result into `results` and `next` moved past its cards. Whether a
// side draws decides where the next coup starts, and no processor predicts
// it: the coup is one read of the coup table, not branches (a branch here
// costs more than the rest of the coup). A coup reads 6 cards from `next`,
// whether it takes them or not.
[[gnu::always_inline]] inline void DealCoup(const uint8_t* v, size_t& next, uint8_t* results,
                                            size_t& coups) {
    const uint8_t* c = v + next;
    const unsigned player2 = Mod10(unsigned(c[0]) + c[2]), banker2 = Mod10(unsigned(c[1]) + c[3]);
    const unsigned entry = kCoupTable.entry[((player2 * 10 + banker2) * 10 + c[4]) * 10 + c[5]];
    results[coups++] = static_cast<uint8_t>(entry & 3);
    next += entry >> 2;
}

// Where a shoe's first coup starts: after the shown card and those it burns.
size_t FirstCoupCard(const std::vector<uint8_t>& values) {
    return 1 + (values[0] == 0 ? 10 : values[0]);
}

}  // namespace

std::span<const uint8_t> CDealer::DealResults(uint64_t number) {
    if (m_aheadReady && m_aheadNumber == number) {
        m_aheadReady = false;
        std::swap(m_results, m_aheadResults);
        std::swap(m_values, m_aheadValues);
        return {m_results.data(), m_aheadCoups};
    }
    // Shoe `number` and the next, each shuffled from its own stream, then
    // dealt side by side: the two walks from coup to coup are independent,
    // so one's memory reads and arithmetic fill the other's waits.
    const bool pair = number != UINT64_MAX;
    m_values = m_orderedValues;
    if (pair) {
        m_aheadValues = m_orderedValues;
        ShufflePair(number, m_values, m_aheadValues);
    } else {
        Shuffle(number, m_values);
    }
    // Written through pointers into room made once: a coup takes at least 4
    // cards, so a shoe has fewer coups than cards / 4 + 1.
    const size_t room = m_orderedValues.size() / 4 + 1;
    if (m_results.size() < room) m_results.resize(room);
    if (m_aheadResults.size() < room) m_aheadResults.resize(room);
    // A coup starts only while next < cut, which leaves at least CutCard >= 6
    // cards to read.
    const size_t cut = m_orderedValues.size() - size_t(m_settings.CutCard);
    const uint8_t* a = m_values.data();
    uint8_t* aResults = m_results.data();
    size_t aNext = FirstCoupCard(m_values), aCoups = 0;
    if (pair) {
        const uint8_t* b = m_aheadValues.data();
        uint8_t* bResults = m_aheadResults.data();
        size_t bNext = FirstCoupCard(m_aheadValues), bCoups = 0;
        while (aNext < cut && bNext < cut) {
            DealCoup(a, aNext, aResults, aCoups);
            DealCoup(b, bNext, bResults, bCoups);
        }
        while (bNext < cut) DealCoup(b, bNext, bResults, bCoups);
        m_aheadNumber = number + 1;
        m_aheadCoups = bCoups;
        m_aheadReady = true;
    }
    while (aNext < cut) DealCoup(a, aNext, aResults, aCoups);
    return {aResults, aCoups};
}

Odds FirstCoupOdds(int decks) {
    decks = std::clamp(decks, kMinDecks, kMaxDecks);
    long double left[10];
    left[0] = 16.0L * decks;  // tens and faces
    for (int v = 1; v < 10; ++v) left[v] = 4.0L * decks;
    const long double total = 52.0L * decks;
    long double share[4] = {};
    uint8_t cards[6];
    // Over the six positions; cards a coup leaves unused sum out to 1.
    auto walk = [&](auto& self, int pos, long double weight) -> void {
        if (pos == 6) {
            int used = 0;
            share[PlayCoup(cards, used).Result] += weight;
            return;
        }
        for (int v = 0; v < 10; ++v) {
            const long double w = weight * left[v] / (total - pos);
            cards[pos] = static_cast<uint8_t>(v == 0 ? 10 : v);
            left[v] -= 1;
            self(self, pos + 1, w);
            left[v] += 1;
        }
    };
    walk(walk, 0, 1.0L);
    return {static_cast<double>(share[1]), static_cast<double>(share[2]),
            static_cast<double>(share[3])};
}

std::string ShoeRoadText(const DealtShoe& shoe) {
    std::string text;
    text.reserve(shoe.Coups.size() * 3);
    for (const Coup& c : shoe.Coups) text += CodeToText(c.Result);
    return text;
}

char RankLetter(uint8_t rank) {
    static constexpr char kLetters[] = "?A23456789TJQK";
    return rank <= 13 ? kLetters[rank] : '?';
}

}  // namespace vardane::sim
