// The betting engine: selection, detection and settlement.

#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <random>

#include "enginefixture.h"
#include "mail/alertqueue.h"
#include "util/message.h"

using namespace vardane;
using namespace vardane::test;
using namespace std::chrono_literals;

namespace {

int32_t StepBet(const CHarlowServer& e) {
    return e.CurLine().eBuys[e.CurLine().Pos];
}

// A hand timer: records its period and stops.
struct HandTimer : ICaptureTimer {
    unsigned period = 0;
    bool running = false;
    int stops = 0;
    std::function<void()> tick;
    bool Start(unsigned periodMs, std::function<void()> t) override {
        period = periodMs;
        running = true;
        tick = std::move(t);
        return true;
    }
    void Stop() override {
        running = false;
        ++stops;
    }
};

// The worked example's configuration: one line 庄庄=闲闲, stakes 10 (win→1,
// loss→2) and 20 (→1), one step jumping to itself at ±100.
struct EngineTest : ::testing::Test {
    Stores stores;
    CHarlowServer engine{stores.book};
    RecordingListener listener;
    Road road;

    void SetUp() override {
        stores.Follow(engine);
        Configure(Rule("r", {"庄庄=闲闲"}));
    }
    void Configure(CRule rule, CMonery monery = Monery("m", {{1, 10, 1, 2}, {2, 20, 1, 1}}),
                   std::vector<CStrategyDirectory> steps = {Step(1, "r", "m", 100, 1, 100, 1)}) {
        stores.Put({std::move(rule)}, {std::move(monery)}, {Strategy("S", std::move(steps))});
    }
    void Start(bool withListener = true) {
        if (withListener) RecordingListener::Attach(engine, &listener);
        Poke(engine).Settings().StrategyName = "S";
        Poke(engine).Settings().AntiKickRounds = 2;
        Poke(engine).Settings().BankerCommission = 1;
        Poke(engine).Settings().ShoeMode = 1;
        ASSERT_TRUE(engine.SelectStrategy(engine.Settings()));
        listener.Clear();
    }
    // Puts `bet` in force as the current step, with the current stake.
    void Bet(int32_t bet) {
        Poke(engine).CurLine() = Line("庄=" + std::string(CodeToText(bet)));
        Poke(engine).CurLine().Pos = 0;
    }
    RoundOutcome Settle(int32_t result, bool live = false) {
        road.push_back(CRoadInfo{result, 0, 0});
        return engine.SettleRound(road, live);
    }
};

TEST_F(EngineTest, WorkedExampleRoundByRound) {
    for (bool withListener : {false, true}) {
        SCOPED_TRACE(withListener ? "with listener" : "without listener");
        Stores fresh;
        fresh.Put({Rule("r", {"庄庄=闲闲"})}, {Monery("m", {{1, 10, 1, 2}, {2, 20, 1, 1}})},
                  {Strategy("S", {Step(1, "r", "m", 100, 1, 100, 1)})});
        CHarlowServer e(fresh.book);
        RecordingListener rec;
        if (withListener) RecordingListener::Attach(e, &rec);
        Poke(e).Settings().StrategyName = "S";
        Poke(e).Settings().AntiKickRounds = 2;
        Poke(e).Settings().BankerCommission = 1;
        Poke(e).Settings().ShoeMode = 1;
        ASSERT_TRUE(e.SelectStrategy(e.Settings()));
        Road r;
        struct Expect {
            int32_t result;
            float profit;
            size_t history;
            uint32_t turnover;
            int wins, losses;
            uint32_t stake;
            uint32_t idle;
        };
        const Expect rounds[] = {
            {Banker, 0, 0, 0, 0, 0, 10, 1},
            {Banker, 0, 0, 10, 0, 0, 10, 0},
            {Player, 10, 1, 20, 1, 0, 10, 0},
            {Banker, 0, 2, 20, 1, 1, 20, 1},
        };
        for (const Expect& x : rounds) {
            EXPECT_TRUE(FeedOne(e, r, x.result).Continues);
            EXPECT_EQ(e.TotalProfit(), x.profit);
            EXPECT_EQ(e.StepProfit(), x.profit);
            EXPECT_EQ(e.ProfitHistory().size(), x.history);
            EXPECT_EQ(e.Turnover(), x.turnover);
            EXPECT_EQ(e.WinCount(), x.wins);
            EXPECT_EQ(e.LossCount(), x.losses);
            EXPECT_EQ(e.CurStake().Monery, x.stake);
            EXPECT_EQ(e.IdleRounds(), x.idle);
        }
        EXPECT_EQ(e.ProfitHistory(), (std::vector<float>{10, 0}));
        EXPECT_EQ(e.SessionRoad().size(), 4u);
        // The settled bets are written into the caller's road.
        EXPECT_EQ(r[2], (CRoadInfo{Player, Player, 10}));
        EXPECT_EQ(r[3], (CRoadInfo{Banker, Player, 10}));
        if (withListener) {
            for (const char* text :
                 {"本轮未下注", "找到路单规则(庄庄=闲闲)，本轮路单:闲 - 索引位置:0",
                  "本轮买:闲, 金额10 中奖", "查找注码信息，获得新的注码信息:1=10=1=2",
                  "本轮买:闲, 金额:10 未中奖", "查找注码信息，获得新的注码信息:2=20=1=1",
                  "未找到路单规则(庄庄=闲闲)", "当前路单(庄庄闲庄), 检测本轮路单规则", "本轮开:庄"})
                EXPECT_TRUE(rec.Logged(1, text)) << text;
            EXPECT_TRUE(rec.Logged(0, "新的一轮开始"));
            ASSERT_EQ(rec.roads.size(), 4u);
            EXPECT_EQ(rec.roads[3].back(), (CRoadInfo{Banker, Player, 10}));
        }
    }
}

TEST_F(EngineTest, SelectionLogsAndFailures) {
    stores.Put(
        {Rule("abc", {"庄=闲"}), Rule("empty", {})},
        {Monery("m", {{1, 10, 1, 1}}), Monery("nolines", {})},
        {Strategy("S", {Step(1, "ABC", "M", 1, 1, 1, 1)}),
         Strategy("Bad2", {Step(1, "abc", "m", 1, 1, 1, 1), Step(2, "empty", "m", 1, 1, 1, 1)}),
         Strategy("BadStake", {Step(1, "abc", "nolines", 1, 1, 1, 1)}),
         Strategy("Missing", {Step(1, "nosuch", "m", 1, 1, 1, 1)}), Strategy("NoSteps", {})});
    RecordingListener::Attach(engine, &listener);
    Poke(engine).Settings().StrategyName = "s";  // names ignore case
    ASSERT_TRUE(engine.SelectStrategy(engine.Settings()));
    EXPECT_EQ(listener.Texts(),
              (std::vector<std::string>{"选择策略:s", "检测路单公式:ABC", "检测注码公式:M",
                                        "默认路单公式:ABC", "默认注码公式:M"}));
    EXPECT_EQ(engine.CurRule().Name, "abc");
    EXPECT_EQ(engine.CurStake().Monery, 10u);

    struct Case {
        const char* strategy;
        const char* message;
    };
    const Case cases[] = {
        {"unknown", "策略(unknown)配置出错"},    {"NoSteps", "策略(NoSteps)配置出错"},
        {"Bad2", "路单规则(empty)配置出错"},     {"BadStake", "注码规则(nolines)配置出错"},
        {"Missing", "路单规则(nosuch)配置出错"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.strategy);
        MessageRecorder messages;
        engine.SetMessages(messages.Sink());
        Poke(engine).CurStep() = Step(9, "x", "y", 0, 0, 0, 0);
        Poke(engine).Settings().StrategyName = c.strategy;
        EXPECT_FALSE(engine.SelectStrategy(engine.Settings()));
        EXPECT_EQ(messages.texts(), std::vector<std::string>{c.message});
        // Checking happens before the first step is loaded.
        EXPECT_EQ(engine.CurStep().Idx, 9u);
    }
}

TEST_F(EngineTest, SelectionKeepsTheRoadAndEmptiesTheHistory) {
    Start(false);
    Feed(engine, road, "庄庄闲庄");
    ASSERT_FALSE(engine.ProfitHistory().empty());
    const Road before = engine.SessionRoad();
    ASSERT_TRUE(engine.SelectStrategy(engine.Settings()));
    ASSERT_TRUE(engine.SelectStrategy(engine.Settings()));
    EXPECT_EQ(engine.SessionRoad(), before);
    EXPECT_TRUE(engine.ProfitHistory().empty());
    EXPECT_EQ(engine.Turnover(), 0u);
    EXPECT_EQ(engine.WinCount() + engine.LossCount(), 0);
    EXPECT_EQ(engine.CurLine(), CRuleDirectory());
}

TEST_F(EngineTest, MoneyOfASettledBet) {
    struct Case {
        int commission;
        int ignoreHe;
        int32_t bet, result;
        float profit;
        int wins, losses;
        uint32_t stakeAfter;  // 10 stays on line 1 after a win; 20 after the loss jump
        const char* log;
    };
    const Case cases[] = {
        {1, 0, Banker, Banker, 9.5f, 1, 0, 10, "本轮买:庄, 金额10 中奖"},
        {0, 0, Banker, Banker, 10, 1, 0, 10, nullptr},
        {1, 0, Player, Player, 10, 1, 0, 10, nullptr},
        {1, 0, Tie, Tie, 10, 1, 0, 10, nullptr},
        {1, 1, Tie, Tie, 10, 1, 0, 10, "遇和不计，当前注码信息:1=10=1=2"},
        {1, 0, Player, Banker, -10, 0, 1, 20, "本轮买:闲, 金额:10 未中奖"},
        // A tie pushes: no money, no loss counted, but the stake moves unless ties are ignored.
        {1, 0, Player, Tie, 0, 0, 0, 20, "查找注码信息，获得新的注码信息:2=20=1=1"},
        {1, 1, Player, Tie, 0, 0, 0, 10, "遇和不计，当前注码信息:1=10=1=2"},
        // A pause in the road is not a tie: the bet is lost.
        {1, 0, Player, Pause, -10, 0, 1, 20, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "bet " << c.bet << " result " << c.result << " commission " << c.commission
                     << " ignoreHe " << c.ignoreHe);
        Configure(Rule("r", {"庄庄=闲闲"}, c.ignoreHe));
        Start();
        Poke(engine).Settings().BankerCommission = c.commission;
        road.clear();
        road.push_back(CRoadInfo{Banker, 0, 0});
        engine.SettleRound(road, false);
        Bet(c.bet);
        EXPECT_TRUE(Settle(c.result).Continues);
        EXPECT_FLOAT_EQ(engine.TotalProfit(), c.profit);
        EXPECT_FLOAT_EQ(engine.StepProfit(), c.profit);
        EXPECT_EQ(engine.ProfitHistory(), std::vector<float>{c.profit});
        EXPECT_EQ(engine.WinCount(), c.wins);
        EXPECT_EQ(engine.LossCount(), c.losses);
        EXPECT_EQ(engine.CurStake().LossesInLayer, 0u);
        EXPECT_EQ(engine.CurStake().Monery, c.stakeAfter);
        EXPECT_EQ(road.back(), (CRoadInfo{c.result, c.bet, 10}));
        if (c.log) {
            EXPECT_TRUE(listener.Logged(1, c.log)) << c.log;
        }
    }
}

TEST_F(EngineTest, LayeredProgression) {
    // Line 1 needs 3 wins or 2 losses before it jumps.
    Configure(Rule("r", {"庄=闲"}),
              Monery("m", {{1, 10, 2, 3, 3, 2}, {2, 20, 1, 1}, {3, 30, 1, 1}}, 1));
    Start();
    road.push_back(CRoadInfo{Banker, 0, 0});
    engine.SettleRound(road, false);
    Bet(Player);
    Settle(Player);
    Settle(Player);
    EXPECT_EQ(listener.Texts()[3], "赢分层未结束，当前注码信息:1=10=2=3=3(1)=2(0)");
    Settle(Banker);  // a loss that does not finish the loss layer
    EXPECT_EQ(engine.CurStake().Idx, 1u);
    EXPECT_EQ(engine.CurStake().WinsInLayer, 2u);
    EXPECT_EQ(engine.CurStake().LossesInLayer, 1u);
    EXPECT_TRUE(listener.Logged(1, "输分层未结束，当前注码信息:1=10=2=3=3(2)=2(1)"));
    Settle(Player);  // third win
    EXPECT_TRUE(listener.Logged(1, "赢分层结束，当前注码信息:1=10=2=3=3(3)=2(1)"));
    EXPECT_TRUE(listener.Logged(1, "查找注码信息，获得新的注码信息:2=20=1=1=0(0)=0(0)"));
    EXPECT_EQ(engine.CurStake().Idx, 2u);
    // SuccessNum 0 jumps on the first win.
    Settle(Player);
    EXPECT_EQ(engine.CurStake().Idx, 1u);
}

TEST_F(EngineTest, StakeJumpsToAnyIdx) {
    // Large and repeated Idx values: the first line of an Idx is the target.
    Configure(
        Rule("r", {"庄=闲"}),
        Monery("m",
               {{70000, 10, 70000, 300}, {300, 30, 70000, 5}, {300, 99, 1, 1}, {5, 50, 300, 7}}));
    Start(false);
    road.push_back(CRoadInfo{Banker, 0, 0});
    engine.SettleRound(road, false);
    const struct {
        int32_t result;
        uint32_t stake;
    } steps[] = {
        {Banker, 30}, {Banker, 50}, {Player, 30}, {Player, 10},
        {Banker, 30}, {Banker, 50}, {Banker, 50}};  // Idx 7 does not exist: the stake stays
    for (const auto& step : steps) {
        Bet(Player);
        Settle(step.result);
        EXPECT_EQ(engine.CurStake().Monery, step.stake);
    }
}

TEST_F(EngineTest, StrategyJumps) {
    stores.Put({Rule("r", {"庄=闲闲"}), Rule("r2", {"闲=庄"}, 0, 2)},
               {Monery("m", {{1, 10, 1, 1}}), Monery("m2", {{5, 50, 5, 5}})},
               {Strategy("S", {Step(1, "r", "m", 10, 2, 20, 7), Step(2, "r2", "m2", 0, 1, 0, 1)})});
    Start();
    road.push_back(CRoadInfo{Banker, 0, 0});
    engine.SettleRound(road, false);
    Bet(Player);
    // A loss jump to an Idx no step has changes nothing; StepProfit keeps falling.
    Settle(Banker);
    Settle(Banker);
    EXPECT_EQ(engine.StepProfit(), -20);
    EXPECT_TRUE(listener.Logged(0, "亏损(-20.000000) 启动策略跳转"));
    Settle(Banker);
    EXPECT_EQ(engine.StepProfit(), -30);
    EXPECT_EQ(engine.CurStep().Idx, 1u);
    EXPECT_TRUE(listener.jumps.empty());
    EXPECT_FALSE(listener.rounds.back().Jumped);
    // Profit exactly at Win (10) jumps; the line in force is kept.
    Poke(engine).StepProfit() = 0;
    Poke(engine).CurLine() = Line("庄=闲闲");
    Poke(engine).CurLine().Pos = 1;
    const RoundOutcome jumped = Settle(Player);
    EXPECT_TRUE(jumped.Jumped);
    EXPECT_EQ(jumped.JumpedFrom, 1u);
    EXPECT_EQ(jumped.JumpedTo, 2u);
    EXPECT_EQ(listener.jumps, (std::vector<std::pair<uint32_t, uint32_t>>{{1, 2}}));
    EXPECT_TRUE(listener.Logged(0, "赢利(10.000000) 启动策略跳转"));
    EXPECT_TRUE(listener.Logged(0, "路单公式:r2"));
    EXPECT_TRUE(listener.Logged(0, "注码公式:m2"));
    EXPECT_EQ(engine.CurStep().Idx, 2u);
    EXPECT_EQ(engine.StepProfit(), 0);
    EXPECT_EQ(engine.CurRule().Name, "r2");
    EXPECT_EQ(engine.CurStake().Monery, 50u);
    EXPECT_EQ(engine.CurLine().Pos, 1);
    EXPECT_EQ(engine.CurLine().ToText(), "庄=闲闲");
    // Win 0 on step 2: the first settled win with a positive profit jumps back.
    Settle(Player);
    EXPECT_EQ(engine.CurStep().Idx, 1u);
    EXPECT_EQ(engine.CurStake().Monery, 10u);
}

TEST_F(EngineTest, JumpToAStakeRuleEditedEmptyKeepsTheStakeInForce) {
    stores.Put(
        {Rule("r", {"庄=闲"})},
        {Monery("m", {{1, 10, 2, 2}, {2, 20, 1, 1}}), Monery("m2", {{1, 5, 1, 1}})},
        {Strategy("S", {Step(1, "r", "m", 5, 2, 100, 1), Step(2, "r", "m2", 100, 1, 100, 1)})});
    Start();
    stores.Replace(Monery("m2", {}));  // edited after selection: the engine gets the new book
    road.push_back(CRoadInfo{Banker, 0, 0});
    engine.SettleRound(road, false);
    Bet(Player);
    Settle(Player);  // +10 ≥ 5: jump to step 2 whose stake rule has no lines
    EXPECT_EQ(engine.CurStep().Idx, 2u);
    EXPECT_EQ(engine.CurMonery().Name, "m");
    EXPECT_EQ(engine.CurStake().Idx, 2u);  // the win jump of the old rule stays in force
    EXPECT_TRUE(listener.Logged(1, "注码公式(m2)配置出错，保留当前注码:2=20=1=1"));
    // The session goes on with the old stake rule.
    Settle(Banker);
    EXPECT_EQ(engine.TotalProfit(), -10);
}

TEST_F(EngineTest, RecoveryModes) {
    struct Case {
        int backUp;
        int32_t result;
        bool lineKept;
        const char* log;
    };
    const Case cases[] = {
        {1, Player, false, "启动中回揽模式,重新初始化路单规则"},
        {1, Banker, true, nullptr},
        {2, Banker, false, "启动错回揽模式, 重新初始化路单规则"},
        {2, Tie, true, nullptr},  // a push is no miss
        {0, Banker, true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "BackUp " << c.backUp << " result " << c.result);
        Configure(Rule("r", {"庄=闲闲"}, 0, c.backUp));
        Start();
        road.clear();
        road.push_back(CRoadInfo{Banker, 0, 0});
        engine.SettleRound(road, false);
        engine.DetectRule();
        ASSERT_EQ(engine.CurLine().ToText(), "庄=闲闲");
        Settle(c.result);
        EXPECT_EQ(engine.CurLine().ToText() == "庄=闲闲", c.lineKept);
        if (c.log) {
            EXPECT_TRUE(listener.Logged(1, c.log));
        }
        if (c.lineKept && c.backUp != 0) {
            engine.DetectRule();
            const char* mode = c.backUp == 1
                                   ? "中回揽模式未完成(庄=闲闲)，本轮路单:闲 - 索引位置:1"
                                   : "错回揽模式未完成(庄=闲闲)，本轮路单:闲 - 索引位置:1";
            EXPECT_TRUE(listener.Logged(1, mode)) << mode;
        }
    }
}

TEST_F(EngineTest, LiveLimitsStopTheSessionAndAlert) {
    struct Case {
        const char* name;
        uint32_t turnoverTarget, winTarget, lossTarget;
        int32_t result;
        bool stops;
        const char* body;
        size_t history;
    };
    // Turnover is 10 once the bet is placed; a win makes +10, a loss -10.
    const Case cases[] = {
        {"turnover above", 9, 100, 100, Player, true, "已达到预期流水金额", 0},
        {"turnover equal", 10, 100, 100, Player, false, nullptr, 1},
        {"win above", 100, 9, 100, Player, true, "已达到赢预期金额", 1},
        {"win equal", 100, 10, 100, Player, false, nullptr, 1},
        {"loss above", 100, 100, 9, Banker, true, "已达到输预期金额", 1},
        {"loss equal", 100, 100, 10, Banker, false, nullptr, 1},
    };
    for (const Case& c : cases) {
        for (bool live : {true, false}) {
            SCOPED_TRACE(testing::Message() << c.name << (live ? " live" : " back-test"));
            Start();
            HandTimer timer;
            engine.SetCaptureTimer(&timer);
            std::vector<std::vector<std::string>> mails;
            engine.SetAlertSender(
                [&](const std::string& to, const std::string& subject, const std::string& body) {
                    mails.push_back({to, subject, body});
                    return true;
                });
            Poke(engine).Settings().AlertRecipient = "ops@example.org";
            Poke(engine).Settings().TurnoverTarget = c.turnoverTarget;
            Poke(engine).Settings().WinTarget = c.winTarget;
            Poke(engine).Settings().LossTarget = c.lossTarget;
            Poke(engine).Settings().CapturePeriod = 0;
            ASSERT_TRUE(engine.Start());
            EXPECT_EQ(timer.period, 2000u);
            road.clear();
            road.push_back(CRoadInfo{Banker, 0, 0});
            engine.SettleRound(road, live);
            Bet(Player);
            Poke(engine).Turnover() = 10;
            const RoundOutcome r = Settle(c.result, live);
            const bool stopped = live && c.stops;
            EXPECT_EQ(r.Continues, !stopped);
            EXPECT_STREQ(LimitText(r.Limit), stopped ? c.body : "");
            // The turnover limit ends the round before the bet is settled.
            EXPECT_EQ(r.Settled, !stopped || c.history == 1);
            EXPECT_EQ(engine.Running(), stopped ? 0 : 1);
            EXPECT_EQ(timer.running, !stopped);
            EXPECT_EQ(engine.ProfitHistory().size(), stopped ? c.history : 1u);
            if (stopped) {
                ASSERT_EQ(mails.size(), 1u);
                EXPECT_EQ(mails[0],
                          (std::vector<std::string>{"ops@example.org", "百家乐提醒", c.body}));
                EXPECT_TRUE(listener.Logged(1, c.body));
                EXPECT_EQ(listener.limits, std::vector<LiveLimit>{r.Limit});
                // A limit passed ends the round before the counters move.
                EXPECT_EQ(engine.WinCount() + engine.LossCount(), 0);
            } else {
                EXPECT_TRUE(mails.empty());
                EXPECT_EQ(engine.WinCount() + engine.LossCount(), 1);
            }
            engine.Stop();
            engine.SetCaptureTimer(nullptr);
        }
    }
}

TEST_F(EngineTest, AFailedAlertIsLoggedAndTheSessionStopsAllTheSame) {
    Start();
    HandTimer timer;
    engine.SetCaptureTimer(&timer);
    engine.SetAlertSender(
        [](const std::string&, const std::string&, const std::string&) { return false; });
    ASSERT_TRUE(engine.Start());
    Poke(engine).Turnover() = 1;
    road.push_back(CRoadInfo{Banker, 0, 0});
    EXPECT_FALSE(engine.SettleRound(road, true).Continues);
    EXPECT_TRUE(listener.Logged(1, "发送邮件失败"));
    EXPECT_EQ(engine.Running(), 0);
    // No sender: nothing is sent and nothing is logged about mail.
    engine.SetAlertSender(nullptr);
    listener.Clear();
    engine.SendAlert("百家乐提醒", "已达到预期流水金额");
    EXPECT_TRUE(listener.logs.empty());
    engine.SetCaptureTimer(nullptr);
}

// The alert goes out through the mail queue: the session stops at once while
// the mail server has not answered, and the failure is logged afterwards on
// the thread the poster hands it to.
TEST_F(EngineTest, AStalledMailServerDoesNotHoldUpTheSession) {
    std::mutex gate;
    std::condition_variable opened;
    bool release = false, started = false;
    std::vector<std::string> sentBodies;
    CAlertMailQueue mails(
        [&](const std::string&, const std::string&, const std::string& body, std::string* error) {
            std::unique_lock lock(gate);
            started = true;
            sentBodies.push_back(body);
            opened.notify_all();
            opened.wait(lock, [&] { return release; });  // the server stalls until released
            *error = "402 Server not responding";
            return false;
        });
    std::vector<std::function<void()>> posted;  // this thread's event queue
    std::mutex postedMutex;
    mails.SetPoster([&](std::function<void()> call) {
        std::lock_guard lock(postedMutex);
        posted.push_back(std::move(call));
    });

    Start();
    HandTimer timer;
    engine.SetCaptureTimer(&timer);
    engine.SetAlertSender(mails.Sender([this] { engine.Log(1, "发送邮件失败"); }));
    ASSERT_TRUE(engine.Start());
    Poke(engine).Turnover() = 1;
    road.push_back(CRoadInfo{Banker, 0, 0});
    EXPECT_FALSE(engine.SettleRound(road, true).Continues);
    EXPECT_EQ(engine.Running(), 0);
    {
        // The mail is under way and the server has not answered, yet the
        // round is over.
        std::unique_lock lock(gate);
        ASSERT_TRUE(opened.wait_for(lock, 10s, [&] { return started; }));
        EXPECT_EQ(sentBodies, std::vector<std::string>{"已达到预期流水金额"});
        EXPECT_FALSE(listener.Logged(1, "发送邮件失败"));
        release = true;
        opened.notify_all();
    }
    ASSERT_TRUE(mails.WaitIdle(10s));
    EXPECT_FALSE(listener.Logged(1, "发送邮件失败"));  // not from the mail thread
    std::vector<std::function<void()>> calls;
    {
        std::lock_guard lock(postedMutex);
        calls.swap(posted);
    }
    ASSERT_EQ(calls.size(), 1u);
    calls[0]();
    EXPECT_TRUE(listener.Logged(1, "发送邮件失败"));
    engine.SetCaptureTimer(nullptr);
}

TEST_F(EngineTest, NewShoe) {
    Configure(Rule("r", {"庄=闲"}), Monery("m", {{1, 10, 2, 2}, {2, 20, 1, 1}}));
    for (int mode : {1, 2, 0}) {
        SCOPED_TRACE(mode);
        Start();
        Poke(engine).Settings().ShoeMode = mode;
        road.clear();
        Feed(engine, road, "庄闲庄");  // a win, then a bet in force at the second stake
        ASSERT_EQ(engine.ProfitHistory().size(), 1u);
        ASSERT_EQ(engine.CurStake().Idx, 2u);
        ASSERT_NE(engine.CurLine().Pos + engine.CurLine().eKeys[0], 0);
        road.clear();
        listener.Clear();
        const RoundOutcome shoe = engine.SettleRound(road, false);
        EXPECT_FALSE(shoe.Continues);
        EXPECT_TRUE(shoe.NewShoe);
        EXPECT_EQ(shoe.Restarted, mode == 2);
        EXPECT_EQ(listener.newShoes, std::vector<bool>{mode == 2});
        EXPECT_TRUE(listener.Logged(1, "路单为空，不处理"));
        ASSERT_EQ(listener.roads.size(), 1u);
        switch (mode) {
            case 1:
                EXPECT_TRUE(listener.Logged(1, "分局请空路单和注码"));
                EXPECT_TRUE(engine.SessionRoad().empty());
                EXPECT_EQ(engine.CurStake().Idx, 1u);
                EXPECT_EQ(engine.CurLine(), CRuleDirectory());
                EXPECT_EQ(engine.ProfitHistory().size(), 1u);
                EXPECT_EQ(engine.WinCount(), 1);
                break;
            case 2:
                EXPECT_TRUE(listener.Logged(1, "分局清空所有数据"));
                EXPECT_TRUE(listener.Logged(0, "选择策略:S"));
                EXPECT_TRUE(engine.SessionRoad().empty());
                EXPECT_TRUE(engine.ProfitHistory().empty());
                EXPECT_EQ(engine.WinCount(), 0);
                break;
            default:
                EXPECT_EQ(engine.SessionRoad().size(), 3u);
                EXPECT_EQ(engine.CurStake().Idx, 2u);
        }
        engine.ForgetRoads();
    }
}

TEST_F(EngineTest, PatternMatching) {
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        int ignoreHe;
        const char* road;
        int32_t bet;  // bet placed after the road, 0 none
        std::vector<std::string> notFound;
    };
    const Case cases[] = {
        {"ties skipped inside the pattern", {"庄庄=闲"}, 1, "庄和庄", Player, {}},
        {"a tie breaks the pattern", {"庄庄=闲"}, 0, "庄和庄", 0, {"未找到路单规则(庄庄=闲)"}},
        {"longer pattern skipped silently", {"庄庄庄=和", "庄=闲"}, 0, "庄庄", Player, {}},
        {"first matching line wins", {"庄=闲", "庄庄=和"}, 0, "庄庄", Player, {}},
        {"pattern ends with banker then player",
         {"庄闲=庄", "闲庄=闲"},
         0,
         "闲庄闲",
         Banker,
         {"未找到路单规则(庄闲=庄)"}},
        {"mismatch logged then next line",
         {"闲=庄", "庄=和"},
         0,
         "庄",
         Tie,
         {"未找到路单规则(闲=庄)"}},
        // Ties counted by the length test but skipped by the walk: the walk runs
        // out of road before key 0 is compared and the line counts as matched.
        {"walk runs out of road", {"闲庄=和"}, 1, "和庄", Tie, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Configure(Rule("r", c.lines, c.ignoreHe));
        Start();
        road.clear();
        engine.ForgetRoads();
        Feed(engine, road, c.road);
        EXPECT_EQ(StepBet(engine), c.bet);
        for (const auto& text : c.notFound) EXPECT_TRUE(listener.Logged(1, text)) << text;
        if (c.notFound.empty()) {
            for (const auto& l : listener.logs)
                EXPECT_EQ(l.second.rfind("未找到路单规则(", 0), std::string::npos) << l.second;
        }
    }
}

TEST_F(EngineTest, FollowingALine) {
    // Ten bets in a row; a tie with ties ignored repeats the step.
    Configure(Rule("r", {"庄=闲闲闲闲闲闲闲闲闲庄"}, 1));
    Start();
    road.clear();
    engine.ForgetRoads();
    FeedOne(engine, road, Banker);
    EXPECT_EQ(engine.CurLine().Pos, 0);
    FeedOne(engine, road, Tie);
    EXPECT_EQ(engine.CurLine().Pos, 0);
    for (int pos = 1; pos <= 9; ++pos) {
        FeedOne(engine, road, Banker);
        EXPECT_EQ(engine.CurLine().Pos, pos);
    }
    EXPECT_EQ(StepBet(engine), Banker);
    // Pos 10 ends the sequence: the lines are searched again and match at once.
    listener.Clear();
    FeedOne(engine, road, Banker);
    EXPECT_EQ(engine.CurLine().Pos, 0);
    EXPECT_TRUE(
        listener.Logged(1, "找到路单规则(庄=闲闲闲闲闲闲闲闲闲庄)，本轮路单:闲 - 索引位置:0"));
}

TEST_F(EngineTest, IdleRoundsAndAntiKick) {
    Configure(Rule("r", {"闲闲闲闲=庄", "和=停庄"}));
    Start();
    Poke(engine).Settings().AntiKickStake = 7;
    road.clear();
    engine.ForgetRoads();
    Feed(engine, road, "庄庄");
    EXPECT_EQ(engine.IdleRounds(), 2u);
    EXPECT_EQ(listener.Texts().back(), "未找到路单规则");
    FeedOne(engine, road, Banker);  // third idle round: anti-kick
    EXPECT_EQ(engine.AntiKickCount(), 1);
    EXPECT_EQ(engine.IdleRounds(), 0u);
    EXPECT_EQ(engine.Turnover(), 14u);
    EXPECT_TRUE(listener.Logged(1, "启动防踢功能"));
    FeedOne(engine, road, Banker);
    EXPECT_EQ(engine.IdleRounds(), 1u);
    // The anti-kick stakes settle nothing.
    EXPECT_TRUE(engine.ProfitHistory().empty());
    // A pause step is an idle round too.
    FeedOne(engine, road, Tie);
    EXPECT_EQ(engine.CurLine().ToText(), "和=停庄");
    EXPECT_EQ(engine.IdleRounds(), 2u);
    EXPECT_EQ(listener.Texts().back(), "未找到路单规则");
    // Without action points a bet still counts in turnover, and reports 0.
    const uint32_t before = engine.Turnover();
    road.push_back(CRoadInfo{Banker, 0, 0});
    engine.SettleRound(road, false);
    EXPECT_EQ(engine.DetectRule(), 0);
    EXPECT_EQ(engine.Turnover(), before + 10);
    EXPECT_TRUE(listener.placed.empty());
    EXPECT_TRUE(listener.clicks.empty());
}

TEST_F(EngineTest, EmptyRoadAndNoListener) {
    Start(false);
    EXPECT_EQ(engine.DetectRule(), 0);
    RecordingListener::Attach(engine, &listener);
    EXPECT_EQ(engine.DetectRule(), 0);
    EXPECT_EQ(listener.Texts(), std::vector<std::string>{"路单为空，不处理"});
    EXPECT_EQ(engine.IdleRounds(), 0u);
    // Without a listener nothing fails for lack of one.
    RecordingListener::Attach(engine, nullptr);
    engine.Log(0, "dropped");
    Feed(engine, road, "庄庄闲庄庄庄闲闲");
    EXPECT_GT(engine.Turnover(), 0u);
    EXPECT_TRUE(listener.logs.size() == 1);
}

}  // namespace

