// Dealing exact 8-deck shoes: coups per second (with the cards kept, and the
// results alone as the simulation deals them), and a 10 M coup run of the
// latter whose shares are compared with the exact odds (deviations in
// standard errors).
//
//   build/bench/dealer_bench

#include <benchmark/benchmark.h>

#include <cmath>

#include "sim/dealer.h"

using namespace vardane::sim;

namespace {

void BM_DealShoes(benchmark::State& state) {
    CDealer dealer(1);
    uint64_t shoe = 0;
    int64_t coups = 0;
    for (auto _ : state) {
        const DealtShoe& s = dealer.Deal(shoe++);
        benchmark::DoNotOptimize(s.Coups.data());
        coups += static_cast<int64_t>(s.Coups.size());
    }
    state.SetItemsProcessed(coups);
}
BENCHMARK(BM_DealShoes);

// The simulation's dealing: results only.
void BM_DealResults(benchmark::State& state) {
    CDealer dealer(1);
    uint64_t shoe = 0;
    int64_t coups = 0;
    for (auto _ : state) {
        const std::span<const uint8_t> results = dealer.DealResults(shoe++);
        benchmark::DoNotOptimize(results.data());
        coups += static_cast<int64_t>(results.size());
    }
    state.SetItemsProcessed(coups);
}
BENCHMARK(BM_DealResults);

// One pass over at least 10 M coups; the counters *_z are (share - exact)
// divided by the standard error, to lie within +-4.
void BM_TenMillionCoups(benchmark::State& state) {
    const Odds exact = FirstCoupOdds(8);
    const double want[4] = {0, exact.Banker, exact.Player, exact.Tie};
    for (auto _ : state) {
        CDealer dealer(20261215);
        uint64_t counts[4] = {};
        uint64_t coups = 0;
        for (uint64_t shoe = 0; coups < 10'000'000; ++shoe)
            for (const uint8_t result : dealer.DealResults(shoe)) {
                ++counts[result];
                ++coups;
            }
        const double n = static_cast<double>(coups);
        const char* names[4] = {"", "banker_z", "player_z", "tie_z"};
        for (int r = 1; r <= 3; ++r)
            state.counters[names[r]] = (static_cast<double>(counts[r]) / n - want[r]) /
                                       std::sqrt(want[r] * (1 - want[r]) / n);
        state.counters["coups"] = n;
        state.SetItemsProcessed(static_cast<int64_t>(coups));
    }
}
BENCHMARK(BM_TenMillionCoups)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
