// The road replay behind the profit chart.

#include "engine/replay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>

#include "enginefixture.h"
#include "util/message.h"

using namespace vardane;
using namespace vardane::test;

namespace {

std::string Repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

TEST(RoadText, Preparation) {
    struct Case {
        const char* name;
        std::string in;
        unsigned window;
        std::string out;
    };
    const Case cases[] = {
        {"trimmed", " \t庄闲\r\n ", 240, "庄闲"},
        {"ideographic space trimmed", "\xE3\x80\x80庄\xE3\x80\x80", 240, "庄"},
        {"CRLF removed", "庄\r\n闲", 240, "庄闲"},
        {"lone LF removed", "庄\n闲\n\n和", 240, "庄闲和"},
        {"lone CR kept", "庄\r闲", 240, "庄\r闲"},
        {"CR before CRLF kept", "庄\r\r\n闲", 240, "庄\r闲"},
        {"space inside kept", "庄 闲", 240, "庄 闲"},
        {"cut to the last characters", "庄闲和停x", 3, "和停x"},
        {"invalid byte is one character", "庄\xFF闲", 2, "\xFF闲"},
        {"window 0 keeps everything", Repeat("庄", 300), 0, Repeat("庄", 300)},
        {"all whitespace", " \r\n\t ", 240, ""},
        {"character split by a line break", "\xE5\xBA\n\x84闲", 240, "庄闲"},
        {"character split by CRLF, cut", "庄\xE5\r\n\xBA\x84闲", 2, "庄闲"},
        {"lone continuation bytes", "\x84\x84庄", 2, "\x84庄"},
    };
    for (const Case& c : cases) EXPECT_EQ(PrepareRoadText(c.in, c.window), c.out) << c.name;
    EXPECT_EQ(PrepareRoadText(Repeat("闲", 260) + Repeat("庄", 240), 240), Repeat("庄", 240));
}

TEST(RoadText, Alphabet) {
    // Writers' texts read back; every other character starts a new shoe.
    for (int32_t code = 1; code <= 4; ++code) EXPECT_EQ(RoadResultCode(CodeToText(code)), code);
    const std::pair<std::string, int32_t> cases[] = {
        {"B", Banker},  {"P", Player}, {"T", Tie},         {"b", None}, {"p", None},
        {"t", None},    {"|", None},   {" ", None},        {"x", None}, {"\xFF", None},
        {"庄庄", None}, {"BB", None},  {"\xE5\xBA", None},
    };
    for (const auto& [character, code] : cases)
        EXPECT_EQ(RoadResultCode(character), code) << character;

    const auto codes = [](std::string_view text, unsigned window) {
        std::vector<int32_t> out;
        RoadReader reader(text, window);
        for (int32_t c = 0; reader.Next(c);) out.push_back(c);
        return out;
    };
    EXPECT_EQ(codes(" 庄B\r\n闲P\n和T停|x ", 0), (std::vector<int32_t>{1, 1, 2, 2, 3, 3, 4, 0, 0}));
    EXPECT_EQ(codes("庄庄闲\r\nBPT", 4), (std::vector<int32_t>{2, 1, 2, 3}));
    EXPECT_TRUE(codes(" \r\n ", 0).empty());
}

TEST(RoadText, CountsTheCharactersThatStartANewShoe) {
    using Chars = std::vector<std::pair<std::string, size_t>>;
    const struct {
        const char* text;
        size_t results, newShoes;
        Chars chars;
    } cases[] = {
        {"", 0, 0, {}},
        {" 庄闲\r\n和停BPT \r\n", 7, 0, {}},
        {"庄x闲x\r\n|和 庄", 4, 4, {{"x", 2}, {"|", 1}, {" ", 1}}},
        {"庄b闲", 2, 1, {{"b", 1}}},
    };
    for (const auto& c : cases) {
        const RoadTextCounts counts = CountRoadText(c.text);
        EXPECT_EQ(counts.results, c.results) << c.text;
        EXPECT_EQ(counts.newShoes, c.newShoes) << c.text;
        EXPECT_EQ(counts.newShoeCharacters, c.chars) << c.text;
    }
}

TEST(ChartSampling, StartsAtZeroAndEndsAtTheNewestProfit) {
    // history size, points, and the history index each slot after the first 0 shows.
    struct Case {
        size_t size;
        int count;
    };
    for (const Case& c : {Case{0, 0}, Case{1, 2}, Case{100, 101}, Case{239, 240}, Case{240, 240},
                          Case{1000, 240}, Case{1'000'003, 240}}) {
        SCOPED_TRACE(c.size);
        std::vector<float> h(c.size);
        for (size_t i = 0; i < c.size; ++i) h[i] = float(i + 1) * (i % 2 ? -1.f : 1.f);
        const ReplayChart chart = SampleChart(h);
        ASSERT_EQ(chart.m_nCount, c.count);
        for (int k = std::max(c.count, 1); k < kChartPoints; ++k) ASSERT_EQ(chart.m_fProfit[k], 0);
        EXPECT_EQ(chart.m_fProfitRange, float(c.size));
        if (c.size == 0) continue;
        EXPECT_EQ(chart.m_fProfit[0], 0);
        EXPECT_EQ(chart.m_fProfit[1], h.front());
        EXPECT_EQ(chart.m_fProfit[c.count - 1], h.back());
        // Slots follow the history in order, evenly: no value shown twice, none
        // of the newest skipped; a history that fits is shown whole.
        size_t last = 0;
        for (int k = 2; k < c.count; ++k) {
            const auto at = std::find(h.begin() + long(last) + 1, h.end(), chart.m_fProfit[k]);
            ASSERT_NE(at, h.end()) << k;
            const size_t index = size_t(at - h.begin());
            if (c.size < kChartPoints) {
                ASSERT_EQ(index, size_t(k - 1));
            }
            ASSERT_LE(index - last, c.size / (kChartPoints - 2) + 1) << k;
            last = index;
        }
    }
}

struct ReplayTest : ::testing::Test {
    Stores stores;
    CHarlowServer engine{stores.book};
    void SetUp() override {
        stores.Put({Rule("r", {"庄庄=闲闲", "闲闲=庄"}), Rule("t", {"庄庄=闲闲", "闲闲=庄"}, 1),
                    Rule("w", {"闲=庄"})},
                   {Monery("m", {{1, 10, 1, 2}, {2, 20, 1, 3}, {3, 40, 1, 1}}),
                    Monery("big", {{1, 999999, 1, 1}})},
                   {Strategy("S", {Step(1, "r", "m", 100, 1, 100, 1)}),
                    Strategy("T", {Step(1, "t", "m", 100, 1, 100, 1)}),
                    Strategy("W", {Step(1, "w", "big", 100, 1, 100, 1)})});
        engine.SetRuleBook(stores.book);
    }
    ReplayResult Run(const std::string& road, unsigned window = 240, ReplaySettings s = {}) {
        return Replay(engine, "S", road, window, s);
    }
};

TEST_F(ReplayTest, MatchesFeedingTheEngineByHand) {
    const std::string road = "庄庄闲庄庄闲闲庄和闲闲庄庄庄闲";
    const ReplayResult r = Run(road);
    ASSERT_TRUE(r.Selected);
    EXPECT_EQ(engine.Settings().StrategyName, "S");
    EXPECT_EQ(engine.Settings().AntiKickRounds, 2u);
    EXPECT_EQ(engine.Settings().ShoeMode, 1);
    EXPECT_EQ(engine.Settings().BankerCommission, 1);

    Stores other;
    other.Put({Rule("r", {"庄庄=闲闲", "闲闲=庄"})},
              {Monery("m", {{1, 10, 1, 2}, {2, 20, 1, 3}, {3, 40, 1, 1}})},
              {Strategy("S", {Step(1, "r", "m", 100, 1, 100, 1)})});
    CHarlowServer hand(other.book);
    Poke(hand).Settings().StrategyName = "S";
    Poke(hand).Settings().AntiKickRounds = 2;
    Poke(hand).Settings().ShoeMode = 1;
    Poke(hand).Settings().BankerCommission = 1;
    ASSERT_TRUE(hand.SelectStrategy(hand.Settings()));
    Road window;
    Feed(hand, window, road);

    EXPECT_FALSE(r.ProfitHistory.empty());
    EXPECT_EQ(r.ProfitHistory, hand.ProfitHistory());
    EXPECT_EQ(r.Figures.Wins, uint64_t(hand.WinCount()));
    EXPECT_EQ(r.Figures.Losses, uint64_t(hand.LossCount()));
    EXPECT_EQ(r.Turnover, hand.Turnover());
    EXPECT_EQ(r.TotalProfit, hand.TotalProfit());
    EXPECT_EQ(r.Figures.Pushes, r.ProfitHistory.size() - r.Figures.Wins - r.Figures.Losses);
    EXPECT_EQ(r.Characters, 15u);
    EXPECT_EQ(r.Chart.m_nCount, int(r.ProfitHistory.size()) + 1);
    EXPECT_EQ(r.Chart.m_fProfit[size_t(r.Chart.m_nCount - 1)], r.TotalProfit);
}

TEST_F(ReplayTest, OnlyTheWindowIsReplayedAndTheResultIsRepeatable) {
    std::string road;
    const char* cells[] = {"庄", "闲", "庄", "庄", "和", "闲", "闲", "庄", "闲"};
    for (int i = 0; i < 500; ++i) road += cells[(i * 7 + i / 3) % 9];
    const ReplayResult whole = Run(road);
    EXPECT_EQ(whole.Characters, 240u);
    const ReplayResult tail = Run(PrepareRoadText(road, 240), 0);
    EXPECT_EQ(whole.ProfitHistory, tail.ProfitHistory);
    // A replay does not depend on what was replayed before on the same engine.
    Run("闲闲闲闲闲闲");
    EXPECT_EQ(Run(road).ProfitHistory, whole.ProfitHistory);
    // Widening the window replays more.
    EXPECT_EQ(Run(road, 250).Characters, 250u);
    EXPECT_EQ(Run(road, 0).Characters, 500u);
}

TEST_F(ReplayTest, LineBreaksJoinOtherCharactersSeparate) {
    const auto plain = Run("庄庄闲闲庄庄闲");
    EXPECT_EQ(Run("庄庄\n闲闲\r\n庄庄闲").ProfitHistory, plain.ProfitHistory);
    // A space or a lone CR empties the results window: a new shoe restarts the pattern.
    for (const char* road : {"庄庄 闲闲庄庄闲", "庄庄\r闲闲庄庄闲"}) {
        const auto broken = Run(road);
        EXPECT_NE(broken.ProfitHistory, plain.ProfitHistory) << road;
        EXPECT_EQ(broken.Characters, 8u);
    }
}

TEST_F(ReplayTest, TheEngineSeesAtMostSixtyResults) {
    RecordingListener listener;
    RecordingListener::Attach(engine, &listener);
    Run(Repeat("庄闲", 70) + "x" + "庄");
    size_t longest = 0;
    for (const Road& r : listener.roads) longest = std::max(longest, r.size());
    EXPECT_EQ(longest, 60u);
    EXPECT_EQ(listener.roads.back().size(), 1u);  // after the shoe break
    EXPECT_EQ(engine.SessionRoad().size(), 1u);
}

TEST_F(ReplayTest, SettingsAndStatistics) {
    // Banker wins with commission 0 pay in full; a longer losing run on player bets.
    ReplaySettings s;
    s.BankerCommission = 0;
    s.AntiKickRounds = 0;
    s.AntiKickStake = 5;
    const auto r = Run("闲闲闲闲闲闲庄", 240, s);
    EXPECT_EQ(engine.Settings().BankerCommission, 0);
    EXPECT_EQ(engine.Settings().AntiKickStake, 5u);
    // 闲闲 → bet 庄: lost at rounds 3 to 6 (stakes 10, 20, 40, 10), won at 7 (20, no commission).
    EXPECT_EQ(r.Figures.Losses, 4u);
    EXPECT_EQ(r.Figures.LongestLosingRun, 4u);
    EXPECT_EQ(r.Figures.Wins, 1u);
    EXPECT_EQ(r.Figures.Pushes, 0u);
    EXPECT_EQ(r.TotalProfit, -60);
    // Rounds 1 and 7 find no line: with AntiKickRounds 0 both place an anti-kick bet.
    EXPECT_EQ(r.Figures.AntiKicks, 2u);
    EXPECT_EQ(r.Turnover, 10u + 20 + 40 + 10 + 20 + 2 * (5 + 5));
    // A push neither extends nor breaks a losing run (ties not counted: the bet repeats).
    const auto p = Replay(engine, "T", "闲闲闲和闲庄", 240, s);
    EXPECT_EQ(p.Figures.Pushes, 1u);
    EXPECT_EQ(p.Figures.Losses, 2u);
    EXPECT_EQ(p.Figures.LongestLosingRun, 2u);
}

TEST_F(ReplayTest, TotalsStayExactPastTheFloat) {
    // Every pair bets 999999 on the banker and wins 0.95 of it: the float
    // loses the cents past 2^23 and the 32-bit turnover wraps past 2^32.
    const int pairs = 5000;
    const ReplayResult r = Replay(engine, "W", Repeat("闲庄", pairs), 0);
    ASSERT_EQ(r.Figures.Wins, uint64_t(pairs));
    double sum = 0;
    for (int i = 0; i < pairs; ++i) sum += 999999 * 0.95;
    EXPECT_EQ(r.Figures.Profit, sum);
    EXPECT_GT(std::fabs(double(r.TotalProfit) - sum), 1.0);  // what the float made of it
    EXPECT_EQ(r.Figures.Turnover, uint64_t(pairs) * 999999);
    EXPECT_EQ(r.Turnover, uint32_t(r.Figures.Turnover));  // the engine's own, wrapped
    EXPECT_EQ(r.Figures.LargestDrawdown, 0);
}

TEST_F(ReplayTest, DrawdownFollowsTheSessionAcrossShoes) {
    // 闲闲闲闲闲闲庄 loses 10, 20, 40, 10 and wins 20 (-60, drawdown 80); after
    // the shoe break 庄庄庄庄 loses 10 and 20. ShoeMode 1 keeps the profit
    // across the shoe (peak 0, trough -90); ShoeMode 2 restarts the session.
    struct Case {
        int shoeMode;
        double drawdown;
        uint32_t longestLosingRun;
    };
    for (const Case& c : {Case{1, 90, 4}, Case{2, 30, 2}}) {
        SCOPED_TRACE(c.shoeMode);
        ReplaySettings s;
        s.ShoeMode = c.shoeMode;
        s.BankerCommission = 0;
        const ReplayResult r = Run("闲闲闲闲闲闲庄x庄庄庄庄", 0, s);
        EXPECT_EQ(r.Figures.LargestDrawdown, c.drawdown);
        EXPECT_EQ(r.Figures.LongestLosingRun, c.longestLosingRun);
        EXPECT_EQ(r.UnknownCharacters, 1u);
        // The same figure as the curve the session keeps.
        double peak = 0, worst = 0;
        for (float v : r.ProfitHistory) {
            peak = std::max(peak, double(v));
            worst = std::max(worst, peak - double(v));
        }
        EXPECT_EQ(r.Figures.LargestDrawdown, worst);
        EXPECT_EQ(r.Figures.Profit, double(r.TotalProfit));
    }
}

TEST_F(ReplayTest, UnknownCharactersAndLatinLetters) {
    struct Case {
        const char* road;
        size_t characters, unknown;
    };
    const Case cases[] = {
        {"庄庄闲闲庄庄闲", 7, 0}, {"庄庄 闲闲 庄庄闲", 9, 2}, {"BBPPBBP", 7, 0},
        {"bbppbbp", 7, 7},        {"B B\tP", 5, 2},           {"BB|PP", 5, 1},
    };
    for (const Case& c : cases) {
        const ReplayResult r = Run(c.road, 240);
        EXPECT_EQ(r.Characters, c.characters) << c.road;
        EXPECT_EQ(r.UnknownCharacters, c.unknown) << c.road;
    }
    const ReplayResult chinese = Run("庄庄闲庄和闲闲庄");
    EXPECT_FALSE(chinese.ProfitHistory.empty());
    EXPECT_EQ(Run("BBPBTPPB").ProfitHistory, chinese.ProfitHistory);
}

TEST_F(ReplayTest, StatisticsWithoutTheHistoryAreTheSame) {
    // A long road with ties, pauses and shoe breaks, in both shoe modes.
    std::string road;
    const char* cells[] = {"庄", "闲", "庄", "庄", "和", "闲", "闲", "庄", "闲", "停", "庄", "x"};
    for (int i = 0; i < 5000; ++i) road += cells[(i * 7 + i / 3 + i / 11) % 12];
    road += Repeat("庄庄闲闲庄和闲庄庄庄闲", 20);  // the last session, after the last break
    for (int shoeMode : {1, 2}) {
        SCOPED_TRACE(shoeMode);
        ReplaySettings s;
        s.ShoeMode = shoeMode;
        const ReplayResult kept = Run(road, 0, s);
        s.KeepHistory = false;
        const ReplayResult streamed = Run(road, 0, s);
        EXPECT_LE(engine.ProfitHistory().capacity(), 1u);
        EXPECT_TRUE(streamed.ProfitHistory.empty());
        EXPECT_EQ(streamed.Chart.m_nCount, 0);
        ASSERT_GT(kept.Figures.Settled, 50u);
        EXPECT_EQ(kept.Figures.Settled, kept.ProfitHistory.size());
        EXPECT_EQ(streamed.Figures, kept.Figures);
        EXPECT_EQ(streamed.UnknownCharacters, kept.UnknownCharacters);
    }
}

// A session road cut to a short tail after every round settles and detects
// as the whole road does: random rules (packed and walked keys, ties skipped
// or not, recovery modes) on random roads with runs of ties longer than the tail.
TEST(BoundedSessionRoad, MatchesTheWholeRoad) {
    std::mt19937 rng(20261215);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE(round);
        CRule rule;
        rule.Name = "r";
        rule.IgnoreHe = pick(0, 1);
        rule.BackUp = pick(0, 2);
        const int lines = pick(1, 4);
        for (int l = 0; l < lines; ++l) {
            CRuleDirectory line;
            const int keys = pick(1, kMaxCodes);
            // Mostly results; now and then a key no result has, which the matcher walks.
            for (int k = 0; k < keys; ++k) line.eKeys[k] = pick(0, 20) == 0 ? 7 : pick(1, 3);
            const int buys = pick(1, 3);
            for (int k = 0; k < buys; ++k) line.eBuys[k] = std::array{1, 2, 4}[pick(0, 2)];
            rule.Directorys.push_back(line);
        }
        Stores stores;
        stores.Put({rule}, {Monery("m", {{1, 10, 1, 2}, {2, 30, 1, 1}})},
                   {Strategy("S", {Step(1, "r", "m", 1000, 1, 1000, 1)})});
        CHarlowServer bounded(stores.book);
        CHarlowServer whole(stores.book);
        for (CHarlowServer* e : {&bounded, &whole}) {
            Poke(*e).Settings().StrategyName = "S";
            Poke(*e).Settings().ShoeMode = 1;
            ASSERT_TRUE(e->SelectStrategy(e->Settings()));
        }
        Road a, b;
        const int length = pick(100, 400);
        for (int i = 0; i < length; ++i) {
            const int kind = pick(0, 99);
            int run = 1, code = pick(1, 3);
            if (kind < 3) run = pick(20, 60), code = Tie;  // longer than the tail
            if (kind == 3) code = 0;                       // a new shoe
            if (kind == 4) code = Pause;
            for (int r = 0; r < run; ++r) {
                FeedOne(bounded, a, code);
                FeedOne(whole, b, code);
                bounded.TrimSessionRoad(16);
                ASSERT_LE(bounded.SessionRoad().size(), 32u);
                ASSERT_EQ(bounded.CurLine().Pos, whole.CurLine().Pos);
                ASSERT_EQ(bounded.CurLine().eBuys, whole.CurLine().eBuys);
            }
        }
        EXPECT_EQ(bounded.ProfitHistory(), whole.ProfitHistory());
        EXPECT_EQ(bounded.Turnover(), whole.Turnover());
        EXPECT_EQ(bounded.WinCount(), whole.WinCount());
        EXPECT_EQ(bounded.AntiKickCount(), whole.AntiKickCount());
    }
}