namespace {

// The designed walk: the newest result against the last key, going back in
// time, ties skipped when the rule says so; running out of road is a match.
bool ReferenceMatch(const Road& road, const CRuleDirectory& line, bool skipTies) {
    int k = 0;
    for (int i = 9; i >= 1; --i)
        if (line.eKeys[i] != 0) {
            k = i;
            break;
        }
    if (road.size() < size_t(k) + 1) return false;
    for (size_t i = road.size(); i > 0 && k >= 0;) {
        const int32_t r = road[--i].Result;
        if (skipTies && r == Tie) continue;
        if (r != line.eKeys[k]) return false;
        --k;
    }
    return true;
}

// A caller that replaces the rule in force mid-session gets the new rule's
// lines searched from the next round, on the quiet path too.
TEST_F(EngineTest, ARuleReplacedMidSessionIsSearched) {
    Start(false);
    Feed(engine, road, "闲闲闲");
    EXPECT_EQ(engine.CurLine(), CRuleDirectory());  // 庄庄=闲闲 never matched
    Poke(engine).CurRule() = Rule("r2", {"庄闲=庄", "闲闲=闲庄"});
    FeedOne(engine, road, Player);
    EXPECT_EQ(engine.CurLine(), Line("闲闲=闲庄"));
    EXPECT_EQ(engine.Turnover(), 10u);
}

TEST(EngineMatching, AgreesWithTheWalkOnRandomRoads) {
    std::mt19937 random(7);
    for (int trial = 0; trial < 200; ++trial) {
        const bool skipTies = trial % 2 == 1;
        // Every line bets once, so the lines are searched every round; an
        // out-of-range key (trial % 4 >= 2) takes the engine off its packed path.
        CRule rule = Rule("r", {}, skipTies ? 1 : 0);
        const int lines = 1 + int(random() % 6);
        for (int l = 0; l < lines; ++l) {
            CRuleDirectory line;
            const int length = 1 + int(random() % 6);  // up to 6 keys: no lookup table
            for (int i = 0; i < length; ++i) line.eKeys[i] = 1 + int32_t(random() % 3);
            line.eBuys[0] = Player;
            rule.Directorys.push_back(line);
        }
        if (trial % 4 >= 2)
            rule.Directorys.push_back(Line("庄=闲")), rule.Directorys.back().eKeys[1] = 99;
        Stores stores;
        stores.Put({rule}, {Monery("m", {{1, 10, 1, 1}})},
                   {Strategy("S", {Step(1, "r", "m", 1000, 1, 1000, 1)})});
        CHarlowServer engine(stores.book);
        Poke(engine).Settings().StrategyName = "S";
        Poke(engine).Settings().ShoeMode = 1;
        ASSERT_TRUE(engine.SelectStrategy(engine.Settings()));
        Road road;
        for (int round = 0; round < 80; ++round) {
            // One new shoe, and now and then a code no key has (a pause, or
            // one whose low bits read as a result).
            const int32_t result = round == 40          ? 0
                                   : random() % 16 == 0 ? int32_t(4 + random() % 4)
                                                        : int32_t(1 + random() % 3);
            FeedOne(engine, road, result);
            // A tie with ties not counted repeats the step instead of searching.
            if (engine.SessionRoad().empty() || (skipTies && result == Tie)) continue;
            CRuleDirectory expected;
            for (const auto& line : rule.Directorys)
                if (ReferenceMatch(engine.SessionRoad(), line, skipTies)) {
                    expected = line;
                    break;
                }
            ASSERT_EQ(engine.CurLine().eKeys, expected.eKeys)
                << "trial " << trial << " round " << round;
        }
    }
}

}  // namespace

