// Platform point files: loading any bytes never crashes, every loaded colour
// is within 0-255, and a file that loaded cleanly writes and reads back the
// same points.

#include <cstdint>

#include "config/msgmgr.h"
#include "fuzzutil.h"

using namespace vardane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = fuzz::Put("platform.dat", data, size);
    CMsgData first;
    const bool ok = first.ArchiveFile(path, false);
    for (const auto* list : {&first.ActionPoints, &first.ReadPoints, &first.ReferencePoints})
        for (const auto& p : *list) FUZZ_CHECK(p.Color.Valid() && p.Back.Valid());
    for (const auto& p : first.ReferencePoints) (void)first.ColorToWord(p.Back);
    if (ok && first.LastError().empty()) {
        const std::string copy = fuzz::ScratchFile("copy.dat");
        FUZZ_CHECK(first.ArchiveFile(copy, true));
        CMsgData second;
        FUZZ_CHECK(second.ArchiveFile(copy, false));
        FUZZ_CHECK(second.ActionPoints == first.ActionPoints);
        FUZZ_CHECK(second.ReadPoints == first.ReadPoints);
        FUZZ_CHECK(second.ReferencePoints == first.ReferencePoints);
    } else if (!ok) {
        FUZZ_CHECK(!first.LastError().empty());
    }
    fuzz::Clear();
    return 0;
}
