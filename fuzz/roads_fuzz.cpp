// Tests.dat: loading any bytes never crashes or allocates beyond the file,
// and a file that loaded cleanly writes back to a fixed point.

#include <cstdint>

#include "config/testmanager.h"
#include "fuzzutil.h"

using namespace vardane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = fuzz::Put("Tests.dat", data, size);
    CTestManager first(path);
    const bool loaded = first.Load();
    if (loaded && first.LastError().empty()) {
        FUZZ_CHECK(first.Save());
        const std::string written = fuzz::Bytes(path);
        CTestManager second(path);
        FUZZ_CHECK(second.Load());
        std::vector<CTest> a, b;
        first.GetAll(a);
        second.GetAll(b);
        FUZZ_CHECK(a.size() == b.size());
        for (size_t i = 0; i < a.size(); ++i) FUZZ_CHECK(a[i].m_strRoad == b[i].m_strRoad);
        FUZZ_CHECK(second.Save());
        FUZZ_CHECK(fuzz::Bytes(path) == written);
    } else if (!loaded) {
        FUZZ_CHECK(!first.LastError().empty());
    }
    fuzz::Clear();
    return 0;
}
