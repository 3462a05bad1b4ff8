// One of the JSON stores (chosen at build time by VARDANE_FUZZ_STORE):
// loading any bytes never crashes, and a file that loaded is written in a
// form that loads and writes back to the same bytes.

#include <cstdint>

#include "config/monerymanager.h"
#include "config/rulemanager.h"
#include "config/strategymanager.h"
#include "fuzzutil.h"

using namespace vardane;

#if VARDANE_FUZZ_STORE == 1
using Store = CRuleManager;
#elif VARDANE_FUZZ_STORE == 2
using Store = CMoneryManager;
#else
using Store = CStrategyManager;
#endif

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = fuzz::Put("store.json", data, size);
    Store first(path);
    if (first.Load() && first.LastError().empty()) {
        FUZZ_CHECK(first.Save());
        const std::string written = fuzz::Bytes(path);
        Store second(path);
        FUZZ_CHECK(second.Load());
        FUZZ_CHECK(second.Count() == first.Count());
        FUZZ_CHECK(second.Save());
        FUZZ_CHECK(fuzz::Bytes(path) == written);
    } else {
        FUZZ_CHECK(!first.LastError().empty());  // a failed load always says why
    }
    fuzz::Clear();
    return 0;
}
