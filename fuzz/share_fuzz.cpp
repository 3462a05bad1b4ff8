// Importing a shared strategy text: never crashes, a text that is refused
// changes no store, and an accepted one leaves stores that load again.

#include <cstdint>
#include <filesystem>

#include "config/monerymanager.h"
#include "config/rulemanager.h"
#include "config/strategymanager.h"
#include "fuzzutil.h"

using namespace vardane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    CRuleManager rules(fuzz::ScratchFile("rules.json"));
    CMoneryManager moneys(fuzz::ScratchFile("monerys.json"));
    CStrategyManager strategies(fuzz::ScratchFile("strategys.json"));
    std::string error;
    if (ImportShareText(text, {rules, moneys}, strategies, &error)) {
        FUZZ_CHECK(strategies.Count() == 1);
        CStrategyManager again(strategies.Path());
        FUZZ_CHECK(again.Load());
        CRuleManager rulesAgain(rules.Path());
        FUZZ_CHECK(rulesAgain.Load());
        FUZZ_CHECK(rulesAgain.Count() == rules.Count());
    } else {
        FUZZ_CHECK(!error.empty());
        FUZZ_CHECK(std::filesystem::is_empty(fuzz::Scratch()));
    }
    fuzz::Clear();
    return 0;
}
