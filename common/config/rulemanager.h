#pragma once
#include "config/jsonstore.h"
#include "config/rule.h"

namespace vardane {

// Road rules, persisted in rules.json. SetAll drops rules with an empty name.
class CRuleManager : public CJsonStore<CRule> {
public:
    explicit CRuleManager(std::string path) : CJsonStore(std::move(path), false) {}
};


}  // namespace vardane
