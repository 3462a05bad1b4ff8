// The betting engine's round loop over a long random road, as the replay
// drives it, with no listener attached.
//
//   cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DVARDANE_BUILD_BENCH=ON
//   cmake --build build-release --target engine_bench && build-release/bench/engine_bench

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <time.h>

#include <random>
#include <string>

#include "config/rulebook.h"
#include "engine/harlowserver.h"
#include "engine/replay.h"
#include "sim/session.h"
#include "sim/sweep.h"

using namespace vardane;

namespace {

constexpr size_t kRoadLength = 1 << 20;  // 1,048,576 results

CRuleDirectory Line(std::initializer_list<int32_t> keys, std::initializer_list<int32_t> buys) {
    CRuleDirectory line;
    int i = 0;
    for (int32_t k : keys) line.eKeys[i++] = k;
    i = 0;
    for (int32_t b : buys) line.eBuys[i++] = b;
    return line;
}

// Two road rules with several lines, a stake rule whose lines jump, and two
// steps that jump to each other, in a rule book.
struct Bench {
    RuleBookPtr book;
    CHarlowServer engine;
    EngineSettings settings;
    Road road;

    Bench() {
        CRule r1;
        r1.Name = "trend";
        r1.IgnoreHe = 1;
        r1.Directorys = {Line({1, 1, 1}, {2, 2}), Line({2, 2, 2}, {1, 1}), Line({1, 2, 1}, {2}),
                         Line({2, 1, 2}, {1}), Line({1, 1, 2, 2}, {3, 4, 1})};
        CRule r2;
        r2.Name = "chop";
        r2.IgnoreHe = 0;
        r2.BackUp = 2;
        r2.Directorys = {Line({1, 2}, {1, 2, 1}), Line({2, 2}, {2}), Line({1, 3}, {1}),
                         Line({2, 1, 1}, {2, 2, 2}), Line({3, 3}, {3})};
        CMonery m;
        m.Name = "martingale";
        const uint32_t stakes[] = {10, 20, 40, 80};
        for (uint32_t i = 0; i < 4; ++i) {
            CMoneryDirectory d;
            d.Idx = i + 1;
            d.Monery = stakes[i];
            d.SuccessJump = 1;
            d.FaildJump = i < 3 ? i + 2 : 1;
            m.Directorys.push_back(d);
        }
        CStrategy s;
        s.Name = "bench";
        CStrategyDirectory a;
        a.Idx = 1, a.Rule = "trend", a.Monery = "martingale", a.Win = 200, a.WinJumpIdx = 2,
        a.Faild = 300, a.FaildJumpIdx = 2;
        CStrategyDirectory b;
        b.Idx = 2, b.Rule = "chop", b.Monery = "martingale", b.Win = 150, b.WinJumpIdx = 1,
        b.Faild = 250, b.FaildJumpIdx = 1;
        s.Directorys = {a, b};
        book = MakeRuleBook({r1, r2}, {m}, {s});
        engine.SetRuleBook(book);

        // Baccarat's odds: banker 45.86%, player 44.62%, tie 9.52%.
        std::mt19937 random(20260101);
        std::discrete_distribution<int> odds({45.86, 44.62, 9.52});
        road.resize(kRoadLength);
        for (auto& e : road) e.Result = odds(random) + 1;

        settings.StrategyName = "bench";
        settings.AntiKickRounds = 2;
        settings.ShoeMode = 1;
        settings.BankerCommission = 1;
    }
};

Bench& Shared() {
    static Bench bench;
    return bench;
}

// The replay's loop over the long road. The results window is kept between 60
// and 120 entries and trimmed 60 at a time: the engine reads only its newest
// entry (and copies it whole only right after a new shoe), so this is the
// replay's work without its per-round shift of the window.
void BM_EngineRounds(benchmark::State& state) {
    Bench& b = Shared();
    Road window;
    window.reserve(2 * kReplayWindow);
    for (auto _ : state) {
        if (!b.engine.SelectStrategy(b.settings)) abort();
        b.engine.ForgetRoads();
        window.clear();
        for (size_t i = 0; i < kRoadLength; ++i) {
            const CRoadInfo& e = b.road[i];
            if (window.size() == 2 * kReplayWindow)
                window.erase(window.begin(), window.begin() + kReplayWindow);
            window.push_back(CRoadInfo{e.Result, 0, 0});
            b.engine.SettleRound(window, false);
            b.engine.DetectRule();
        }
        benchmark::DoNotOptimize(b.engine.TotalProfit());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kRoadLength));
    state.counters["settled"] = double(b.engine.ProfitHistory().size());
    state.counters["turnover"] = double(b.engine.Turnover());
}
BENCHMARK(BM_EngineRounds)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The same loop with the window exactly as the replay keeps it: at most 60
// entries, the oldest dropped every round.
void BM_EngineRoundsExactWindow(benchmark::State& state) {
    Bench& b = Shared();
    Road window;
    window.reserve(kReplayWindow + 1);
    for (auto _ : state) {
        if (!b.engine.SelectStrategy(b.settings)) abort();
        b.engine.ForgetRoads();
        window.clear();
        for (const CRoadInfo& e : b.road) {
            window.push_back(CRoadInfo{e.Result, 0, 0});
            if (window.size() > kReplayWindow) window.erase(window.begin());
            b.engine.SettleRound(window, false);
            b.engine.DetectRule();
        }
        benchmark::DoNotOptimize(b.engine.TotalProfit());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kRoadLength));
}
BENCHMARK(BM_EngineRoundsExactWindow)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// One chart replay: the default 240-character window of a long road text,
// selection and sampling included.
void BM_ChartReplay(benchmark::State& state) {
    Bench& b = Shared();
    std::string text;
    for (size_t i = 0; i < 2000; ++i) text += CodeToText(b.road[i].Result);
    for (auto _ : state) {
        ReplayResult r = Replay(b.engine, "bench", text);
        benchmark::DoNotOptimize(r.Chart.m_nCount);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kDefaultWindowLen);
}
BENCHMARK(BM_ChartReplay)->Unit(benchmark::kMicrosecond);

double ProcessCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

// The whole simulation: sessions of one exact 8-deck shoe each, dealing and
// the full engine included, on Arg(0) threads. Items are coups.
void BM_SimulatedSessions(benchmark::State& state) {
    Bench& b = Shared();
    sim::RunSettings run;
    run.Strategy = "bench";
    run.Sessions = 4000;
    run.Threads = unsigned(state.range(0));
    int64_t coups = 0;
    const double cpuBefore = ProcessCpuSeconds();
    for (auto _ : state) {
        sim::RunResult result;
        std::string error;
        if (!sim::RunSessions(b.book, run, result, error)) abort();
        for (const sim::SessionFigures& f : result.Sessions) coups += int64_t(f.Coups);
        run.FirstSession += run.Sessions;
    }
    state.SetItemsProcessed(coups);
    // Coups per second of CPU, all threads together: what one thread does
    // while it has a core, whatever else the machine runs.
    state.counters["coups_per_thread_cpu_s"] = double(coups) / (ProcessCpuSeconds() - cpuBefore);
}
BENCHMARK(BM_SimulatedSessions)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

// A sweep of the same coups: a 10 x 10 grid over 40 sessions each (4000
// point-sessions, as many as BM_SimulatedSessions plays), each shoe dealt
// once for the hundred points. Items are coups.
void BM_SweptSessions(benchmark::State& state) {
    Bench& b = Shared();
    sim::SweepSettings sweep;
    sweep.Base.Strategy = "bench";
    sweep.Base.Sessions = 40;
    sweep.Base.Threads = unsigned(state.range(0));
    for (const char* spec : {"step1.win=50:500:50", "anti-kick-rounds=0:9:1"}) {
        sim::SweepAxis axis;
        if (!sim::ParseSweepAxis(spec, axis).empty()) abort();
        sweep.Axes.push_back(axis);
    }
    int64_t coups = 0;
    const double cpuBefore = ProcessCpuSeconds();
    for (auto _ : state) {
        sim::SweepResult result;
        std::string error;
        if (!sim::RunSweep(b.book, sweep, sim::WholeGrid(sweep), result, error))
            abort();
        for (const auto& point : result.Sessions)
            for (const sim::SessionFigures& f : point) coups += int64_t(f.Coups);
        sweep.Base.Session.Seed += 1;
    }
    state.SetItemsProcessed(coups);
    state.counters["coups_per_thread_cpu_s"] = double(coups) / (ProcessCpuSeconds() - cpuBefore);
}
BENCHMARK(BM_SweptSessions)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
