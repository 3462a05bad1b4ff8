#pragma once
// Stake rules: stake progressions, optionally layered.

#include <cjson/cJSON.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vardane {

class CMoneryDirectory {
public:
    uint32_t Idx = 0;          // jump target identifier
    uint32_t Monery = 0;       // stake
    uint32_t SuccessJump = 0;  // Idx after a win
    uint32_t FaildJump = 0;    // Idx after a loss
    uint32_t SuccessNum = 0;   // layered: wins needed before the win jump
    uint32_t FaildNum = 0;     // layered: losses needed before the loss jump
    uint32_t WinsInLayer = 0;    // runtime, never stored
    uint32_t LossesInLayer = 0;  // runtime, never stored

    void Reset() { *this = CMoneryDirectory(); }
    void SerializeJson(cJSON* item, bool storing);
    // "2=20=1=3", layered "2=20=1=3=2(1)=1(0)".
    std::string ToText(bool layered) const;
    bool operator==(const CMoneryDirectory&) const = default;
};

class CMonery {
public:
    std::string Name;
    std::string Notes;
    int32_t Layer = 0;
    std::vector<CMoneryDirectory> Directorys;  // the first line is the starting stake

    void Reset() { *this = CMonery(); }
    void SerializeJson(cJSON* item, bool storing);
    bool operator==(const CMonery&) const = default;
};

}  // namespace vardane
