#pragma once
// Exact shoes: N decks shuffled by a counter-based generator keyed by
// (seed, shoe number), dealt coup by coup as in punto banco.
//
// Any shoe can be dealt alone: shoe k of seed s is the same whatever was
// dealt before it, on whichever thread, by whichever command. A shoe:
//
//   1. the cards of `Decks` decks (ranks 1..13, 4 of each per deck) are
//      shuffled (Fisher-Yates over Philox4x64 draws; several unbiased bounded
//      draws are taken from each 64-bit word, see ShuffleDraws);
//   2. burn: the first card is shown and that many more cards are burnt
//      (10 for a ten or a face card, 1 for an ace);
//   3. the cut card sits `CutCard` cards from the end; a coup starts only
//      while it has not come out, and the coup in progress when it comes out
//      is finished, then the shoe ends;
//   4. each coup: player, banker, player, banker; a natural (8 or 9 on either
//      side) stands; else the player draws on 0-5, and the banker draws by the
//      third-card tableau (BankerDraws).
//
// Use:
//
//     CDealer dealer(seed, settings);           // settings checked first
//     const DealtShoe& shoe = dealer.Deal(k);   // reuses its buffers
//     for (const Coup& c : shoe.Coups) use(c.Result);  // 1 banker, 2 player, 3 tie
//     for (uint8_t r : dealer.DealResults(k)) use(r);   // the same results, no cards kept
//
// Threading: a CDealer is used by one thread; give each thread its own. The
// shoes do not depend on which dealer dealt them.
// Cost: O(cards) per shoe; no allocation after the first shoe of a dealer.
// DealResults shuffles card values and plays the coups by table lookups
// without keeping them: the simulation's dealing, several times faster.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace vardane::sim {

constexpr int kMinDecks = 1;
constexpr int kMaxDecks = 8;
constexpr int kDefaultDecks = 8;
constexpr int kDefaultCutCard = 14;
constexpr int kMinCutCard = 6;  // a coup takes at most 6 cards
constexpr int kCardsPerDeck = 52;

struct ShoeSettings {
    int Decks = kDefaultDecks;
    int CutCard = kDefaultCutCard;  // cards behind the cut card
};

// Largest cut card for `decks` decks: half the shoe.
constexpr int MaxCutCard(int decks) {
    return decks * kCardsPerDeck / 2;
}

// Empty when the settings can be dealt, else why not (one English line).
std::string CheckShoeSettings(const ShoeSettings& settings);

// Baccarat value of a rank 1..13: tens and faces 0.
constexpr int CardValue(uint8_t rank) {
    return rank >= 10 ? 0 : rank;
}

// The player draws a third card on a two-card total of 0 to 5.
constexpr bool PlayerDraws(int playerTotal) {
    return playerTotal <= 5;
}

// Whether the banker draws on a two-card total, given the value of the
// player's third card (-1 when the player stood).
constexpr bool BankerDraws(int bankerTotal, int playerThird) {
    if (playerThird < 0) return bankerTotal <= 5;
    switch (bankerTotal) {
        case 0:
        case 1:
        case 2:
            return true;
        case 3:
            return playerThird != 8;
        case 4:
            return playerThird >= 2 && playerThird <= 7;
        case 5:
            return playerThird >= 4 && playerThird <= 7;
        case 6:
            return playerThird == 6 || playerThird == 7;
        default:
            return false;
    }
}

struct Coup {
    std::array<uint8_t, 3> Player{};  // ranks; PlayerCards of them used
    std::array<uint8_t, 3> Banker{};
    uint8_t PlayerCards = 0;
    uint8_t BankerCards = 0;
    uint8_t PlayerTotal = 0;
    uint8_t BankerTotal = 0;
    int32_t Result = 0;  // the engine's codes: 1 banker, 2 player, 3 tie
};

// Plays one coup from `cards` (in dealing order, at least 6 readable);
// returns the coup and sets `used` to the cards it took (4 to 6).
constexpr Coup PlayCoup(const uint8_t* cards, int& used) {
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


struct DealtShoe {
    uint64_t Number = 0;
    uint8_t Shown = 0;           // the burn card shown
    int Burnt = 0;               // cards burnt after it
    std::vector<uint8_t> Cards;  // the shuffled shoe, in dealing order
    std::vector<Coup> Coups;
};

class CDealer {
public:
    // `settings` must pass CheckShoeSettings; out-of-range values are clamped.
    CDealer(uint64_t seed, const ShoeSettings& settings = {});

    // Deals shoe `number`; the reference stays valid until the next Deal.
    const DealtShoe& Deal(uint64_t number);
    // The results of shoe `number` alone (1 banker, 2 player, 3 tie), the
    // same as Deal(number)'s coups; valid until the next DealResults. Shoes
    // are dealt two at a time, `number` and `number + 1`, the second kept
    // for a following call: a run of consecutive shoes costs less than the
    // shoes one by one, since the two deals overlap in the processor.
    std::span<const uint8_t> DealResults(uint64_t number);

    uint64_t Seed() const { return m_seed; }
    const ShoeSettings& Settings() const { return m_settings; }

private:
    // One shuffle's batches of Fisher-Yates draws: `count` draws whose
    // ranges multiply to P share one 64-bit word, redrawn when its leftover
    // is below `threshold` (2^64 mod P).
    struct DrawBatch {
        uint64_t threshold;
        uint32_t count;
    };
    template <typename Card>
    void Shuffle(uint64_t number, std::vector<Card>& cards) const;
    // Shuffle(number, a) and Shuffle(number + 1, b), batch by batch side by
    // side: the two shoes' draws are independent.
    void ShufflePair(uint64_t number, std::vector<uint8_t>& a, std::vector<uint8_t>& b) const;

    uint64_t m_seed;
    ShoeSettings m_settings;
    std::vector<DrawBatch> m_batches;
    std::vector<uint8_t> m_orderedRanks;   // a fresh shoe before the shuffle
    std::vector<uint8_t> m_orderedValues;  // the same as card values (0..9)
    std::vector<uint8_t> m_values;         // DealResults' shuffled values
    std::vector<uint8_t> m_results;
    // The shoe after the last one DealResults dealt, dealt with it.
    std::vector<uint8_t> m_aheadValues;
    std::vector<uint8_t> m_aheadResults;
    uint64_t m_aheadNumber = 0;
    size_t m_aheadCoups = 0;
    bool m_aheadReady = false;
    DealtShoe m_shoe;
};

struct Odds {
    double Banker = 0, Player = 0, Tie = 0;
};

// The exact odds of the first coup of a full shoe of `decks` decks: every
// sequence of six card values weighted by its chance of being drawn without
// replacement (no simulation). About a million coups played; milliseconds.
Odds FirstCoupOdds(int decks);

// One line of 庄/闲/和 (UTF-8), one character per coup.
std::string ShoeRoadText(const DealtShoe& shoe);
// "A", "2".."9", "T", "J", "Q", "K".
char RankLetter(uint8_t rank);

}  // namespace vardane::sim
