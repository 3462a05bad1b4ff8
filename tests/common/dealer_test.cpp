// Exact shoes: the third-card tableau, the exact odds of a full shoe, dealt
// shoes against those odds, the burn and cut-card rules, and reproducibility.

#include "sim/dealer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <thread>
#include <vector>

using namespace vardane::sim;

namespace {

// Ranks are coded 1 to 13. In the totals below, ten, jack, queen and king count as zero: banker K
// and 2 make 2, and 4, J and a third 5 make 9.
constexpr uint8_t A = 1, T = 10, J = 11, Q = 12, K = 13;

// Each case scripts a whole coup, so the drawing rules are checked without a shuffle. In the
// totals-wrap case, player 9 + 6 = 15 counts as 5 and draws a 3 for 8, while banker 7 + K stands
// on 7.
TEST(Dealer, ThirdCardTableau) {
    struct Case {
        const char* name;
        // The fifth card goes to whichever hand draws first. When the player stands on 6 and K,
        // the 3 is the banker's: 5 + 3 = 8. Each case lists six cards, the longest coup possible,
        // because PlayCoup gets a bare pointer without a length.
        std::vector<uint8_t> cards;  // player, banker, player, banker, then thirds
        int playerCards, bankerCards, playerTotal, bankerTotal;
        // 1 is a banker win, 2 a player win and 3 a tie, as the totals in each case confirm.
        int32_t result;
    };
    const Case cases[] = {
        {"player natural 8 stops both", {5, K, 3, 2, 9, 9}, 2, 2, 8, 2, 2},
        {"banker natural 9 stops both", {2, 9, 3, K, 9, 9}, 2, 2, 5, 9, 1},
        {"two naturals tie", {4, 4, 4, 4, 9, 9}, 2, 2, 8, 8, 3},
        {"player 5 draws (totals wrap)", {9, 7, 6, K, 3, 9}, 3, 2, 8, 7, 2},
        {"player 6 stands, banker 5 draws", {6, 5, K, K, 3, 9}, 2, 3, 6, 8, 1},
        {"player 7 stands, banker 6 stands", {7, 6, K, K, 9, 9}, 2, 2, 7, 6, 2},
        {"banker 3 stands on a third 8", {2, 3, 3, K, 8, 9}, 3, 2, 3, 3, 3},
        {"banker 3 draws on a third 9", {2, 3, 3, K, 9, 5}, 3, 3, 4, 8, 1},
        {"banker 4 stands on a third ace", {K, 4, Q, J, A, 9}, 3, 2, 1, 4, 1},
        {"banker 4 draws on a third 2", {K, 4, Q, J, 2, 5}, 3, 3, 2, 9, 1},
        {"banker 4 stands on a third 8", {K, 4, Q, J, 8, 5}, 3, 2, 8, 4, 2},
        {"banker 5 stands on a third 3", {A, 5, Q, T, 3, 5}, 3, 2, 4, 5, 1},
        {"banker 5 draws on a third 4", {A, 5, Q, T, 4, 4}, 3, 3, 5, 9, 1},
        {"banker 6 stands on a third 5", {A, 6, A, T, 5, 2}, 3, 2, 7, 6, 2},
        {"banker 6 draws on a third 6", {A, 6, A, T, 6, 2}, 3, 3, 8, 8, 3},
        {"banker 6 draws on a third 7", {A, 6, A, T, 7, 3}, 3, 3, 9, 9, 3},
        {"banker 6 stands on a third 8", {A, 6, A, T, 8, 3}, 3, 2, 0, 6, 1},
        {"banker 7 stands on a third 6", {A, 7, A, T, 6, 3}, 3, 2, 8, 7, 2},
        {"banker 2 draws on a third 8", {A, 2, A, T, 8, 6}, 3, 3, 0, 8, 1},
        {"banker 0 draws on a third 9", {A, K, A, T, 9, 9}, 3, 3, 1, 9, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int used = 0;
        const Coup coup = PlayCoup(c.cards.data(), used);
        EXPECT_EQ(coup.PlayerCards, c.playerCards);
        EXPECT_EQ(coup.BankerCards, c.bankerCards);
        // The count must match the cards really taken, because a wrong one would shift the start
        // of the next coup in a shoe.
        EXPECT_EQ(used, c.playerCards + c.bankerCards);
        EXPECT_EQ(coup.PlayerTotal, c.playerTotal);
        EXPECT_EQ(coup.BankerTotal, c.bankerTotal);
        EXPECT_EQ(coup.Result, c.result);
        EXPECT_EQ(coup.Player[0], c.cards[0]);
        // Cards alternate from the player, so index 3 is the banker's second card. Swapped or
        // blockwise dealing would show here even where the totals agree.
        EXPECT_EQ(coup.Banker[1], c.cards[3]);
    }
}

TEST(Dealer, ExactOddsOfAFullShoe) {
    struct Case {
        int decks;
        Odds published;
        // Six published digits give 0.5e-6 and four digits give 0.5e-4, so a computed value has to
        // round to the published one.
        double tolerance;  // half a unit of the published last digit
    };
    const Case cases[] = {
        {8, {0.458597, 0.446247, 0.095156}, 0.5e-6},
        {6, {0.458653, 0.446279, 0.095069}, 0.5e-6},
        {1, {0.4596, 0.4468, 0.0936}, 0.5e-4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.decks);
        const Odds odds = FirstCoupOdds(c.decks);
        EXPECT_NEAR(odds.Banker, c.published.Banker, c.tolerance);
        EXPECT_NEAR(odds.Player, c.published.Player, c.tolerance);
        EXPECT_NEAR(odds.Tie, c.published.Tie, c.tolerance);
        // The three outcomes cover every coup. This bound is far tighter than the ones above, so
        // probability lost in a skipped branch cannot hide behind their rounding.
        EXPECT_NEAR(odds.Banker + odds.Player + odds.Tie, 1.0, 1e-12);
    }
}

TEST(Dealer, DealtCoupsFollowTheExactOdds) {
    // About 3 M coups here; bench/dealer_bench deals 10 M (see README).
    const Odds exact = FirstCoupOdds(8);
    CDealer dealer(20261215);
    // Indexed directly by Result, 1 to 3; slot 0 stays unused.
    uint64_t counts[4] = {};
    uint64_t coups = 0;
    // The limit is tested between shoes, so the last shoe is counted whole and the total may pass
    // three million. The fixed seed makes the sample the same on each run.
    for (uint64_t shoe = 0; coups < 3'000'000; ++shoe)
        for (const Coup& c : dealer.Deal(shoe).Coups) {
            ++counts[c.Result];
            ++coups;
        }
    const double n = static_cast<double>(coups);
    const double want[4] = {0, exact.Banker, exact.Player, exact.Tie};
    // Starts at 1 because slot 0 has a zero expectation and a zero error, and the strict
    // comparison 0 < 0 would fail.
    for (int r = 1; r <= 3; ++r) {
        SCOPED_TRACE(r);
        // Binomial standard error of a proportion. For the banker, p is about 0.4586 and n about 3
        // million, which gives roughly 0.00029, so the share may be off by about 0.00115.
        const double se = std::sqrt(want[r] * (1 - want[r]) / n);
        EXPECT_LT(std::abs(static_cast<double>(counts[r]) / n - want[r]), 4 * se);
    }
}

// Replays each shoe by position: one shown card, the burnt cards, then coups back to back. The
// three settings vary the deck count and how deep the cut card lies.
TEST(Dealer, ShoeHoldsEveryCardAndStopsAtTheCutCard) {
    for (const ShoeSettings settings :
         {ShoeSettings{8, 14}, ShoeSettings{1, 6}, ShoeSettings{6, 100}}) {
        SCOPED_TRACE(settings.Decks);
        CDealer dealer(7, settings);
        for (uint64_t number = 0; number < 200; ++number) {
            const DealtShoe& shoe = dealer.Deal(number);
            std::vector<int> ranks(14);
            // at() throws on a rank above 13 instead of writing past the vector.
            for (uint8_t card : shoe.Cards) ++ranks.at(card);
            for (int r = 1; r <= 13; ++r) ASSERT_EQ(ranks[r], 4 * settings.Decks);

            ASSERT_EQ(shoe.Shown, shoe.Cards[0]);
            // The shown card sets how many are burnt: its rank, or 10 for ten and the court cards.
            // A 7 burns seven, a king ten.
            ASSERT_EQ(shoe.Burnt, shoe.Shown >= 10 ? 10 : shoe.Shown);
            // CutCard counts from the back of the shoe: 8 decks with 14 put the cut at 416 - 14 =
            // 402.
            const int cut = static_cast<int>(shoe.Cards.size()) - settings.CutCard;
            // Skips the shown card as well as the burnt ones; after a king the first coup starts
            // at index 11.
            int next = 1 + shoe.Burnt;
            for (const Coup& c : shoe.Coups) {
                // Only the start of a coup is held to the cut. A coup begun just before it is
                // played out beyond it.
                ASSERT_LT(next, cut) << "a coup started after the cut card";
                ASSERT_EQ(c.Player[0], shoe.Cards[next]);  // cards kept in dealing order
                ASSERT_EQ(c.Banker[0], shoe.Cards[next + 1]);
                next += c.PlayerCards + c.BankerCards;
            }
            // With the check inside the loop, this fixes the number of coups exactly: none starts
            // at or after the cut, and dealing doesn't stop while another could.
            ASSERT_GE(next, cut) << "the shoe ended before the cut card came out";
            ASSERT_LE(next, static_cast<int>(shoe.Cards.size()));
        }
    }
}

// Shoes asked for in order (each pair dealt together), then in jumps, twice
// in a row, backwards and at the end of the numbers.
TEST(Dealer, ResultsAloneAreTheDealtCoups) {
    std::vector<uint64_t> order;
    for (uint64_t number = 0; number < 2000; ++number) order.push_back(number);
    std::mt19937_64 rng(3);
    for (int i = 0; i < 200; ++i) {
        const uint64_t n = rng() % 5000;
        // Repeats, neighbours and steps back make the dealer answer from whatever state the
        // previous request left. If n is 0, n - 1 wraps to the largest shoe number, which is valid
        // too.
        order.insert(order.end(), {n, n, n + 1, n + 1, n - 1, n + 3});
    }
    order.insert(order.end(), {UINT64_MAX - 1, UINT64_MAX, UINT64_MAX, 7, UINT64_MAX - 1});
    for (const ShoeSettings settings :
         {ShoeSettings{8, 14}, ShoeSettings{1, 6}, ShoeSettings{1, 26}, ShoeSettings{6, 100}}) {
        SCOPED_TRACE(std::to_string(settings.Decks) + " decks, cut " +
                     std::to_string(settings.CutCard));
        // Two dealers with the same seed, so DealResults cannot lean on state that Deal left
        // behind.
        CDealer cards(11, settings), results(11, settings);
        for (const uint64_t number : order) {
            std::vector<uint8_t> want;
            for (const Coup& c : cards.Deal(number).Coups) want.push_back(uint8_t(c.Result));
            const std::span<const uint8_t> got = results.DealResults(number);
            ASSERT_EQ(std::vector<uint8_t>(got.begin(), got.end()), want) << "shoe " << number;
        }
    }
}

// Every rank is as likely at every position of a shuffled deck: a chi-square
// over positions x ranks of 26,000 one-deck shoes (624 degrees of freedom;
// a draw one short of its range, or a biased batch, lands far above the bound).
TEST(Dealer, ShuffleIsUniformOverPositions) {
    CDealer dealer(5, ShoeSettings{1, 6});
    constexpr int kShoes = 26000;
    // One row per deck position, with ranks 1 to 13 as columns; column 0 is unused.
    std::vector<std::array<int, 14>> counts(kCardsPerDeck);
    for (uint64_t number = 0; number < kShoes; ++number) {
        const DealtShoe& shoe = dealer.Deal(number);
        for (int i = 0; i < kCardsPerDeck; ++i) ++counts[i][shoe.Cards[i]];
    }
    // A rank holds 4 of the 52 cards, so each position should show it 26000 / 13 = 2000 times.
    const double expected = kShoes / 13.0;
    double chi = 0;
    for (const auto& position : counts)
        for (int rank = 1; rank <= 13; ++rank)
            chi += (position[rank] - expected) * (position[rank] - expected) / expected;
    // A chi-square with 624 degrees of freedom has a standard deviation of sqrt(1248), about 35.3.
    // Five of them on either side allow roughly 447 to 801.
    EXPECT_LT(chi, 624 + 5 * std::sqrt(2 * 624.0));
    EXPECT_GT(chi, 624 - 5 * std::sqrt(2 * 624.0));  // not suspiciously even either
}

TEST(Dealer, AShoeDependsOnlyOnSeedAndNumber) {
    const ShoeSettings settings;
    // Builds a new dealer for each call, so no earlier deal can influence the text.
    auto road = [&](uint64_t seed, uint64_t number) {
        CDealer dealer(seed, settings);
        return ShoeRoadText(dealer.Deal(number));
    };
    // In order, out of order and on other threads: the same shoes.
    std::vector<std::string> inOrder;
    CDealer dealer(42, settings);
    for (uint64_t n = 0; n < 16; ++n) inOrder.push_back(ShoeRoadText(dealer.Deal(n)));
    // Sized before the threads start, so they write separate elements and the vector never
    // reallocates under them.
    std::vector<std::string> threaded(16);
    std::thread odd([&] {
        CDealer d(42, settings);
        // Counts down through the odd numbers. After 1, the unsigned subtraction wraps to a huge
        // value, which fails n < 16 and ends the loop.
        for (uint64_t n = 15; n < 16; n -= 2) threaded[n] = ShoeRoadText(d.Deal(n));
    });
    std::thread even([&] {
        CDealer d(42, settings);
        for (uint64_t n = 0; n < 16; n += 2) threaded[n] = ShoeRoadText(d.Deal(n));
    });
    // Both threads must finish before their results are read.
    odd.join();
    even.join();
    EXPECT_EQ(threaded, inOrder);
    EXPECT_EQ(road(42, 9), inOrder[9]);

    // Every part of the key matters.
    EXPECT_NE(road(42, 1), road(42, 2));
    EXPECT_NE(road(42, 1), road(43, 1));
    // Both seeds have the same low 32 bits, so a key cut to 32 bits would deal equal shoes. The
    // next line tests the shoe number likewise.
    EXPECT_NE(road(1, 1), road(1 + (uint64_t{1} << 32), 1));
    EXPECT_NE(road(1, 1), road(1, 1 + (uint64_t{1} << 32)));
}

// The cases pin both ends of each range: 1 to 8 decks, and a cut from 6 cards up to half the shoe,
// which is 26 for one deck and 208 for eight.
TEST(Dealer, SettingsAreChecked) {
    struct Case {
        ShoeSettings settings;
        bool ok;
    };
    const Case cases[] = {
        {{8, 14}, true}, {{1, 14}, true},  {{1, 26}, true},  {{1, 27}, false},  {{8, 6}, true},
        {{8, 5}, false}, {{0, 14}, false}, {{9, 14}, false}, {{-1, 14}, false}, {{8, 208}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.settings.Decks) + " decks, cut " +
                     std::to_string(c.settings.CutCard));
        // CheckShoeSettings reports a problem as text, so an empty result means the settings are
        // accepted.
        EXPECT_EQ(CheckShoeSettings(c.settings).empty(), c.ok);
    }
}

TEST(Dealer, RoadTextUsesTheEngineSigns) {
    DealtShoe shoe;
    // The coups carry only a Result and no cards, so the road text has to come from the results
    // alone.
    shoe.Coups.resize(3);
    shoe.Coups[0].Result = 1;
    shoe.Coups[1].Result = 2;
    shoe.Coups[2].Result = 3;
    EXPECT_EQ(ShoeRoadText(shoe), "庄闲和");
    // Ten is written T, which keeps every rank tested here one character wide.
    EXPECT_EQ(std::string({RankLetter(1), RankLetter(9), RankLetter(10), RankLetter(13)}), "A9TK");
}

}  // namespace
