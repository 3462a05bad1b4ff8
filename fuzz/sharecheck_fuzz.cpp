// The service's check of a shared text: never crashes; strict JSON is one
// value that cJSON reads whole; a text it accepts, sent back inside a share
// list as a JSON string, grows at most twice (no control bytes to swell into
// \u escapes), and the clients' preview reads it too.

#include <cjson/cJSON.h>

#include <cstdint>
#include <string>

#include "config/strategymanager.h"
#include "fuzzutil.h"
#include "sharetext.h"

using namespace vardane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const bool strict = service::IsStrictJson(text);
    std::string reason;
    const bool accepted = service::CheckShareText(text, 64 * 1024, reason);
    FUZZ_CHECK(accepted == reason.empty());
    if (strict) {
        const char* end = nullptr;
        cJSON* root = cJSON_ParseWithLengthOpts(text.data(), text.size(), &end, false);
        FUZZ_CHECK(root != nullptr);
        const char* p = end;
        while (p < text.data() + text.size() && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r')) ++p;
        FUZZ_CHECK(p == text.data() + text.size());
        cJSON_Delete(root);
    }
    if (accepted) {
        FUZZ_CHECK(strict);
        cJSON* asString = cJSON_CreateString(text.c_str());
        char* printed = cJSON_PrintUnformatted(asString);
        FUZZ_CHECK(printed != nullptr && std::string(printed).size() <= 2 * text.size() + 2);
        cJSON_free(printed);
        cJSON_Delete(asString);
        SharePreview preview;
        FUZZ_CHECK(PreviewShareText(text, preview));
    }
    return 0;
}