// A random strategy of two steps over random road rules (ties counted or
// not, recovery modes, patterns the matcher reads from a table or line by
// line) and layered or plain stake rules (their Idx in the engine's index or
// beyond it), with random anti-kick, shoe mode, commission and profit
// history settings; and random results with pauses and new shoes (0).
struct RandomCase {
    Stores stores;
    EngineSettings settings;
};

std::unique_ptr<RandomCase> MakeRandomCase(std::mt19937& rng) {
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    auto c = std::make_unique<RandomCase>();
    std::vector<CRule> rules;
    std::vector<CMonery> moneys;
    for (const char* name : {"a", "b"}) {
        std::vector<std::string> lines;
        const char* cells[] = {"庄", "闲", "和", "停"};
        // Mostly short patterns of 庄闲和 (a table); now and then a 停 key or
        // a pattern longer than the table takes (line by line).
        const bool byLine = pick(0, 3) == 0;
        for (int n = pick(1, 3); n > 0; --n) {
            std::string line;
            for (int k = pick(1, byLine ? 7 : 4); k > 0; --k) line += cells[pick(0, byLine ? 3 : 2)];
            line += "=";
            for (int k = pick(1, 3); k > 0; --k) line += cells[pick(0, 3)];
            lines.push_back(line);
        }
        rules.push_back(Rule(name, lines, pick(0, 1), pick(0, 2)));
        std::vector<StakeLine> stakes;
        const uint32_t first = pick(0, 3) == 0 ? 100 : 1;  // 100: beyond the stake index
        for (uint32_t idx = first; idx < first + 3; ++idx)
            stakes.push_back({idx, uint32_t(pick(1, 9)) * 10, first + uint32_t(pick(0, 2)),
                              first + uint32_t(pick(0, 3)), uint32_t(pick(0, 2)),
                              uint32_t(pick(0, 2))});
        moneys.push_back(Monery(name, stakes, pick(0, 1)));
    }
    c->stores.Put(rules, moneys,
                  {Strategy("S", {Step(1, "a", "b", uint32_t(pick(0, 6)) * 20, 2,
                                       uint32_t(pick(0, 6)) * 20, 2),
                                  Step(2, "b", "a", 60, 1, 60, 1)})});
    c->settings.StrategyName = "S";
    c->settings.AntiKickRounds = uint32_t(pick(0, 3));
    c->settings.AntiKickStake = uint32_t(pick(0, 5));
    c->settings.ShoeMode = pick(0, 2);
    c->settings.BankerCommission = pick(0, 1);
    c->settings.KeepProfitHistory = pick(0, 3) != 0;
    return c;
}

