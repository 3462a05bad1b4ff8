#pragma once
// What the service's replies carry: the login in force, the live tables and
// the shared strategies. The pages read it; the command replies write it.
//
// Threading: GUI thread only (the thread that drives the command manager), no
// lock. A message box opened by one completion lets other completions run, so
// the cache can change while a message is on screen.

#include <cjson/cJSON.h>

#include <cstdint>
#include <map>
#include <string>

namespace vardane {

// One live table.
struct tagTarn_Table_Info {
    uint32_t tableid = 0;
    std::string tablename;  // display name, valid UTF-8
    std::string url;        // the table's road address, as received
    bool operator==(const tagTarn_Table_Info&) const = default;
};

// One shared strategy.
struct tagTarn_Share_Info {
    uint32_t shareid = 0;
    std::string username;  // the publisher, UTF-8 as received
    std::string describe;  // the publisher's description
    std::string strategy;  // the shared strategy text (JSON)
    bool operator==(const tagTarn_Share_Info&) const = default;
};

class CServiceDataCache {
public:
    // Clears the login (flag, id, key) and leaves both maps alone.
    void Reset();

    // Replace the whole map from a reply's array: elements lacking a member
    // (or carrying one of another type) are skipped, a later element with the
    // same id replaces an earlier one. A null or non-array argument empties it.
    void SetTables(const cJSON* array);
    void SetShares(const cJSON* array);

    int m_bLogin = 0;
    uint32_t m_uid = 0;
    std::string m_strAuthKey;
    std::map<uint32_t, tagTarn_Table_Info> m_mapTable;
    std::map<uint32_t, tagTarn_Share_Info> m_mapShare;
};

}  // namespace vardane
