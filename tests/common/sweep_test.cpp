// Parameter sweeps: the grid's specs, its shards, and a stopped sweep.

#include "sim/sweep.h"

#include <gtest/gtest.h>

#include <set>

#include "testutil.h"

namespace vardane::sim {
namespace {

// A spec is a name with either from:to:step or a comma list. ParseSweepAxis returns an error text,
// empty on success. The number in "step2" or "step12" goes to Step, which is 0 for parameters that
// don't belong to a step.
TEST(SweepSpec, ValuesAndNames) {
    struct Case {
        const char* spec;
        SweepParam param;
        uint32_t step;
        std::vector<double> values;
    };
    // A range stops at the last value that does not pass its end: 100:350:100 gives 300, since 400
    // is beyond 350. A list keeps the order written, so 5, 10, 7 is not sorted.
    const std::vector<Case> cases = {
        {"stop-win=100:500:100", SweepParam::StopWin, 0, {100, 200, 300, 400, 500}},
        {"bankroll=100:350:100", SweepParam::Bankroll, 0, {100, 200, 300}},
        // Decimal steps land on the decimals written, not beside them.
        {"stake.scale=0.1:0.3:0.1", SweepParam::StakeScale, 0, {0.1, 0.2, 0.3}},
        {"step2.loss=5,10,7", SweepParam::StepLoss, 2, {5, 10, 7}},
        {"step12.win=0", SweepParam::StepWin, 12, {0}},
        {"commission=0,1", SweepParam::Commission, 0, {0, 1}},
        {"shoes-per-session=1:3:1", SweepParam::ShoesPerSession, 0, {1, 2, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.spec);
        SweepAxis axis;
        ASSERT_EQ(ParseSweepAxis(c.spec, axis), "");
        EXPECT_EQ(axis.Param, c.param);
        EXPECT_EQ(axis.Step, c.step);
        // The doubles are compared exactly. Adding 0.1 three times gives slightly more than 0.3
        // and would fail here.
        EXPECT_EQ(axis.Values, c.values);
    }
}

TEST(SweepGrid, ShardsCoverEveryPointAndSessionOnce) {
    for (const auto& [points, sessions, count] :
         std::vector<std::tuple<size_t, uint64_t, uint64_t>>{
             {1, 10, 3}, {6, 7, 4}, {5, 1, 5}, {3, 100, 7}}) {
        SCOPED_TRACE(std::to_string(points) + "x" + std::to_string(sessions) + "/" +
                     std::to_string(count));
        SweepSettings sweep;
        sweep.Base.Sessions = sessions;
        SweepAxis axis;
        // The values themselves don't matter; their number sets how many points the grid has.
        for (size_t i = 0; i < points; ++i) axis.Values.push_back(double(i));
        sweep.Axes = {axis};
        std::set<std::pair<size_t, uint64_t>> seen;
        // Shards are numbered from 1 to count, not from 0.
        for (uint64_t i = 1; i <= count; ++i)
            for (const SweepCell& cell : GridShard(sweep, i, count))
                for (uint64_t s = 0; s < cell.Sessions; ++s)
                    EXPECT_TRUE(seen.insert({cell.Point, cell.FirstSession + s}).second);
        // Insertion above fails on a repeated pair, so this count shows that none is missing. 3
        // points of 100 sessions must give 300 pairs over 7 shards, although 300 does not divide
        // evenly by 7.
        EXPECT_EQ(seen.size(), points * sessions);
        EXPECT_EQ(seen.rbegin()->first, points - 1);
    }
}

// A stopped sweep keeps, for every point, the same sessions, and they are
// the sessions a whole run gives.
TEST(SweepRun, StoppedSweepKeepsTheSameFinishedSessionsForEveryPoint) {
    CRule rule;
    rule.Name = "r";
    CRuleDirectory line;
    line.eKeys[0] = 1;
    line.eBuys[0] = 2;
    rule.Directorys = {line};
    // The rule holds a copy of line, so line can be changed and added again as the opposite case:
    // key 2, buy 1.
    line.eKeys[0] = 2;
    line.eBuys[0] = 1;
    rule.Directorys.push_back(line);
    CMonery monery;
    monery.Name = "m";
    monery.Directorys.resize(2);
    // Two layers with stakes 10 and 20. Layer 1 stays on success and goes to layer 2 on failure;
    // layer 2 returns to 1 either way. Stakes therefore vary within a session.
    for (uint32_t i = 0; i < 2; ++i) {
        CMoneryDirectory& stake = monery.Directorys[i];
        stake.Idx = i + 1;
        stake.Monery = 10 * (i + 1);
        stake.SuccessJump = 1;
        stake.FaildJump = i == 0 ? 2 : 1;
    }
    CStrategy strategy;
    strategy.Name = "S";
    strategy.Directorys.resize(1);
    strategy.Directorys[0].Idx = 1;
    strategy.Directorys[0].Rule = "r";
    strategy.Directorys[0].Monery = "m";
    strategy.Directorys[0].Win = 4000000000u;  // no strategy jumps: stakes alone differ
    strategy.Directorys[0].WinJumpIdx = 1;
    strategy.Directorys[0].Faild = 4000000000u;
    strategy.Directorys[0].FaildJumpIdx = 1;
    const RuleBookPtr book = MakeRuleBook({rule}, {monery}, {strategy});

    SweepSettings sweep;
    sweep.Base.Strategy = "S";
    sweep.Base.Sessions = 1000;
    // Both runs and both points use this seed, which is what lets their sessions be compared one
    // by one.
    sweep.Base.Session.Seed = 9;
    SweepAxis axis;
    ASSERT_EQ(ParseSweepAxis("stake.scale=1,3", axis), "");
    sweep.Axes = {axis};
    ASSERT_EQ(CheckSweepSettings(sweep), "");

    std::atomic<bool> stop{false};
    SweepResult stopped, whole;
    std::string error;
    // The first progress report sets stop, so the sweep ends early with some sessions done. How
    // many depends on timing, so the checks below ask for more than 0 and fewer than 1000.
    ASSERT_TRUE(RunSweep(book, sweep, WholeGrid(sweep), stopped, error, &stop,
                         [&](uint64_t) { stop = true; }))
        << error;
    // The same settings without a stop flag give the full 1000 sessions to compare with.
    ASSERT_TRUE(RunSweep(book, sweep, WholeGrid(sweep), whole, error)) << error;
    EXPECT_TRUE(stopped.Partial);
    EXPECT_FALSE(whole.Partial);
    ASSERT_EQ(stopped.Sessions.size(), 2u);
    const size_t kept = stopped.Sessions[0].size();
    EXPECT_GT(kept, 0u);
    EXPECT_LT(kept, 1000u);
    // Points with unequal numbers of sessions could not be compared fairly, so both must keep the
    // same count.
    EXPECT_EQ(stopped.Sessions[1].size(), kept);
    for (size_t p = 0; p < 2; ++p)
        for (size_t i = 0; i < kept; ++i)
            EXPECT_EQ(stopped.Sessions[p][i].Profit, whole.Sessions[p][i].Profit);
    // Tripled stakes on the same shoes: every profit tripled.
    for (size_t i = 0; i < 1000; ++i)
        EXPECT_DOUBLE_EQ(whole.Sessions[1][i].Profit, 3 * whole.Sessions[0][i].Profit);
}

}  // namespace
}  // namespace vardane::sim
