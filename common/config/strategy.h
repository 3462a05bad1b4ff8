#pragma once
// Strategies: ordered steps that pair a road rule with a stake rule and jump
// between steps at a profit or a loss.

#include <cjson/cJSON.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vardane {

class CRuleManager;
class CMoneryManager;

// The rule stores a strategy resolves its names against when it embeds or
// imports rules. Both must outlive the call that uses them.
struct RuleStores {
    CRuleManager& rules;
    CMoneryManager& moneys;
};

class CStrategyDirectory {
public:
    uint32_t Idx = 0;
    std::string Rule;    // road-rule name
    std::string Monery;  // stake-rule name
    uint32_t Win = 0;
    uint32_t WinJumpIdx = 0;
    uint32_t Faild = 0;
    uint32_t FaildJumpIdx = 0;

    void Reset() { *this = CStrategyDirectory(); }
    // With `withData`, writing embeds "RuleData" and "MoneryData" looked up in
    // `stores`; reading adds or replaces the embedded rules in `stores`
    // without saving them (the importer saves each store once).
    void SerializeJson(cJSON* item, bool storing, bool withData = false,
                       const RuleStores* stores = nullptr);
    bool operator==(const CStrategyDirectory&) const = default;
};

class CStrategy {
public:
    std::string Name;
    std::vector<CStrategyDirectory> Directorys;  // the first step starts a session

    void Reset() { *this = CStrategy(); }
    void SerializeJson(cJSON* item, bool storing, bool withData = false,
                       const RuleStores* stores = nullptr);
    // The shared form: this strategy with its rules embedded, formatted JSON.
    std::string ToShareText(const RuleStores& stores);
    bool operator==(const CStrategy&) const = default;
};

}  // namespace vardane