int32_t RandomResult(std::mt19937& rng) {
    const int roll = std::uniform_int_distribution<int>(0, 99)(rng);
    return roll < 2 ? 0 : roll < 4 ? Pause : roll < 14 ? Tie : roll < 57 ? Banker : Player;
}

// With no observer, SettleRound settles a back-test round by a shorter way
// than an observed engine takes. Both give the same rounds and leave the
// engine alike: random layered and plain stake rules, ties counted or not,
// recovery modes, strategy jumps, anti-kick bets, commission and every shoe
// mode, on roads with pauses and new shoes.
TEST(BackTestRound, QuietRoundsAreTheObservedRounds) {
    std::mt19937 rng(20261216);
    for (int trial = 0; trial < 100; ++trial) {
        SCOPED_TRACE(trial);
        const std::unique_ptr<RandomCase> c = MakeRandomCase(rng);
        const Stores& stores = c->stores;
        const EngineSettings& settings = c->settings;
        IEngineObserver observer;  // every event ignored
        CHarlowServer quiet(stores.book);
        CHarlowServer observed(stores.book);
        observed.SetObserver(&observer);
        ASSERT_TRUE(quiet.SelectStrategy(settings));
        ASSERT_TRUE(observed.SelectStrategy(settings));
        Road a, b;
        for (int i = 0; i < 400; ++i) {
            const int32_t code = RandomResult(rng);
            SCOPED_TRACE(testing::Message() << "round " << i << ", result " << code);
            const RoundOutcome x = FeedOne(quiet, a, code);
            const RoundOutcome y = FeedOne(observed, b, code);
            ASSERT_EQ(x.Continues, y.Continues);
            ASSERT_EQ(x.Restarted, y.Restarted);
            ASSERT_EQ(x.Settled, y.Settled);
            ASSERT_EQ(x.Won, y.Won);
            ASSERT_EQ(x.Pushed, y.Pushed);
            ASSERT_EQ(x.Bet, y.Bet);
            ASSERT_EQ(x.Result, y.Result);
            ASSERT_EQ(x.Stake, y.Stake);
            ASSERT_EQ(x.ExactChange, y.ExactChange);
            ASSERT_EQ(x.FloatChange, y.FloatChange);
            ASSERT_EQ(x.Jumped, y.Jumped);
            ASSERT_EQ(x.JumpedTo, y.JumpedTo);
            if (!a.empty()) {
                ASSERT_EQ(a.back().Bet, b.back().Bet);
                ASSERT_EQ(a.back().Amount, b.back().Amount);
            }
            ASSERT_EQ(quiet.TotalProfit(), observed.TotalProfit());
            ASSERT_EQ(quiet.StepProfit(), observed.StepProfit());
            ASSERT_EQ(quiet.Turnover(), observed.Turnover());
            ASSERT_EQ(quiet.IdleRounds(), observed.IdleRounds());
            ASSERT_EQ(quiet.AntiKickCount(), observed.AntiKickCount());
            ASSERT_EQ(quiet.CurStep().Idx, observed.CurStep().Idx);
            ASSERT_EQ(quiet.CurLine().Pos, observed.CurLine().Pos);
            ASSERT_EQ(quiet.CurLine().eBuys, observed.CurLine().eBuys);
            ASSERT_EQ(quiet.CurStake().Idx, observed.CurStake().Idx);
            ASSERT_EQ(quiet.CurStake().WinsInLayer, observed.CurStake().WinsInLayer);
            ASSERT_EQ(quiet.CurStake().LossesInLayer, observed.CurStake().LossesInLayer);
            ASSERT_EQ(quiet.SessionRoad().size(), observed.SessionRoad().size());
        }
        EXPECT_EQ(quiet.ProfitHistory(), observed.ProfitHistory());
    }
}

