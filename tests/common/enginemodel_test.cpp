// The engine against a small model of a back-test session written from the
// rules of the game it plays (detection, settlement, stake and strategy
// jumps, new shoes), not from the engine's code: random rules, stakes,
// strategies and roads, compared round by round, outcome by outcome, and the
// meter's figures against the model's own sums.

#include <gtest/gtest.h>

#include <random>

#include "engine/roundoutcome.h"
#include "enginefixture.h"

using namespace vardane;
using namespace vardane::test;

namespace {

// The random rules also draw a bet of 4, which lies outside these: it keeps a line running but
// places and settles nothing.
constexpr int kB = 1, kP = 2, kT = 3;

// One back-test session, as the rules describe it.
class Model {
public:
    struct Config {
        std::vector<CRule> rules;
        std::vector<CMonery> moneys;
        CStrategy strategy;
        uint32_t antiKickRounds = 0, antiKickStake = 0;
        int shoeMode = 0;
        bool commission = false;
    };
    struct Round {
        bool settled = false, won = false, pushed = false, jumped = false, restarted = false;
        int bet = 0;
        uint32_t stake = 0, jumpedTo = 0;
        double change = 0;
    };

    // m_c must be filled before Restart runs, because the pointers Restart sets go into m_c's own
    // vectors. A copied model would still point into the first one.
    explicit Model(Config c) : m_c(std::move(c)) { Restart(); }

    // Counted when Detect places a bet, not when it is settled, so in shoe mode 1 a bet cut off by
    // a new shoe stays in the sum.
    uint32_t turnover = 0;
    uint32_t antiKicks = 0;
    // Rounded to float after each round, since the test asks for equality with the engine's float
    // total.
    float total = 0;

    // One result (0: a new shoe), settled then detected.
    Round Play(int result) {
        Round out;
        if (result == 0) {
            // Mode 0 changes nothing here, yet Detect still runs on the old road, so a 0 moves the
            // line one bet on unless the last result is an ignored tie.
            if (m_c.shoeMode == 1) {
                m_road.clear();
                m_pos = 0;
                m_line = nullptr;
                m_stake = FirstStake();
            } else if (m_c.shoeMode == 2) {
                // Restart leaves the road alone, so it is cleared here; on the empty road Detect
                // returns at once.
                Restart();
                m_road.clear();
                out.restarted = true;
            }
        } else {
            // The bet settled here was chosen by Detect in an earlier call; detecting first would
            // let a line bet on a result already known.
            m_road.push_back(result);
            Settle(result, out);
        }
        Detect();
        return out;
    }

private:
    struct Stake {
        const CMoneryDirectory* line = nullptr;
        uint32_t wins = 0, losses = 0;
    };

    const CRule& RuleNamed(const std::string& name) const {
        for (const CRule& r : m_c.rules)
            if (r.Name == name) return r;
        throw std::logic_error("no rule " + name);
    }
    const CMonery& MoneryNamed(const std::string& name) const {
        for (const CMonery& m : m_c.moneys)
            if (m.Name == name) return m;
        throw std::logic_error("no stake rule " + name);
    }
    Stake FirstStake() const { return Stake{&m_monery->Directorys.front()}; }
    // Leaves m_line and m_pos as they are, so after a strategy jump the former rule's line bets on
    // until it ends. FirstStake reads m_monery, which must be set before it.
    void LoadStep(const CStrategyDirectory& step) {
        m_step = &step;
        m_rule = &RuleNamed(step.Rule);
        m_monery = &MoneryNamed(step.Monery);
        m_stake = FirstStake();
        m_stepProfit = 0;
    }
    void Restart() {
        total = 0;
        turnover = 0;
        antiKicks = 0;
        m_idle = 0;
        m_line = nullptr;
        m_pos = 0;
        LoadStep(m_c.strategy.Directorys.front());
    }
    int CurrentBet() const { return m_line && m_pos < 10 ? m_line->eBuys[m_pos] : 0; }

