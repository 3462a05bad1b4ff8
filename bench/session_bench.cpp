// The simulation's session loop per coup: the examples' strategy 稳健跟龙 over
// one-shoe sessions of exact 8-deck shoes, as `vardane-cli simulate` plays
// them. BM_SessionLoop plays shoes dealt before the timing starts, so it
// measures the engine and the session's figures alone; BM_DealAndPlay deals
// each shoe as it goes, as simulate does. Items are coups.
//
//   scripts/build && build/bench/session_bench
//   valgrind --tool=callgrind build/bench/session_bench --benchmark_filter=BM_SessionLoop
//     (instructions per coup: the inclusive count of PlaySession over the coups reported)

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "sim/dealer.h"
#include "sim/session.h"
#include "workspace/workspace.h"

using namespace vardane;

namespace {

constexpr uint64_t kShoes = 2000;

struct Examples {
    CWorkspace ws{WorkspaceOptions(VARDANE_EXAMPLES "/")};
    std::vector<std::vector<uint8_t>> shoes;
    uint64_t coups = 0;
    Examples() {
        if (!ws.Load(false, nullptr)) std::abort();
        sim::CDealer dealer(1);
        for (uint64_t k = 0; k < kShoes; ++k) {
            const auto results = dealer.DealResults(k);
            shoes.emplace_back(results.begin(), results.end());
            coups += results.size();
        }
    }
};

Examples& Shared() {
    static Examples examples;
    return examples;
}

void BM_SessionLoop(benchmark::State& state) {
    Examples& ex = Shared();
    CHarlowServer engine(ex.ws.RuleBook());
    sim::SessionSettings settings;
    ResultsWindow window;
    sim::SessionFigures figures;
    double profit = 0;
    for (auto _ : state) {
        for (const auto& shoe : ex.shoes) {
            if (!sim::PlaySession(engine, "稳健跟龙", settings, {&shoe, 1}, window, figures))
                std::abort();
            profit += figures.Profit;
        }
    }
    benchmark::DoNotOptimize(profit);
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(ex.coups));
    state.counters["ns_per_coup"] =
        benchmark::Counter(double(state.iterations()) * double(ex.coups),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SessionLoop)->Unit(benchmark::kMillisecond);

void BM_DealAndPlay(benchmark::State& state) {
    Examples& ex = Shared();
    CHarlowServer engine(ex.ws.RuleBook());
    sim::SessionSettings settings;
    sim::CSessionPlayer player(engine, "稳健跟龙", settings);
    sim::SessionFigures figures;
    uint64_t session = 0, coups = 0;
    for (auto _ : state) {
        for (uint64_t k = 0; k < kShoes; ++k) {
            if (!player.Play(session++, figures)) std::abort();
            coups += figures.Coups;
        }
    }
    state.SetItemsProcessed(int64_t(coups));
    state.counters["ns_per_coup"] = benchmark::Counter(
        double(coups), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_DealAndPlay)->Unit(benchmark::kMillisecond);

}  // namespace
