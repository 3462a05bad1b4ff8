#include "sim/dealer.h"

#include <Random123/philox.h>

#include <algorithm>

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

Coup PlayCoup(const uint8_t* cards, int& used) {
    Coup c;
    c.Player[0] = cards[0];
    c.Banker[0] = cards[1];
    c.Player[1] = cards[2];
    c.Banker[1] = cards[3];
    c.PlayerCards = c.BankerCards = 2;
    used = 4;
    int player = (CardValue(cards[0]) + CardValue(cards[2])) % 10;
    int banker = (CardValue(cards[1]) + CardValue(cards[3])) % 10;
    if (player < 8 && banker < 8) {
        int third = -1;
        if (PlayerDraws(player)) {
            c.Player[2] = cards[used++];
            c.PlayerCards = 3;
            third = CardValue(c.Player[2]);
            player = (player + third) % 10;
        }
        if (BankerDraws(banker, third)) {
            c.Banker[2] = cards[used++];
            c.BankerCards = 3;
            banker = (banker + CardValue(c.Banker[2])) % 10;
        }
    }
    c.PlayerTotal = static_cast<uint8_t>(player);
    c.BankerTotal = static_cast<uint8_t>(banker);
    c.Result = banker > player ? 1 : player > banker ? 2 : 3;
    return c;
}

namespace {

// Draws of one shoe: Philox4x32 keyed by the seed, counter (block, shoe).
class ShoeStream {
public:
    ShoeStream(uint64_t seed, uint64_t shoe) {
        m_key = {{static_cast<uint32_t>(seed), static_cast<uint32_t>(seed >> 32)}};
        m_ctr = {{0, 0, static_cast<uint32_t>(shoe), static_cast<uint32_t>(shoe >> 32)}};
    }
    uint32_t Next() {
        if (m_left == 0) {
            m_block = m_rng(m_ctr, m_key);
            if (++m_ctr.v[0] == 0) ++m_ctr.v[1];
            m_left = 4;
        }
        return m_block.v[--m_left];
    }
    // Uniform in [0, range), without bias (multiply and reject).
    uint32_t Below(uint32_t range) {
        uint64_t m = uint64_t{Next()} * range;
        auto low = static_cast<uint32_t>(m);
        if (low < range) {
            const uint32_t floor = (0u - range) % range;
            while (low < floor) {
                m = uint64_t{Next()} * range;
                low = static_cast<uint32_t>(m);
            }
        }
        return static_cast<uint32_t>(m >> 32);
    }

private:
    r123::Philox4x32 m_rng;
    r123::Philox4x32::key_type m_key;
    r123::Philox4x32::ctr_type m_ctr;
    r123::Philox4x32::ctr_type m_block{};
    int m_left = 0;
};

}  // namespace

CDealer::CDealer(uint64_t seed, const ShoeSettings& settings) : m_seed(seed), m_settings(settings) {
    m_settings.Decks = std::clamp(m_settings.Decks, kMinDecks, kMaxDecks);
    m_settings.CutCard = std::clamp(m_settings.CutCard, kMinCutCard, MaxCutCard(m_settings.Decks));
    const size_t cards = size_t(m_settings.Decks) * kCardsPerDeck;
    m_shoe.Cards.reserve(cards);
    m_shoe.Coups.reserve(cards / 4 + 1);
}

const DealtShoe& CDealer::Deal(uint64_t number) {
    DealtShoe& s = m_shoe;
    s.Number = number;
    s.Cards.clear();
    s.Coups.clear();
    for (int d = 0; d < m_settings.Decks * 4; ++d)
        for (uint8_t rank = 1; rank <= 13; ++rank) s.Cards.push_back(rank);

    ShoeStream stream(m_seed, number);
    for (size_t i = s.Cards.size() - 1; i > 0; --i)
        std::swap(s.Cards[i], s.Cards[stream.Below(static_cast<uint32_t>(i + 1))]);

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
    static constexpr const char* kSigns[] = {"", "庄", "闲", "和"};
    std::string text;
    text.reserve(shoe.Coups.size() * 3);
    for (const Coup& c : shoe.Coups) text += kSigns[c.Result];
    return text;
}

char RankLetter(uint8_t rank) {
    static constexpr char kLetters[] = "?A23456789TJQK";
    return rank <= 13 ? kLetters[rank] : '?';
}

}  // namespace vardane::sim