    // A fixed order: money, stake line, strategy step, recovery. A step jump thus overrides the
    // stake line picked just before it.
    void Settle(int result, Round& out) {
        const int bet = CurrentBet();
        if (bet < kB || bet > kT) return;
        const uint32_t stake = m_stake.line->Monery;
        const bool won = bet == result;
        const bool tie = result == kT;
        out.settled = true;
        out.bet = bet;
        out.stake = stake;
        out.won = won;
        out.pushed = !won && tie;
        // A win pays the stake once, on a tie bet too; with commission a banker bet of 100 brings
        // 95. A result that is neither the bet nor a tie loses, a pause included.
        double change = 0;
        if (won)
            change = m_c.commission && bet == kB ? stake * 0.95 : double(stake);
        else if (!tie)
            change = -double(stake);
        out.change = change;
        total = float(double(total) + change);
        m_stepProfit = float(double(m_stepProfit) + change);

        const bool layered = m_monery->Layer != 0;
        bool keep;
        // In a layered rule SuccessNum 3 holds the line for wins 1 and 2 and jumps at the third; 0
        // and 1 both jump at the first. A loss that keeps the line does not clear its win count.
        if (won) {
            ++m_stake.wins;
            keep = (layered && m_stake.line->SuccessNum > m_stake.wins) ||
                   (m_rule->IgnoreHe != 0 && tie);
        } else {
            // A push is not counted as a loss, but when ties are not ignored it still takes
            // FaildJump in a plain rule.
            if (!tie) ++m_stake.losses;
            keep = (layered && m_stake.line->FaildNum > m_stake.losses) ||
                   (m_rule->IgnoreHe != 0 && tie);
        }
        if (!keep) {
            // Without a line of that Idx the stake and its counters stay as they are; a jump to
            // the same line sets the counters to 0.
            const uint32_t target = won ? m_stake.line->SuccessJump : m_stake.line->FaildJump;
            for (const CMoneryDirectory& l : m_monery->Directorys)
                if (l.Idx == target) {
                    m_stake = Stake{&l};
                    break;
                }
        }
        const double step = m_stepProfit;
        // After a win only the Win target is checked. With Win 30 and a step profit of 20, winning
        // 10 jumps; with Win 0 the profit must still be above 0.
        const bool jump = won ? step > 0 && step >= m_step->Win : step < 0 && -step >= m_step->Faild;
        if (jump) {
            // A target no step has reports no jump and leaves the step profit running.
            const uint32_t target = won ? m_step->WinJumpIdx : m_step->FaildJumpIdx;
            for (const CStrategyDirectory& s : m_c.strategy.Directorys)
                if (s.Idx == target) {
                    LoadStep(s);
                    out.jumped = true;
                    out.jumpedTo = target;
                    break;
                }
        }
        // After a jump m_rule is already the new step's rule, so its BackUp decides. Dropping the
        // line makes the next detection search afresh; a push drops nothing.
        if ((won && m_rule->BackUp == 1) || (!won && !tie && m_rule->BackUp == 2)) {
            m_line = nullptr;
            m_pos = 0;
        }
    }

    // Compares from the newest result backwards, starting at the last key in use. Keys 1, 2 match
    // a road ending 1, 2 and, with ties ignored, one ending 1, 3, 2.
    bool Matches(const CRuleDirectory& line) const {
        int k = 0;
        for (int i = 9; i >= 1; --i)
            if (line.eKeys[i] != 0) {
                k = i;
                break;
            }
        if (m_road.size() < size_t(k) + 1) return false;
        for (size_t i = m_road.size(); i-- > 0 && k >= 0;) {
            if (m_rule->IgnoreHe != 0 && m_road[i] == kT) continue;
            if (m_road[i] != line.eKeys[k]) return false;
            --k;
        }
        return true;
    }

    void Detect() {
        if (m_road.empty()) return;
        // An ignored tie keeps the position, so the same bet is placed again and its stake enters
        // the turnover again.
        if (!(m_rule->IgnoreHe != 0 && m_road.back() == kT)) ++m_pos;
        if (m_pos >= 10 || CurrentBet() == 0) {
            m_line = nullptr;
            m_pos = 0;
            for (const CRuleDirectory& line : m_rule->Directorys)
                if (Matches(line)) {
                    m_line = &line;
                    break;
                }
        }
        const int bet = CurrentBet();
        if (bet >= kB && bet <= kT) {
            m_idle = 0;
            turnover += m_stake.line->Monery;
        } else if (++m_idle > m_c.antiKickRounds) {
            // With antiKickRounds 2 the third idle round in a row gets here, with 0 each one does.
            // A stake of 5 then adds 10 to the turnover.
            m_idle = 0;
            ++antiKicks;
            turnover += 2 * m_c.antiKickStake;
        }
    }

