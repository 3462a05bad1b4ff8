#pragma once
// CRuleBook: road rules, stake rules and strategies, looked up by name, that
// never change. An engine reads its rules from one: the application and the
// CLI take a book of the stores' records as they stand (BookOfStores); a
// simulation, a benchmark or a test writes one in memory.
//
// Lookups follow the stores: names compare whole, ignoring the case of ASCII
// letters, and the first match in list order wins.
//
// Threading: a book is immutable once built, so any number of engines on any
// threads share one without locking. Held through RuleBookPtr: an engine
// keeps the book of its session alive while the stores move on.

#include <memory>
#include <string_view>
#include <vector>

#include "config/monery.h"
#include "config/rule.h"
#include "config/strategy.h"

namespace vardane {

class CRuleBook {
public:
    CRuleBook() = default;
    CRuleBook(std::vector<CRule> rules, std::vector<CMonery> moneys,
              std::vector<CStrategy> strategies)
        : m_rules(std::move(rules)),
          m_moneys(std::move(moneys)),
          m_strategies(std::move(strategies)) {}

    // The first record named `name`; null when none is.
    const CRule* FindRule(std::string_view name) const;
    const CMonery* FindMonery(std::string_view name) const;
    const CStrategy* FindStrategy(std::string_view name) const;

    const std::vector<CRule>& Rules() const { return m_rules; }
    const std::vector<CMonery>& Moneys() const { return m_moneys; }
    const std::vector<CStrategy>& Strategies() const { return m_strategies; }

private:
    std::vector<CRule> m_rules;
    std::vector<CMonery> m_moneys;
    std::vector<CStrategy> m_strategies;
};

using RuleBookPtr = std::shared_ptr<const CRuleBook>;

// A book of `rules`, `moneys` and `strategies`, in memory.
RuleBookPtr MakeRuleBook(std::vector<CRule> rules, std::vector<CMonery> moneys,
                         std::vector<CStrategy> strategies);

class CRuleManager;
class CMoneryManager;
class CStrategyManager;

// The stores' records as they stand now.
RuleBookPtr BookOfStores(const CRuleManager& rules, const CMoneryManager& moneys,
                         const CStrategyManager& strategies);

}  // namespace vardane
