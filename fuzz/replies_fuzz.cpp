// Service replies: any body is parsed and read into the data cache the way
// the commands read it, without a crash; what the cache keeps is valid text.

#include <cstdint>

#include "fuzzutil.h"
#include "service/servicedatacache.h"
#include "util/jsonutil.h"
#include "util/textconv.h"

using namespace vardane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string body(reinterpret_cast<const char*>(data), size);
    CJsonPtr root = ParseJson(body);
    const cJSON* datas = cJSON_GetObjectItemCaseSensitive(root.get(), "datas");
    (void)JsonInt(root.get(), "errcode");
    (void)JsonUInt(datas, "uid");
    (void)JsonString(datas, "authkey");
    CServiceDataCache cache;
    cache.SetTables(cJSON_GetObjectItemCaseSensitive(datas, "table_info"));
    cache.SetShares(cJSON_GetObjectItemCaseSensitive(datas, "shares"));
    cache.SetTables(root.get());
    cache.SetShares(root.get());
    for (const auto& [id, table] : cache.m_mapTable) {
        FUZZ_CHECK(table.tableid == id);
        FUZZ_CHECK(SanitizeUtf8(table.tablename) == table.tablename);
    }
    for (const auto& [id, share] : cache.m_mapShare) FUZZ_CHECK(share.shareid == id);
    (void)SanitizeUtf8(body);
    return 0;
}