    Config m_c;
    std::vector<int> m_road;
    const CStrategyDirectory* m_step = nullptr;
    const CRule* m_rule = nullptr;
    const CMonery* m_monery = nullptr;
    const CRuleDirectory* m_line = nullptr;
    int m_pos = 0;
    Stake m_stake;
    float m_stepProfit = 0;
    uint32_t m_idle = 0;
};

// Plays 150 random sessions of 300 rounds side by side and stops at the first difference, as one
// wrong round upsets those after it. The seed is fixed, so the same build repeats a reported trial
// and round.
TEST(EngineModel, EveryRoundAsTheRulesSay) {
    std::mt19937 rng(24);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    const std::string names[] = {"r1", "r2", "r3"};
    for (int trial = 0; trial < 150; ++trial) {
        SCOPED_TRACE(trial);
        Model::Config c;
        for (const std::string& name : names) {
            CRule rule;
            rule.Name = name;
            rule.IgnoreHe = pick(0, 1);
            rule.BackUp = pick(0, 2);
            for (int n = pick(1, 4); n > 0; --n) {
                CRuleDirectory line;
                // Filled down to index 0 without gaps, as Matches takes the highest non-zero key
                // for the end of the pattern.
                for (int k = pick(1, 3) - 1; k >= 0; --k) line.eKeys[k] = pick(1, 3);
                for (int k = pick(1, 4) - 1; k >= 0; --k) line.eBuys[k] = pick(1, 4);
                rule.Directorys.push_back(line);
            }
            c.rules.push_back(rule);
            CMonery monery;
            monery.Name = name;
            monery.Layer = pick(0, 1);
            for (uint32_t idx = 1, n = uint32_t(pick(1, 4)); idx <= n; ++idx) {
                CMoneryDirectory line;
                line.Idx = idx;
                line.Monery = uint32_t(pick(1, 40)) * 5;
                line.SuccessJump = uint32_t(pick(1, 5));
                line.FaildJump = uint32_t(pick(1, 5));
                line.SuccessNum = uint32_t(pick(0, 3));
                line.FaildNum = uint32_t(pick(0, 3));
                monery.Directorys.push_back(line);
            }
            c.moneys.push_back(monery);
        }
        c.strategy.Name = "S";
        // The picks are arguments of one call, and C++ leaves their order open, so another
        // compiler may draw another strategy from the same seed.
        for (uint32_t idx = 1, n = uint32_t(pick(1, 3)); idx <= n; ++idx)
            c.strategy.Directorys.push_back(
                Step(idx, names[pick(0, 2)], names[pick(0, 2)], uint32_t(pick(0, 12)) * 10,
                     uint32_t(pick(1, 4)), uint32_t(pick(0, 12)) * 10, uint32_t(pick(1, 4))));
        c.antiKickRounds = uint32_t(pick(0, 4));
        c.antiKickStake = uint32_t(pick(0, 5));
        c.shoeMode = pick(0, 2);
        c.commission = pick(0, 1) != 0;

        Stores stores;
        stores.Put(c.rules, c.moneys, {c.strategy});
        CHarlowServer engine(stores.book);
        Poke(engine).Settings().StrategyName = "S";
        Poke(engine).Settings().AntiKickRounds = c.antiKickRounds;
        Poke(engine).Settings().AntiKickStake = c.antiKickStake;
        Poke(engine).Settings().ShoeMode = c.shoeMode;
        Poke(engine).Settings().BankerCommission = c.commission;
        ASSERT_TRUE(engine.SelectStrategy(engine.Settings()));
        Model model(c);

        RoundMeter meter;
        // Kept apart from model.total, which shoe mode 2 sets back to 0 while the meter carries
        // on.
        RoundFigures sums;
        Road road;
        for (int i = 0; i < 300; ++i) {
            const int roll = pick(0, 99);
            // Of the 100 rolls 2 give a new shoe, 3 a pause, 10 a tie, 43 banker and 42 player.
            const int result = roll < 2 ? 0 : roll < 5 ? Pause : roll < 15 ? kT : roll < 58 ? kB : kP;
            SCOPED_TRACE(testing::Message() << "round " << i << ", result " << result);
            const Model::Round want = model.Play(result);
            const RoundOutcome got = FeedOne(engine, road, result);
            ASSERT_EQ(got.Settled, want.settled);
            ASSERT_EQ(got.Restarted, want.restarted);
            ASSERT_EQ(got.NewShoe, result == 0);
            ASSERT_EQ(got.Continues, result != 0);
            ASSERT_EQ(got.Bet, want.bet);
            ASSERT_EQ(got.Stake, want.stake);
            ASSERT_EQ(got.Won, want.won);
            ASSERT_EQ(got.Pushed, want.pushed);
            ASSERT_EQ(got.Lost(), want.settled && !want.won && !want.pushed);
            ASSERT_EQ(got.ExactChange, want.change);
            ASSERT_EQ(got.Jumped, want.jumped);
            ASSERT_EQ(got.JumpedTo, want.jumpedTo);
            ASSERT_EQ(got.Limit, LiveLimit::None);
            ASSERT_EQ(engine.TotalProfit(), model.total);
            ASSERT_EQ(engine.Turnover(), model.turnover);
            ASSERT_EQ(uint32_t(engine.AntiKickCount()), model.antiKicks);

            // The meter over the whole run (restarts included), against sums
            // of the model's rounds.
            meter.Add(got, engine.Turnover(), uint32_t(engine.AntiKickCount()));
            if (want.settled) {
                ++sums.Settled;
                sums.Wins += want.won;
                sums.Pushes += want.pushed;
                sums.Losses += !want.won && !want.pushed;
                sums.Profit += want.change;
            }
        }
        const RoundFigures& f = meter.Figures();
        EXPECT_EQ(f.Settled, sums.Settled);
        EXPECT_EQ(f.Wins, sums.Wins);
        EXPECT_EQ(f.Losses, sums.Losses);
        EXPECT_EQ(f.Pushes, sums.Pushes);
        EXPECT_EQ(f.Profit, sums.Profit);
    }
}

// The meter's own figures on a hand-made run of outcomes: pushes neither
// extend nor break a losing run, the drawdown starts from 0, a restart
// counts the engine's turnover from 0 again.
TEST(RoundMeter, FiguresOfAHandMadeRun) {
    auto settled = [](bool won, bool pushed, double change) {
        RoundOutcome r;
        r.Settled = true;
        r.Won = won;
        r.Pushed = pushed;
        r.ExactChange = change;
        return r;
    };
    // The profit runs -10, -10, -30, 20, 20 and, carried over the restart, 15. The largest fall is
    // the one from 0 to -30, not the one from 20 to 15.
    RoundMeter meter;
    meter.Add(settled(false, false, -10), 10, 0);  // -10
    meter.Add(settled(false, true, 0), 20, 0);     // push
    meter.Add(settled(false, false, -20), 40, 1);  // -30, run 2
    meter.Add(settled(true, false, 50), 50, 1);    // +20
    meter.Add(RoundOutcome{}, 4294967290u, 1);     // no bet; a large placement
    RoundOutcome restart;
    restart.NewShoe = restart.Restarted = true;
    meter.Add(restart, 0, 0);
    meter.Add(settled(false, false, -5), 5, 2);  // +15
    const RoundFigures& f = meter.Figures();
    EXPECT_EQ(f.Settled, 5u);
    EXPECT_EQ(f.Wins, 1u);
    EXPECT_EQ(f.Losses, 3u);
    EXPECT_EQ(f.Pushes, 1u);
    EXPECT_EQ(f.LongestLosingRun, 2u);
    EXPECT_EQ(f.Profit, 15);
    EXPECT_EQ(f.LargestDrawdown, 30);
    // The 4294967290 reached before the restart plus the 5 after it: 2^32 - 1, the most this
    // unsigned sum can hold without wrapping.
    EXPECT_EQ(f.Turnover, 4294967290u + 5);
    EXPECT_EQ(f.AntiKicks, 3u);
    meter.Reset();
    EXPECT_EQ(meter.Figures(), RoundFigures{});
}

}  // namespace