// The engine's one-pass rounds, one at a time (PlayQuietRound) and in runs
// of random length (PlayQuietRounds, each round handed back or metered), are
// the rounds SettleRound and DetectRule play on the road of an observed
// engine: the same settlements, the same counters after every round, the
// same figures, the same engine at the end of every run. A new shoe (0) and
// a session road not begun go the long way.
TEST(BackTestRound, BatchedRoundsAreTheObservedRounds) {
    std::mt19937 rng(20261217);
    for (int trial = 0; trial < 100; ++trial) {
        SCOPED_TRACE(trial);
        const std::unique_ptr<RandomCase> c = MakeRandomCase(rng);
        std::vector<int32_t> codes(400);
        for (int32_t& code : codes) code = RandomResult(rng);

        IEngineObserver observer;
        CHarlowServer observed(c->stores.book), batched(c->stores.book);
        observed.SetObserver(&observer);
        ASSERT_TRUE(observed.SelectStrategy(c->settings));
        ASSERT_TRUE(batched.SelectStrategy(c->settings));
        if (trial % 4 == 3) {
            // A platform's bet areas (no window attached): rounds that would
            // click go round by round.
            for (CHarlowServer* e : {&observed, &batched})
                for (int event : {6, 7, 9}) {
                    MsgPoint point;
                    point.Kind = Action;
                    point.Event = event;
                    Poke(*e).ActionPoints().push_back(point);
                }
        }
        Road road;
        struct After {
            RoundOutcome round;
            uint32_t turnover;
            int antiKicks;
            float total, step;
            double exact;
            uint32_t idle, settled;
            int wins, losses;
            uint32_t stepIdx;
            CMoneryDirectory stake;
            CRuleDirectory line;
            Road sessionRoad;
            size_t history;
            RoundFigures figures;  // a meter fed every observed round
        };
        std::vector<After> after;
        RoundMeter observedMeter;
        for (const int32_t code : codes) {
            const RoundOutcome round = FeedOne(observed, road, code);
            observedMeter.Add(round, observed.Turnover(), uint32_t(observed.AntiKickCount()));
            after.push_back({round, observed.Turnover(), observed.AntiKickCount(),
                             observed.TotalProfit(), observed.StepProfit(), observed.ExactProfit(),
                             observed.IdleRounds(), observed.SettledCount(), observed.WinCount(),
                             observed.LossCount(), observed.CurStep().Idx, observed.CurStake(),
                             observed.CurLine(), observed.SessionRoad(),
                             observed.ProfitHistory().size(), observedMeter.Figures()});
        }
        auto sameEngine = [&](size_t i) {
            const After& x = after[i];
            EXPECT_EQ(batched.Turnover(), x.turnover) << "round " << i;
            EXPECT_EQ(batched.AntiKickCount(), x.antiKicks) << "round " << i;
            EXPECT_EQ(batched.TotalProfit(), x.total) << "round " << i;
            EXPECT_EQ(batched.StepProfit(), x.step) << "round " << i;
            EXPECT_EQ(batched.ExactProfit(), x.exact) << "round " << i;
            EXPECT_EQ(batched.IdleRounds(), x.idle) << "round " << i;
            EXPECT_EQ(batched.SettledCount(), x.settled) << "round " << i;
            EXPECT_EQ(batched.WinCount(), x.wins) << "round " << i;
            EXPECT_EQ(batched.LossCount(), x.losses) << "round " << i;
            EXPECT_EQ(batched.CurStep().Idx, x.stepIdx) << "round " << i;
            EXPECT_EQ(batched.CurStake(), x.stake) << "round " << i;
            EXPECT_EQ(batched.CurLine(), x.line) << "round " << i;
            EXPECT_EQ(batched.SessionRoad(), x.sessionRoad) << "round " << i;
            EXPECT_EQ(batched.ProfitHistory().size(), x.history) << "round " << i;
        };
        RoundMeter meter;  // fed by the batched engine
        size_t metered = 0;
        size_t batches = 0;
        for (size_t i = 0; i < codes.size();) {
            const size_t run = size_t(std::uniform_int_distribution<int>(1, 40)(rng));
            const size_t end = std::min(codes.size(), i + run);
            std::vector<uint8_t> results(codes.begin() + long(i), codes.begin() + long(end));
            std::vector<QuietRound> rounds(results.size());
            const bool quiet = batched.CanPlayQuietly();
            const bool metering = std::uniform_int_distribution<int>(0, 1)(rng) == 1;
            size_t played = metering ? batched.PlayQuietRounds(results, meter)
                                     : batched.PlayQuietRounds(results, rounds.data());
            metered += metering ? played : 0;
            if (!quiet) {
                ASSERT_EQ(played, 0u);
            } else {
                // Up to the first new shoe.
                const auto shoe = std::find(results.begin(), results.end(), 0);
                ASSERT_EQ(played, size_t(shoe - results.begin()));
                batches += played > 1;
            }
            for (size_t k = 0; k < played && !metering; ++k) {
                meter.Add(rounds[k]);
                const RoundOutcome& x = after[i + k].round;
                ASSERT_EQ(rounds[k].Settled, x.Settled) << "round " << i + k;
                ASSERT_EQ(rounds[k].Won, x.Won) << "round " << i + k;
                ASSERT_EQ(rounds[k].Pushed, x.Pushed) << "round " << i + k;
                ASSERT_EQ(rounds[k].ExactChange, x.ExactChange) << "round " << i + k;
                ASSERT_EQ(rounds[k].Turnover, after[i + k].turnover) << "round " << i + k;
                ASSERT_EQ(rounds[k].AntiKicks, uint32_t(after[i + k].antiKicks));
            }
            if (played == 0) {  // the long way, one round
                const RoundOutcome x = batched.PlayQuietRound(codes[i]);
                const RoundOutcome& y = after[i].round;
                ASSERT_EQ(x.Settled, y.Settled) << "round " << i;
                ASSERT_EQ(x.NewShoe, y.NewShoe) << "round " << i;
                ASSERT_EQ(x.Restarted, y.Restarted) << "round " << i;
                ASSERT_EQ(x.ExactChange, y.ExactChange) << "round " << i;
                meter.Add(x, batched.Turnover(), uint32_t(batched.AntiKickCount()));
                played = 1;
            }
            sameEngine(i + played - 1);
            ASSERT_EQ(meter.Figures(), after[i + played - 1].figures) << "round " << i + played - 1;
            i += played;
        }
        EXPECT_GT(batches, 3u);  // runs of several rounds were played in one call
        EXPECT_GT(metered, 10u);
        EXPECT_EQ(batched.ProfitHistory(), observed.ProfitHistory());
    }
}

TEST_F(ReplayTest, RefusedStrategyChangesNothing) {
    MessageRecorder messages;
    engine.SetMessages(messages.Sink());
    const ReplayResult r = Replay(engine, "nope", "庄庄闲");
    EXPECT_FALSE(r.Selected);
    EXPECT_EQ(messages.texts(), std::vector<std::string>{"策略(nope)配置出错"});
    EXPECT_EQ(r.Chart.m_nCount, 0);
    const ReplayResult empty = Run("  \r\n ");
    EXPECT_TRUE(empty.Selected);
    EXPECT_EQ(empty.Chart.m_nCount, 0);
    EXPECT_EQ(empty.Chart.m_fProfitRange, 0);
}

}  // namespace
