/*
 * Builds immutable rule books and looks records up in them by name. BookOfStores copies the
 * records out of the three stores and passes them to MakeRuleBook, which moves them into one
 * shared book.
 */
#include "config/rulebook.h"

#include "config/monerymanager.h"
#include "config/rulemanager.h"
#include "config/strategymanager.h"
#include "util/textconv.h"

namespace vardane {

namespace {
// Returns a pointer into the list itself, so a found record is valid only as long as the book that
// holds it.
template <typename Record>
const Record* FindNamed(const std::vector<Record>& list, std::string_view name) {
    for (const Record& r : list)
        if (EqualsNoCase(r.Name, name)) return &r;
    return nullptr;
}
}  // namespace

const CRule* CRuleBook::FindRule(std::string_view name) const {
    return FindNamed(m_rules, name);
}

const CMonery* CRuleBook::FindMonery(std::string_view name) const {
    return FindNamed(m_moneys, name);
}

const CStrategy* CRuleBook::FindStrategy(std::string_view name) const {
    return FindNamed(m_strategies, name);
}

RuleBookPtr MakeRuleBook(std::vector<CRule> rules, std::vector<CMonery> moneys,
                         std::vector<CStrategy> strategies) {
    return std::make_shared<const CRuleBook>(std::move(rules), std::move(moneys),
                                             std::move(strategies));
}

RuleBookPtr BookOfStores(const CRuleManager& rules, const CMoneryManager& moneys,
                         const CStrategyManager& strategies) {
    // Local copies, so they can be moved into the book without changing the stores.
    std::vector<CRule> r;
    std::vector<CMonery> m;
    std::vector<CStrategy> s;
    rules.GetAll(r);
    moneys.GetAll(m);
    strategies.GetAll(s);
    return MakeRuleBook(std::move(r), std::move(m), std::move(s));
}

}  // namespace vardane
