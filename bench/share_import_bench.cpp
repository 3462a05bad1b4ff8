// A shared strategy of many steps, through every place that reads or writes
// its text: the export that publishes it, the service's check of a published
// text, and the import that `share-import` and `service import` run (the
// check against the user's records of the same names, then the import and
// its saves). The argument is the number of steps; every step names a road
// rule and a stake rule of its own, the case where name lookups add up.
//
//   BM_ShareExport/N     ToShareText over stores holding the N rules
//   BM_ShareCheck/N      the service's check of the published text
//   BM_ShareImport/N     conflicts check and import into an empty data folder
//   BM_ShareReimport/N   the same into a folder that already holds them all
//
// Each reports its growth (BigO over the three sizes); linear time shows as
// O(N) with a small RMS, and steps_per_s (of CPU time) staying flat.
//
//   build/bench/share_import_bench --benchmark_min_time=1

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "config/monerymanager.h"
#include "config/rulemanager.h"
#include "config/strategymanager.h"
#include "sharetext.h"

namespace {

using namespace vardane;

// A data folder of its own, removed at the end.
class Folder {
public:
    Folder() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "share-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) std::abort();
        m_path = pattern;
    }
    ~Folder() { std::filesystem::remove_all(m_path); }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    std::string file(const char* name) const { return (m_path / name).string(); }

private:
    std::filesystem::path m_path;
};

// The stores of one data folder.
struct Stores {
    explicit Stores(const Folder& f)
        : rules(f.file("rules.json")), moneys(f.file("monerys.json")),
          strategies(f.file("strategys.json")) {}
    RuleStores both() { return RuleStores{rules, moneys}; }
    CRuleManager rules;
    CMoneryManager moneys;
    CStrategyManager strategies;
};

// A strategy of `steps` steps, each with a road rule and a stake rule of its
// own, put into `stores`.
CStrategy ManySteps(int64_t steps, Stores& stores) {
    CStrategy strategy;
    strategy.Name = "长策略";
    std::vector<CRule> rules;
    std::vector<CMonery> moneys;
    for (int64_t i = 0; i < steps; ++i) {
        CRule rule;
        rule.Name = "跟龙" + std::to_string(i);
        CRuleDirectory line{};
        line.eKeys[0] = line.eKeys[1] = 1;
        line.eBuys[0] = 1;
        rule.Directorys.push_back(line);
        rules.push_back(rule);
        CMonery monery;
        monery.Name = "平注" + std::to_string(i);
        CMoneryDirectory stake{};
        stake.Idx = 1;
        stake.Monery = 10;
        stake.SuccessJump = stake.FaildJump = 1;
        monery.Directorys.push_back(stake);
        moneys.push_back(monery);
        CStrategyDirectory step;
        step.Idx = static_cast<uint32_t>(i + 1);
        step.Rule = rule.Name;
        step.Monery = monery.Name;
        step.Win = 100;
        step.Faild = 50;
        step.WinJumpIdx = step.FaildJumpIdx = static_cast<uint32_t>((i + 1) % steps + 1);
        strategy.Directorys.push_back(step);
    }
    if (!stores.rules.SetAll(rules) || !stores.moneys.SetAll(moneys)) std::abort();
    return strategy;
}

// The shared text of a strategy of `steps` steps.
std::string ShareText(int64_t steps) {
    Folder folder;
    Stores stores(folder);
    return ManySteps(steps, stores).ToShareText(stores.both());
}

void PerStep(benchmark::State& state) {
    state.SetComplexityN(state.range(0));
    state.counters["steps_per_s"] = benchmark::Counter(
        static_cast<double>(state.range(0)) * static_cast<double>(state.iterations()),
        benchmark::Counter::kIsRate);
}

void BM_ShareExport(benchmark::State& state) {
    Folder folder;
    Stores stores(folder);
    CStrategy strategy = ManySteps(state.range(0), stores);
    size_t bytes = 0;
    for (auto _ : state) {
        const std::string text = strategy.ToShareText(stores.both());
        bytes = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    state.counters["text_MiB"] = static_cast<double>(bytes) / (1 << 20);
    PerStep(state);
}

void BM_ShareCheck(benchmark::State& state) {
    const std::string text = ShareText(state.range(0));
    for (auto _ : state) {
        std::string reason;
        if (!service::CheckShareText(text, text.size(), reason)) state.SkipWithError(reason.c_str());
    }
    PerStep(state);
}

// What the command line's import does with a text: refuse differing records
// of the same names, else import and save.
void Import(const std::string& text, Stores& stores, benchmark::State& state) {
    if (!ShareConflicts(text, stores.both(), stores.strategies).empty())
        return state.SkipWithError("conflicts");
    std::string error;
    if (!ImportShareText(text, stores.both(), stores.strategies, &error))
        state.SkipWithError(error.c_str());
}

void BM_ShareImport(benchmark::State& state) {
    const std::string text = ShareText(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        {
            Folder folder;
            Stores stores(folder);
            state.ResumeTiming();
            Import(text, stores, state);
            state.PauseTiming();
        }
        state.ResumeTiming();
    }
    PerStep(state);
}

void BM_ShareReimport(benchmark::State& state) {
    const std::string text = ShareText(state.range(0));
    Folder folder;
    Stores stores(folder);
    Import(text, stores, state);
    for (auto _ : state) Import(text, stores, state);
    PerStep(state);
}

void Sizes(benchmark::internal::Benchmark* b) {
    b->Arg(1000)->Arg(10000)->Arg(30000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);
}

BENCHMARK(BM_ShareExport)->Apply(Sizes);
BENCHMARK(BM_ShareCheck)->Apply(Sizes);
BENCHMARK(BM_ShareImport)->Apply(Sizes);
BENCHMARK(BM_ShareReimport)->Apply(Sizes);

}  // namespace