namespace {

// Two road rules, two stake rules (layered or not) and three steps jumping
// between them, at random, as strategy "S".
template <typename Pick>
void PutRandomConfiguration(Stores& stores, Pick& pick) {
    std::vector<CRule> rules;
    for (int r = 0; r < 2; ++r) {
        CRule rule = Rule("r" + std::to_string(r), {}, pick(2), pick(3));
        for (int l = 0, lines = 1 + pick(5); l < lines; ++l) {
            CRuleDirectory line;
            for (int i = 0, n = 1 + pick(4); i < n; ++i) line.eKeys[i] = 1 + pick(3);
            for (int i = 0, n = 1 + pick(4); i < n; ++i) line.eBuys[i] = 1 + pick(4);  // pauses too
            rule.Directorys.push_back(line);
        }
        rules.push_back(rule);
    }
    std::vector<CMonery> moneys;
    for (int m = 0; m < 2; ++m) {
        std::vector<StakeLine> lines;
        for (uint32_t i = 1, n = 1 + pick(4); i <= n; ++i)
            lines.push_back({i, 10 * i, 1 + uint32_t(pick(5)), 1 + uint32_t(pick(5)),
                             uint32_t(pick(3)), uint32_t(pick(3))});
        moneys.push_back(Monery("m" + std::to_string(m), lines, pick(2)));
    }
    std::vector<CStrategyDirectory> steps;
    for (uint32_t s = 1; s <= 3; ++s)
        steps.push_back(Step(s, "r" + std::to_string(pick(2)), "m" + std::to_string(pick(2)),
                             uint32_t(pick(60)), 1 + uint32_t(pick(4)), uint32_t(pick(60)),
                             1 + uint32_t(pick(4))));
    stores.Put(rules, moneys, {Strategy("S", steps)});
}

// Two engines in the same session state.
void ExpectSameSession(const CHarlowServer& x, const CHarlowServer& y) {
    ASSERT_EQ(x.CurStep(), y.CurStep());
    ASSERT_EQ(x.CurRule(), y.CurRule());
    ASSERT_EQ(x.CurMonery(), y.CurMonery());
    ASSERT_EQ(x.CurStake(), y.CurStake());
    ASSERT_EQ(x.CurLine(), y.CurLine());
    ASSERT_EQ(x.TotalProfit(), y.TotalProfit());
    ASSERT_EQ(x.StepProfit(), y.StepProfit());
    ASSERT_EQ(x.Turnover(), y.Turnover());
    ASSERT_EQ(x.WinCount(), y.WinCount());
    ASSERT_EQ(x.LossCount(), y.LossCount());
    ASSERT_EQ(x.IdleRounds(), y.IdleRounds());
    ASSERT_EQ(x.AntiKickCount(), y.AntiKickCount());
    ASSERT_EQ(x.SessionRoad(), y.SessionRoad());
}

// The unlogged back-test path (no listener, live limits off) settles and
// searches with code of its own; it must reach the very same state as the
// logged path on any configuration and road.
TEST(EngineQuietPath, MatchesTheLoggedPath) {
    std::mt19937 random(11);
    auto pick = [&](int n) { return int(random() % unsigned(n)); };
    for (int trial = 0; trial < 150; ++trial) {
        SCOPED_TRACE(testing::Message() << "trial " << trial);
        Stores stores;
        PutRandomConfiguration(stores, pick);
        CHarlowServer logged(stores.book);
        CHarlowServer quiet(stores.book);
        RecordingListener listener;
        RecordingListener::Attach(logged, &listener);
        const int commission = pick(2);
        for (CHarlowServer* e : {&logged, &quiet}) {
            Poke(*e).Settings().StrategyName = "S";
            Poke(*e).Settings().AntiKickRounds = 2;
            Poke(*e).Settings().ShoeMode = 1;
            Poke(*e).Settings().BankerCommission = commission;
            ASSERT_TRUE(e->SelectStrategy(e->Settings()));
        }
        Road a, b;
        for (int round = 0; round < 150; ++round) {
            const int32_t code = pick(40) == 0 ? 0 : pick(20) == 0 ? Pause : 1 + pick(3);
            FeedOne(logged, a, code);
            FeedOne(quiet, b, code);
            listener.Clear();
            ASSERT_EQ(a, b) << "round " << round;
            ASSERT_EQ(logged.ProfitHistory(), quiet.ProfitHistory()) << "round " << round;
            ASSERT_NO_FATAL_FAILURE(ExpectSameSession(logged, quiet)) << "round " << round;
        }
    }
}

// Strategy jumps and RestartSession use the rules selection loaded, while the
// rule book stays the same: the same states as looking the rules up every
// time (an engine given a new book of the same records every round), new
// shoes in every mode included, with the profit history on or off.
TEST(EngineLoadedRules, MatchLookingTheRulesUpEveryTime) {
    std::mt19937 random(23);
    auto pick = [&](int n) { return int(random() % unsigned(n)); };
    for (int trial = 0; trial < 40; ++trial) {
        SCOPED_TRACE(testing::Message() << "trial " << trial);
        Stores kept;
        PutRandomConfiguration(kept, pick);
        CHarlowServer loaded(kept.book);
        CHarlowServer lookedUp(kept.book);
        const int shoeMode = pick(3);
        for (CHarlowServer* e : {&loaded, &lookedUp}) {
            Poke(*e).Settings().StrategyName = "S";
            Poke(*e).Settings().AntiKickRounds = 2;
            Poke(*e).Settings().ShoeMode = shoeMode;
            Poke(*e).Settings().BankerCommission = 1;
            ASSERT_TRUE(e->SelectStrategy(e->Settings()));
        }
        Poke(loaded).Settings().KeepProfitHistory = false;
        Road a, b;
        for (int round = 0; round < 600; ++round) {
            // Another book of the same records: lookups give what selection loaded.
            lookedUp.SetRuleBook(MakeRuleBook(kept.rules, kept.moneys, kept.strategies));
            if (round % 100 == 99) {
                ASSERT_TRUE(loaded.RestartSession());
                ASSERT_TRUE(lookedUp.RestartSession());  // falls back to SelectStrategy
                a.clear();
                b.clear();
            }
            const int32_t code = pick(40) == 0 ? 0 : pick(20) == 0 ? Pause : 1 + pick(3);
            FeedOne(loaded, a, code);
            FeedOne(lookedUp, b, code);
            ASSERT_EQ(a, b) << "round " << round;
            ASSERT_NO_FATAL_FAILURE(ExpectSameSession(loaded, lookedUp)) << "round " << round;
            ASSERT_EQ(loaded.SettledCount(), lookedUp.ProfitHistory().size());
            ASSERT_TRUE(loaded.ProfitHistory().empty());
        }
    }
}

TEST_F(EngineTest, RestartSessionStartsAsSelectionDoes) {
    stores.Put({Rule("r", {"庄=闲"})}, {Monery("m", {{1, 10, 1, 1}})},
               {Strategy("S", {Step(1, "r", "m", 100, 1, 100, 1)}),
                Strategy("T", {Step(1, "r", "m", 100, 1, 100, 1)})});
    Start(false);
    Feed(engine, road, "庄庄闲");
    ASSERT_GT(engine.Turnover(), 0u);
    // The session starts again; the road stays, as after SelectStrategy.
    ASSERT_TRUE(engine.RestartSession());
    EXPECT_EQ(engine.Turnover(), 0u);
    EXPECT_EQ(engine.SettledCount(), 0u);
    EXPECT_TRUE(engine.ProfitHistory().empty());
    EXPECT_EQ(engine.SessionRoad().size(), 3u);
    EXPECT_EQ(engine.CurStake().Monery, 10u);

    // A new book since selection: its content is used.
    stores.Replace(Monery("m", {{1, 25, 1, 1}}));
    ASSERT_TRUE(engine.RestartSession());
    EXPECT_EQ(engine.CurStake().Monery, 25u);

    // Another strategy name is selected, with the listener's log lines.
    RecordingListener::Attach(engine, &listener);
    Poke(engine).Settings().StrategyName = "T";
    ASSERT_TRUE(engine.RestartSession());
    EXPECT_EQ(engine.CurStrategy().Name, "T");
    EXPECT_TRUE(listener.Logged(0, "选择策略:T"));

    // A strategy the book lost is refused again, with its message.
    MessageRecorder messages;
    engine.SetMessages(messages.Sink());
    stores.Put(stores.rules, stores.moneys, {});
    EXPECT_FALSE(engine.RestartSession());
    EXPECT_EQ(messages.texts(), std::vector<std::string>{"策略(T)配置出错"});
}

}  // namespace
