/*
 * Keeps the login fields and two maps keyed by id, which are filled from the arrays of parsed JSON
 * replies. SetTables and SetShares run the same way: empty the map, walk the array's linked
 * elements, check the member types, then copy the values into a record, so nothing stored points
 * into the cJSON tree.
 */
#include "service/servicedatacache.h"

#include "util/jsonutil.h"

namespace vardane {

namespace {
// Gives null for an absent member; the cJSON type tests answer false for null, so callers need no
// separate check.
const cJSON* Member(const cJSON* object, const char* name) {
    return cJSON_GetObjectItemCaseSensitive(object, name);
}
bool IsText(const cJSON* item) {
    return cJSON_IsString(item) && item->valuestring != nullptr;
}
}  // namespace

void CServiceDataCache::Reset() {
    m_bLogin = 0;
    m_uid = 0;
    m_strAuthKey.clear();
}

void CServiceDataCache::SetTables(const cJSON* array) {
    m_mapTable.clear();
    if (!cJSON_IsArray(array)) return;
    for (const cJSON* e = array->child; e != nullptr; e = e->next) {
        const cJSON* id = Member(e, "tableid");
        const cJSON* name = Member(e, "tablename");
        const cJSON* url = Member(e, "url");
        if (!cJSON_IsNumber(id) || !IsText(name) || !IsText(url)) continue;
        tagTarn_Table_Info info;
        info.tableid = JsonToUInt(id);
        info.tablename = SanitizeUtf8(name->valuestring);
        info.url = url->valuestring;
        // std::move is only a cast here, so the key is read before the record is moved from.
        m_mapTable[info.tableid] = std::move(info);
    }
}

void CServiceDataCache::SetShares(const cJSON* array) {
    m_mapShare.clear();
    if (!cJSON_IsArray(array)) return;
    for (const cJSON* e = array->child; e != nullptr; e = e->next) {
        const cJSON* id = Member(e, "shareid");
        const cJSON* user = Member(e, "username");
        const cJSON* describe = Member(e, "describe");
        const cJSON* strategy = Member(e, "strategy");
        if (!cJSON_IsNumber(id) || !IsText(user) || !IsText(describe) || !IsText(strategy))
            continue;
        tagTarn_Share_Info info;
        info.shareid = JsonToUInt(id);
        info.username = user->valuestring;
        info.describe = describe->valuestring;
        info.strategy = strategy->valuestring;
        m_mapShare[info.shareid] = std::move(info);
    }
}

}  // namespace vardane
