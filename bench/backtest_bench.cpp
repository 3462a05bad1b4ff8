// The back-test's replay over a long road, as `vardane-cli backtest
// --window-len 0` runs it: the examples' strategy 稳健跟龙 over a random road
// text of 1,048,576 results, with and without the profit history. Reports time
// per result and the replay's own heap use per result (the road text is the
// input and not counted).
//
//   scripts/build && build/bench/backtest_bench

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <random>
#include <string>

#include "engine/replay.h"
#include "workspace/workspace.h"

using namespace vardane;

// Heap accounting for this program: live bytes and their peak since the last reset.
namespace {
std::atomic<int64_t> g_live{0};
std::atomic<int64_t> g_peak{0};

void* Counted(size_t size) {
    void* p = std::malloc(size + 16);
    if (!p) throw std::bad_alloc();
    *static_cast<size_t*>(p) = size;
    const int64_t live = g_live += int64_t(size);
    int64_t peak = g_peak.load();
    while (live > peak && !g_peak.compare_exchange_weak(peak, live)) {
    }
    return static_cast<char*>(p) + 16;
}

void Uncounted(void* p) {
    if (!p) return;
    char* block = static_cast<char*>(p) - 16;
    g_live -= int64_t(*reinterpret_cast<size_t*>(block));
    std::free(block);
}
}  // namespace

void* operator new(size_t size) {
    return Counted(size);
}
void* operator new[](size_t size) {
    return Counted(size);
}
void operator delete(void* p) noexcept {
    Uncounted(p);
}
void operator delete[](void* p) noexcept {
    Uncounted(p);
}
void operator delete(void* p, size_t) noexcept {
    Uncounted(p);
}
void operator delete[](void* p, size_t) noexcept {
    Uncounted(p);
}

namespace {

constexpr size_t kResults = 1 << 20;

struct Examples {
    CWorkspace ws{WorkspaceOptions(VARDANE_EXAMPLES "/")};
    CHarlowServer engine;  // over the examples' rules, as the CLI's back-test
    std::string road;
    Examples() {
        if (!ws.Load(false, nullptr)) std::abort();
        engine.SetRuleBook(ws.RuleBook());
        // Baccarat's odds: banker 45.86%, player 44.62%, tie 9.52%; a line break every 80.
        std::mt19937 random(20261215);
        std::discrete_distribution<int> odds({45.86, 44.62, 9.52});
        const char* names[] = {"庄", "闲", "和"};
        road.reserve(kResults * 3 + kResults / 80);
        for (size_t i = 0; i < kResults; ++i) {
            road += names[odds(random)];
            if (i % 80 == 79) road += '\n';
        }
    }
};

// Arg(0): summary only (statistics as the replay runs); Arg(1): profit history
// kept, as --json, --csv and --png need.
void BM_BacktestReplay(benchmark::State& state) {
    static Examples examples;
    ReplaySettings settings;
    settings.KeepHistory = state.range(0) != 0;
    int64_t peak = 0;
    size_t settled = 0;
    for (auto _ : state) {
        const int64_t base = g_live.load();
        g_peak = base;
        ReplayResult r = Replay(examples.engine, "稳健跟龙", examples.road, 0, settings);
        if (!r.Selected) std::abort();
        peak = std::max(peak, g_peak.load() - base);
        settled = r.Figures.Settled;
        benchmark::DoNotOptimize(r.Figures.Profit);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kResults));
    state.counters["ns_per_result"] =
        benchmark::Counter(double(state.iterations()) * double(kResults),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["heap_bytes_per_result"] = double(peak) / double(kResults);
    state.counters["settled"] = double(settled);
}
BENCHMARK(BM_BacktestReplay)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
