// Sessions on exact shoes and Monte Carlo runs: a session equals the back-test
// of its shoes, the stop rules, determinism across threads and parts, and the
// run's figures.

#include "sim/session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "enginefixture.h"

using namespace vardane;
using namespace vardane::sim;
using namespace vardane::test;

namespace {

// The fixture fixes one rule, one stake ladder of 10, 20 and 40 and one strategy for the tests
// that compare two ways of playing the same shoes. Member order matters: the engine is built from
// stores.book, so stores has to be declared first.
struct SessionTest : ::testing::Test {
    Stores stores;
    CHarlowServer engine{stores.book};
    void SetUp() override {
        stores.Put({Rule("r", {"庄庄=闲闲", "闲闲=庄", "庄闲=庄"})},
                   {Monery("m", {{1, 10, 1, 2}, {2, 20, 1, 3}, {3, 40, 1, 1}})},
                   {Strategy("S", {Step(1, "r", "m", 100, 1, 100, 1)})});
        // The engine was constructed before Put filled the stores, so it is given the filled book
        // here, ahead of any test body.
        engine.SetRuleBook(stores.book);
    }
    // The fixed seed makes a shoe number mean the same cards in each test, which lets a test deal
    // a session's shoes a second time.
    static SessionSettings Settings(uint32_t shoes, int shoeMode) {
        SessionSettings s;
        s.Seed = 99;
        s.ShoesPerSession = shoes;
        s.Engine.ShoeMode = shoeMode;
        return s;
    }
    // The road text of shoes [first, first + count), one shoe per part.
    static std::string Shoes(const SessionSettings& s, uint64_t first, uint32_t count) {
        // Shoes are dealt by absolute number from the same seed and shoe settings the session
        // uses. Session n of k shoes covers shoes n*k to n*k+k-1: session 2 of 3 shoes is shoes 6,
        // 7 and 8, so callers pass 2 * shoes as first.
        CDealer dealer(s.Seed, s.Shoe);
        std::string text;
        for (uint32_t k = 0; k < count; ++k)
            text += (k ? "|" : "") + ShoeRoadText(dealer.Deal(first + k));
        return text;
    }
};

// The peak starts at 0, the profit before the first bet, so an opening loss counts as a drawdown.
// A history of 10, 30, -20, 0 has its peak at 30 and gives 50; a history of just -10 gives 10.
double Drawdown(const std::vector<float>& history) {
    double peak = 0, worst = 0;
    for (float p : history) {
        peak = std::max(peak, double(p));
        worst = std::max(worst, peak - p);
    }
    return worst;
}

TEST_F(SessionTest, EqualsTheBackTestOfItsShoes) {
    for (int mode : {0, 1}) {
        for (uint32_t shoes : {1u, 3u}) {
            SCOPED_TRACE("shoe mode " + std::to_string(mode) + ", " + std::to_string(shoes) +
                         " shoes");
            const SessionSettings s = Settings(shoes, mode);
            CSessionPlayer player(engine, "S", s);
            SessionFigures f;
            // A session number other than 0 also checks where the session's shoes begin.
            ASSERT_TRUE(player.Play(2, f));

            // The replay gets an engine of its own, so no state left by the player can make the
            // two results agree.
            CHarlowServer other(stores.book);
            const ReplayResult r = Replay(other, "S", Shoes(s, 2 * shoes, shoes), 0, s.Engine);
            ASSERT_TRUE(r.Selected);
            // Enough bets must have been settled for the equalities below to mean something; two
            // empty sessions would also be equal.
            EXPECT_GT(f.Bets, 30u);
            // The same meter over the same rounds: every figure is equal.
            const RoundFigures& g = r.Figures;
            EXPECT_EQ(f.Bets, g.Settled);
            EXPECT_EQ(f.Bets, r.ProfitHistory.size());
            EXPECT_EQ(f.Wins, g.Wins);
            EXPECT_EQ(f.Losses, g.Losses);
            EXPECT_EQ(f.Pushes, g.Pushes);
            EXPECT_EQ(f.AntiKicks, g.AntiKicks);
            EXPECT_EQ(f.Turnover, g.Turnover);
            EXPECT_EQ(f.LongestLosingRun, g.LongestLosingRun);
            EXPECT_EQ(f.Profit, g.Profit);
            EXPECT_EQ(f.LargestDrawdown, g.LargestDrawdown);
            // Here the drawdown is worked out again from the profit history, a check that does not
            // rely on the figures' own bookkeeping.
            EXPECT_EQ(f.LargestDrawdown, Drawdown(r.ProfitHistory));
            // Results is indexed by coup result. Slot 0 is left out of the sum, since 0 is what
            // marks a shoe break when a road is fed by hand.
            EXPECT_EQ(f.Results[1] + f.Results[2] + f.Results[3], f.Coups);
            EXPECT_EQ(f.End, SessionEnd::AllShoes);
        }
    }
    // Mode 2 restarts the strategy at each shoe: the session is the sum of
    // its shoes played alone.
    const SessionSettings s = Settings(3, 2);
    // Session 1 of three shoes covers shoes 3, 4 and 5, the range of the loop below.
    CSessionPlayer player(engine, "S", s);
    SessionFigures f;
    ASSERT_TRUE(player.Play(1, f));
    double profit = 0;
    uint64_t bets = 0;
    for (uint64_t shoe = 3; shoe < 6; ++shoe) {
        // Replaying one shoe per call starts the strategy afresh each time, which is what mode 2
        // has to do inside a session. The profits are added in shoe order and compared exactly.
        const ReplayResult r = Replay(engine, "S", Shoes(s, shoe, 1), 0, s.Engine);
        profit += r.Figures.Profit;
        bets += r.ProfitHistory.size();
    }
    EXPECT_EQ(f.Profit, profit);
    EXPECT_EQ(f.Bets, bets);
}

// A long session in shoe mode 0 (the road is never emptied) keeps the
// engine's road to a bounded tail, and plays exactly as an engine fed by
// hand that keeps the whole road.
TEST_F(SessionTest, ALongSessionKeepsItsRoadBoundedAndPlaysAsTheWholeRoad) {
    const SessionSettings s = Settings(40, 0);
    CSessionPlayer player(engine, "S", s);
    SessionFigures f;
    ASSERT_TRUE(player.Play(0, f));
    // The session has to be longer than three tails, otherwise the bound checked next would hold
    // without the road ever being cut.
    ASSERT_GT(f.Coups, 3 * kSessionRoadTail);
    EXPECT_LT(engine.SessionRoad().size(), 2 * kSessionRoadTail);

    CHarlowServer whole(stores.book);
    // The settings go in by hand, copied from the session's engine settings, and must be complete
    // before SelectStrategy reads them. A difference in commission or anti-kick rounds would show
    // up as a difference in play.
    Poke(whole).Settings().StrategyName = "S";
    Poke(whole).Settings().AntiKickRounds = s.Engine.AntiKickRounds;
    Poke(whole).Settings().ShoeMode = 0;
    Poke(whole).Settings().BankerCommission = s.Engine.BankerCommission;
    ASSERT_TRUE(whole.SelectStrategy(whole.Settings()));
    CDealer dealer(s.Seed, s.Shoe);
    Road road;
    // Session 0 begins at shoe 0, so k is also the absolute shoe number.
    for (uint32_t k = 0; k < s.ShoesPerSession; ++k) {
        // A 0 is fed between two shoes and not before the first. It adds nothing to the engine's
        // road, whose size is checked below to equal the number of coups.
        if (k > 0) FeedOne(whole, road, 0);
        for (const Coup& c : dealer.Deal(k).Coups) FeedOne(whole, road, c.Result);
    }
    EXPECT_EQ(whole.SessionRoad().size(), f.Coups);
    EXPECT_EQ(f.Bets, whole.ProfitHistory().size());
    EXPECT_EQ(f.Wins, uint32_t(whole.WinCount()));
    EXPECT_EQ(f.Losses, uint32_t(whole.LossCount()));
    EXPECT_EQ(f.AntiKicks, uint32_t(whole.AntiKickCount()));
    EXPECT_EQ(f.Turnover, whole.Turnover());
    EXPECT_EQ(f.Profit, whole.ExactProfit());
    EXPECT_EQ(f.LargestDrawdown, Drawdown(whole.ProfitHistory()));
}

// An observed engine plays its rounds through the results window and the
// engine's every test for the observer; a quiet one through a road of the
// newest result alone. Sessions of several shoes in every shoe mode, with
// the stop rules and a bankroll, end alike either way.
TEST_F(SessionTest, AnObservedEnginePlaysTheSameSessions) {
    // A bankroll or stop of 0 means that limit is off.
    struct Case {
        int shoeMode;
        uint32_t shoes;
        double bankroll, stopWin, stopLoss;
    };
    const Case cases[] = {{0, 3, 0, 0, 0},   {1, 3, 0, 0, 0},   {2, 4, 0, 0, 0},
                          {1, 2, 60, 0, 0},  {0, 2, 0, 50, 0},  {2, 3, 0, 0, 40},
                          {2, 5, 200, 90, 90}};
    // Declared ahead of the engine that points to it, so it is destroyed after that engine.
    IEngineObserver observer;  // every event ignored
    CHarlowServer observed(stores.book);
    observed.SetObserver(&observer);
    for (const Case& c : cases) {
        SCOPED_TRACE("shoe mode " + std::to_string(c.shoeMode) + ", " + std::to_string(c.shoes) +
                     " shoes, bankroll " + std::to_string(c.bankroll));
        SessionSettings s = Settings(c.shoes, c.shoeMode);
        s.Bankroll = c.bankroll;
        s.StopWin = c.stopWin;
        s.StopLoss = c.stopLoss;
        // Both players get the same anti-kick rounds and stake, since the AntiKicks figures are
        // compared as well.
        s.Engine.AntiKickRounds = 1;
        s.Engine.AntiKickStake = 5;
        // Each player keeps its engine for all 40 sessions, so anything one session leaves behind
        // in only one of the engines would make a later session differ.
        CSessionPlayer quietPlayer(engine, "S", s), observedPlayer(observed, "S", s);
        for (uint64_t session = 0; session < 40; ++session) {
            SessionFigures a, b;
            std::vector<float> pathA, pathB;
            ASSERT_TRUE(quietPlayer.Play(session, a, &pathA));
            ASSERT_TRUE(observedPlayer.Play(session, b, &pathB));
            // The paths hold the profit after each coup. Comparing them first, with an ASSERT,
            // stops at the first session that differs before its totals are looked at.
            ASSERT_EQ(pathA, pathB) << "session " << session;
            EXPECT_EQ(a.End, b.End);
            EXPECT_EQ(a.RuinCoup, b.RuinCoup);
            EXPECT_EQ(a.Coups, b.Coups);
            EXPECT_EQ(a.Profit, b.Profit);
            EXPECT_EQ(a.LargestDrawdown, b.LargestDrawdown);
            EXPECT_EQ(a.Turnover, b.Turnover);
            EXPECT_EQ(a.Bets, b.Bets);
            EXPECT_EQ(a.Wins, b.Wins);
            EXPECT_EQ(a.Pushes, b.Pushes);
            EXPECT_EQ(a.AntiKicks, b.AntiKicks);
            EXPECT_EQ(a.LongestLosingRun, b.LongestLosingRun);
        }
    }
}

TEST_F(SessionTest, EndsEarlyAtRuinStopWinAndStopLoss) {
    // A session that goes both ways.
    SessionSettings s = Settings(4, 1);
    CSessionPlayer free(engine, "S", s);
    std::vector<float> path;
    SessionFigures f;
    uint64_t number = 0;
    // The search takes the first session whose profit reaches both -60 and 60, so that limits of
    // 50 on either side are sure to be crossed in it. The bound of 200 turns a fruitless search
    // into a failure instead of an endless loop.
    for (;; ++number) {
        ASSERT_LT(number, 200u);
        ASSERT_TRUE(free.Play(number, f, &path));
        if (*std::min_element(path.begin(), path.end()) <= -60 &&
            *std::max_element(path.begin(), path.end()) >= 60)
            break;
    }
    // One path entry per coup is what lets an index be turned into a coup number, and it shows
    // that the path holds this session alone, not those tried before it.
    ASSERT_EQ(path.size(), f.Coups);
    // Gives the 1-based coup at which the condition first holds, or 0 if it never does. For a path
    // of 10, -20, -50 and the condition p <= -50 the answer is 3.
    auto firstCoup = [&](auto crossed) {
        for (size_t i = 0; i < path.size(); ++i)
            if (crossed(path[i])) return i + 1;
        return size_t{0};
    };
    struct Case {
        const char* name;
        double bankroll, stopWin, stopLoss;
        SessionEnd end;
        // A coup of 0 stands for a session played to its last shoe.
        size_t coup;
    };
    // Each stop is tried with the other one off, because the path crosses both limits and
    // whichever came first would end the session.
    const Case cases[] = {
        {"stop loss", 0, 0, 50, SessionEnd::StopLoss, firstCoup([](float p) { return p <= -50; })},
        {"stop win", 0, 50, 0, SessionEnd::StopWin, firstCoup([](float p) { return p >= 50; })},
        {"limits never reached", 1e6, 1e6, 1e6, SessionEnd::AllShoes, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        s.Bankroll = c.bankroll;
        s.StopWin = c.stopWin;
        s.StopLoss = c.stopLoss;
        CSessionPlayer player(engine, "S", s);
        SessionFigures g;
        ASSERT_TRUE(player.Play(number, g));
        EXPECT_EQ(g.End, c.end);
        // Stopping at a win or loss limit must not count as ruin.
        EXPECT_EQ(g.Ruined(), c.end == SessionEnd::Ruin);
        // RuinCoup is filled in for a stop win or stop loss too, not just for ruin, and stays 0
        // when all shoes are played.
        EXPECT_EQ(g.RuinCoup, c.coup);
        EXPECT_EQ(g.Coups, c.coup ? c.coup : f.Coups);
        // The path stores floats while Profit is a double, so the profit is narrowed before it is
        // compared. Entry coup - 1 is the profit after that coup.
        EXPECT_FLOAT_EQ(float(g.Profit), path[(c.coup ? c.coup : f.Coups) - 1]);
    }
}

// A martingale (10, 20, 40, 80 after each loss) betting the banker after
// every result, on a shoe of one banker then only players: it loses
// 10, 20, 40, 80, 10, ...
struct BankrollTest : ::testing::Test {
    Stores stores;
    CHarlowServer engine{stores.book};
    ResultsWindow window;
    void SetUp() override {
        // A Monery row reads level, stake, level after a win, level after a loss. From {2, 20, 1,
        // 3} a win goes back to 10 and a loss goes on to 40; a loss at 80 goes back to level 1.
        stores.Put({Rule("r", {"庄=庄", "闲=庄"})},
                   {Monery("m", {{1, 10, 1, 2}, {2, 20, 1, 3}, {3, 40, 1, 4}, {4, 80, 1, 1}})},
                   {Strategy("M", {Step(1, "r", "m", 100000, 1, 100000, 1)})});
        engine.SetRuleBook(stores.book);
    }
};

TEST_F(BankrollTest, ASessionNeverStakesMoreThanIsLeft) {
    // The first coup only gives the rule a result to bet on. Coups 2 to 8 then lose 10, 20, 40,
    // 80, 10, 20 and 40, so the profit runs 0, -10, -30, -70, -150, -160, -180, -220.
    const std::vector<std::vector<uint8_t>> shoe = {{1, 2, 2, 2, 2, 2, 2, 2}};
    struct Case {
        const char* name;
        double bankroll, stopLoss;
        SessionEnd end;
        uint64_t coups;  // played before the end
        double profit;
        uint64_t turnover;
    };
    // With a bankroll of 70, 40 is left after coup 3 and the 40 bet is played; with 150 the 80 bet
    // of coup 5 takes the last of it. In the last case the settled bets come to 220 and the 80
    // placed after coup 8 makes the turnover 300.
    const Case cases[] = {
        // After -70 only 30 is left: the 80 bet is never placed.
        {"ruined before a stake it cannot cover", 100, 0, SessionEnd::Ruin, 4, -70, 70},
        {"a stake equal to what is left is played", 70, 0, SessionEnd::Ruin, 4, -70, 70},
        {"nothing left", 150, 0, SessionEnd::Ruin, 5, -150, 150},
        {"ruin comes before the stop loss", 100, 100, SessionEnd::Ruin, 4, -70, 70},
        {"the stop loss comes first", 100, 30, SessionEnd::StopLoss, 3, -30, 30},
        // Without a bankroll the session plays on; the bet placed after the
        // last coup turns over as in a back-test.
        {"no bankroll", 0, 0, SessionEnd::AllShoes, 8, -220, 300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SessionSettings s;
        s.Bankroll = c.bankroll;
        s.StopLoss = c.stopLoss;
        SessionFigures f;
        ASSERT_TRUE(PlaySession(engine, "M", s, shoe, window, f));
        EXPECT_EQ(f.End, c.end);
        EXPECT_EQ(f.Coups, c.coups);
        // The coup of the end is the number of coups played, because the session stops right
        // there.
        EXPECT_EQ(f.RuinCoup, c.end == SessionEnd::AllShoes ? 0 : c.coups);
        EXPECT_DOUBLE_EQ(f.Profit, c.profit);
        EXPECT_EQ(f.Turnover, c.turnover);
        if (c.bankroll > 0) {
            EXPECT_GE(f.Profit, -c.bankroll);
        }
    }
}

// On random shoes, with new shoes keeping the road (a bet may be placed
// across the shoe break) or not: no session ends below -bankroll, and some
// are ruined before a bet rather than at -bankroll.
TEST_F(BankrollTest, NoSessionOfARunEndsBelowTheBankroll) {
    for (int mode : {0, 1}) {
        SCOPED_TRACE("shoe mode " + std::to_string(mode));
        RunSettings run;
        run.Strategy = "M";
        run.Sessions = 400;
        run.Session.Seed = 5;
        run.Session.ShoesPerSession = 3;
        run.Session.Engine.ShoeMode = mode;
        run.Session.Bankroll = 100;
        RunResult result;
        std::string error;
        ASSERT_TRUE(RunSessions(stores.book, run, result, error))
            << error;
        uint64_t ruined = 0, ruinedAbove = 0;
        for (const SessionFigures& f : result.Sessions) {
            EXPECT_GE(f.Profit, -100);
            ruined += f.Ruined();
            // Counts sessions that end ruined with money left, for example at -70 when the next
            // stake is 80. Without any of these, the refusal of a stake that is too large would go
            // untested.
            ruinedAbove += f.Ruined() && f.Profit > -100;
        }
        EXPECT_GT(ruined, 0u);
        EXPECT_GT(ruinedAbove, 0u);
        // Profit[0] is the lowest percentile of the summary. It lies between session profits, so
        // it cannot be below the bankroll either.
        EXPECT_GE(Summarize(result.Sessions).Profit[0], -100);
    }
}

// Doubles are compared with EXPECT_EQ, not with a tolerance, so callers must pass sessions in the
// same order: adding the same numbers in another order can change the last bits.
void ExpectSameSummary(const RunSummary& a, const RunSummary& b) {
    EXPECT_EQ(a.Sessions, b.Sessions);
    EXPECT_EQ(a.Coups, b.Coups);
    EXPECT_EQ(a.Bets, b.Bets);
    EXPECT_EQ(a.Turnover, b.Turnover);
    EXPECT_EQ(a.Mean, b.Mean);  // exactly: the same sums in the same order
    EXPECT_EQ(a.Stdev, b.Stdev);
    for (int i = 0; i < 7; ++i) EXPECT_EQ(a.Profit[i], b.Profit[i]);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(a.Drawdown[i], b.Drawdown[i]);
    EXPECT_EQ(a.Ahead, b.Ahead);
    EXPECT_EQ(a.Ruined, b.Ruined);
}

TEST_F(SessionTest, RunsDoNotDependOnThreadsOrParts) {
    RunSettings run;
    run.Strategy = "S";
    run.Session = Settings(2, 1);
    // A bankroll lets sessions end at different lengths and gives the Ruined figure something to
    // count.
    run.Session.Bankroll = 100;
    run.Sessions = 60;
    std::string error;
    RunResult one, three, first, second;
    ASSERT_TRUE(RunSessions(stores.book, run, one, error));
    run.Threads = 3;
    ASSERT_TRUE(RunSessions(stores.book, run, three, error));
    // The two parts are sessions 0 to 24 and 25 to 59, which together are the 60 of the whole run.
    // Threads stays at 3 for both.
    run.Sessions = 25;
    ASSERT_TRUE(RunSessions(stores.book, run, first, error));
    run.FirstSession = 25;
    run.Sessions = 35;
    ASSERT_TRUE(RunSessions(stores.book, run, second, error));

    EXPECT_FALSE(one.Partial);
    ASSERT_EQ(one.Sessions.size(), 60u);
    ExpectSameSummary(Summarize(one.Sessions), Summarize(three.Sessions));
    std::vector<SessionFigures> joined = first.Sessions;
    // The second part is appended after the first to keep session order, which the exact
    // comparison of the sums needs.
    joined.insert(joined.end(), second.Sessions.begin(), second.Sessions.end());
    ExpectSameSummary(Summarize(one.Sessions), Summarize(joined));
    // A session of the run is the session played alone.
    CSessionPlayer player(engine, "S", run.Session);
    SessionFigures alone;
    // Session 41 lies in the second part, and its shoes are 82 and 83. The full run starts at
    // session 0, so the index into its list is the session number.
    ASSERT_TRUE(player.Play(41, alone));
    EXPECT_EQ(alone.Profit, one.Sessions[41].Profit);
    EXPECT_EQ(alone.Coups, one.Sessions[41].Coups);
}

TEST_F(SessionTest, RefusedStrategiesAndStoppedRuns) {
    RunSettings run;
    run.Strategy = "missing";
    run.Sessions = 10;
    run.Threads = 2;
    RunResult result;
    std::string error;
    EXPECT_FALSE(RunSessions(stores.book, run, result, error));
    EXPECT_EQ(error, "策略(missing)配置出错");  // the engine's own words

    run.Strategy = "S";
    // The flag is already set when the run begins. A stopped run still returns true, and it is
    // Partial, not the return value, that tells the caller that sessions are absent.
    const std::atomic<bool> stop{true};
    ASSERT_TRUE(
        RunSessions(stores.book, run, result, error, &stop));
    EXPECT_TRUE(result.Partial);
    EXPECT_TRUE(result.Sessions.empty());
}

TEST(RunSettingsCheck, BadSettingsAreRefused) {
    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas in the table capture nothing.
        void (*edit)(RunSettings&);
        bool ok;
    };
    // Each case changes one thing in settings that are otherwise accepted, so a refusal can be
    // traced to that change. NaN has its own case because it compares false with everything, and a
    // plain test for less than 0 would let it through.
    const Case cases[] = {
        {"defaults", [](RunSettings&) {}, true},
        {"no strategy", [](RunSettings& r) { r.Strategy.clear(); }, false},
        {"no sessions", [](RunSettings& r) { r.Sessions = 0; }, false},
        {"no shoes", [](RunSettings& r) { r.Session.ShoesPerSession = 0; }, false},
        {"nine decks", [](RunSettings& r) { r.Session.Shoe.Decks = 9; }, false},
        {"cut card too deep", [](RunSettings& r) { r.Session.Shoe.CutCard = 300; }, false},
        {"no threads", [](RunSettings& r) { r.Threads = 0; }, false},
        {"negative bankroll", [](RunSettings& r) { r.Session.Bankroll = -1; }, false},
        {"NaN stop win", [](RunSettings& r) { r.Session.StopWin = std::nan(""); }, false},
        {"shoe numbers wrap",
         [](RunSettings& r) {
             // The first shoe number would be 18446744073709551000, only 615 below the largest
             // 64-bit value, so the last of the 1000 shoes would wrap round to a small number.
             r.Session.ShoesPerSession = 1000;
             r.FirstSession = UINT64_MAX / 1000;
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunSettings run;
        run.Strategy = "S";
        c.edit(run);
        // CheckRunSettings returns the complaint as text; an empty text means the settings are
        // accepted.
        EXPECT_EQ(CheckRunSettings(run).empty(), c.ok);
    }
}

// Percentiles selected without a sort are those of the sorted values, bit
// for bit: sizes from 1 up, many equal values, and both lists of
// percentiles a summary takes.
TEST(RunFigures, SelectedPercentilesAreThoseOfTheSortedValues) {
    std::mt19937 rng(42);
    for (const size_t n : {1, 2, 3, 4, 7, 10, 99, 100, 101, 1000, 4097}) {
        // A spread of 3 leaves only seven possible values, so long lists are full of duplicates; a
        // spread of a million gives few. Multiples of 0.25 are exact in binary.
        for (const int spread : {3, 1000000}) {
            SCOPED_TRACE(testing::Message() << n << " values, spread " << spread);
            std::vector<double> values(n);
            for (double& v : values)
                v = std::uniform_int_distribution<int>(-spread, spread)(rng) * 0.25;
            std::vector<double> sorted = values;
            std::sort(sorted.begin(), sorted.end());
            double profit[7], drawdown[3];
            // Each selection works on its own copy, so neither gains from an order the other left
            // behind.
            std::vector<double> a = values, b = values;
            SelectPercentiles(a, kProfitPercentiles, profit);
            SelectPercentiles(b, kDrawdownPercentiles, drawdown);
            for (int i = 0; i < 7; ++i) EXPECT_EQ(profit[i], Percentile(sorted, kProfitPercentiles[i]));
            for (int i = 0; i < 3; ++i)
                EXPECT_EQ(drawdown[i], Percentile(sorted, kDrawdownPercentiles[i]));
        }
    }
    std::vector<double> none;
    // The array starts at 1, so the zeros checked below must have been written by the call on the
    // empty list.
    double out[3] = {1, 1, 1};
    SelectPercentiles(none, kDrawdownPercentiles, out);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[2], 0);
}

TEST(RunFigures, SummaryOfKnownSessions) {
    std::vector<SessionFigures> sessions(4);
    const double profits[] = {-10, 20, 0, 10};
    const double drawdowns[] = {10, 0, 30, 5};
    for (int i = 0; i < 4; ++i) {
        sessions[i].Profit = profits[i];
        sessions[i].LargestDrawdown = drawdowns[i];
        sessions[i].Turnover = 500;
        sessions[i].Coups = 70;
        sessions[i].LongestLosingRun = uint32_t(i);
    }
    sessions[0].End = SessionEnd::Ruin;
    const RunSummary s = Summarize(sessions);
    EXPECT_EQ(s.Sessions, 4u);
    EXPECT_EQ(s.Coups, 280u);
    EXPECT_DOUBLE_EQ(s.Mean, 5);
    // The deviations from the mean of 5 are -15, 15, -5 and 5, whose squares add up to 500.
    // Dividing by 3, one less than the number of sessions, gives the sample deviation; the
    // standard error then divides by the root of 4.
    EXPECT_DOUBLE_EQ(s.Stdev, std::sqrt(500.0 / 3));
    EXPECT_DOUBLE_EQ(s.Stderr, std::sqrt(500.0 / 3) / 2);
    // Two of the four sessions made a profit; the one that ended at exactly 0 is not ahead.
    EXPECT_DOUBLE_EQ(s.Ahead, 0.5);
    EXPECT_DOUBLE_EQ(s.Ruined, 0.25);
    // Edge is total profit over total turnover: 20 over 4 times 500.
    EXPECT_DOUBLE_EQ(s.Edge, 20.0 / 2000);
    EXPECT_EQ(s.LongestLosingRun, 3u);
    // Percentiles are interpolated over n - 1 gaps: p1 of four values is at position 0.01 * 3 =
    // 0.03, hence 3% of the way from -10 to 0.
    EXPECT_DOUBLE_EQ(s.Profit[0], -10 + 0.03 * 10);  // p1 between -10 and 0
    EXPECT_DOUBLE_EQ(s.Profit[3], 5);                // median of -10 0 10 20
    EXPECT_DOUBLE_EQ(s.Profit[6], 20 - 0.03 * 10);
    // Drawdown[0] is the median: the sorted values are 0, 5, 10 and 30, and halfway between 5 and
    // 10 is 7.5.
    EXPECT_DOUBLE_EQ(s.Drawdown[0], 7.5);
    EXPECT_EQ(Summarize({}).Sessions, 0u);
}

}  // namespace
