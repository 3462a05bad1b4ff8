#pragma once
// Road rules: result codes, the road, and the rule records.

#include <cjson/cJSON.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace vardane {

// One result or bet. 0 none, 1 banker 庄, 2 player 闲, 3 tie 和, 4 pause 停.
enum ResultCode : int32_t { None = 0, Banker = 1, Player = 2, Tie = 3, Pause = 4 };

// "庄", "闲", "和", "停" for codes 1 to 4, empty for any other value.
const char* CodeToText(int32_t code);
// 1 to 4 for the four texts above (whole-text match), 0 for anything else.
int32_t TextToCode(std::string_view text);

struct CRoadInfo {
    int32_t Result = 0;
    int32_t Bet = 0;
    int32_t Amount = 0;
    bool operator==(const CRoadInfo&) const = default;
};
// Oldest result first.
using Road = std::vector<CRoadInfo>;

constexpr int kMaxCodes = 10;

// One line of a road rule: a pattern of results and the bets that follow it.
class CRuleDirectory {
public:
    int32_t Pos = 0;                       // runtime position in eBuys; never stored
    std::array<int32_t, kMaxCodes> eKeys{};  // pattern, oldest first, ends at the first 0
    std::array<int32_t, kMaxCodes> eBuys{};  // bets, ends at the first 0; 4 = no bet

    void Reset() { *this = CRuleDirectory(); }
    // Writes "eKeys" and "eBuys" (10 numbers each) or reads them back; longer
    // arrays are cut at 10, entries of another type read as 0.
    void SerializeJson(cJSON* item, bool storing);
    // "庄庄闲=闲停": keys up to the first 0, "=", bets up to the first 0.
    std::string ToText() const;
    bool operator==(const CRuleDirectory&) const = default;
};

class CRule {
public:
    int32_t IgnoreHe = 1;  // ties not counted
    int32_t BackUp = 0;    // 0 no recovery, 1 on a hit, 2 on a miss
    std::string Name;
    std::string Notes;
    std::vector<CRuleDirectory> Directorys;

    void Reset() { *this = CRule(); }
    void SerializeJson(cJSON* item, bool storing);
    bool operator==(const CRule&) const = default;
};

}  // namespace vardane
