#include "config/strategy.h"

#include "config/monerymanager.h"
#include "config/rulemanager.h"
#include "config/strategymanager.h"
#include "util/jsonutil.h"
#include "util/paths.h"

namespace vardane {

void CStrategyDirectory::SerializeJson(cJSON* item, bool storing, bool withData,
                                       const RuleStores* stores) {
    if (storing) {
        cJSON_AddNumberToObject(item, "Idx", Idx);
        cJSON_AddStringToObject(item, "Rule", Rule.c_str());
        cJSON_AddStringToObject(item, "Monery", Monery.c_str());
        cJSON_AddNumberToObject(item, "Win", Win);
        cJSON_AddNumberToObject(item, "WinJumpIdx", WinJumpIdx);
        cJSON_AddNumberToObject(item, "Faild", Faild);
        cJSON_AddNumberToObject(item, "FaildJumpIdx", FaildJumpIdx);
        if (withData && stores != nullptr) {
            CRule rule;
            stores->rules.FindByName(Rule, rule);
            cJSON* ruleData = cJSON_AddObjectToObject(item, "RuleData");
            rule.SerializeJson(ruleData, true);
            CMonery monery;
            stores->moneys.FindByName(Monery, monery);
            cJSON* moneryData = cJSON_AddObjectToObject(item, "MoneryData");
            monery.SerializeJson(moneryData, true);
        }
        return;
    }
    // The members are read in order; the first missing one ends the read.
    auto has = [&](const char* name) {
        return cJSON_GetObjectItemCaseSensitive(item, name) != nullptr;
    };
    if (!has("Idx")) return;
    Idx = JsonUInt(item, "Idx");
    if (!has("Rule")) return;
    Rule = JsonString(item, "Rule");
    if (!has("Monery")) return;
    Monery = JsonString(item, "Monery");
    if (!has("Win")) return;
    Win = JsonUInt(item, "Win");
    if (!has("WinJumpIdx")) return;
    WinJumpIdx = JsonUInt(item, "WinJumpIdx");
    if (!has("Faild")) return;
    Faild = JsonUInt(item, "Faild");
    if (!has("FaildJumpIdx")) return;
    FaildJumpIdx = JsonUInt(item, "FaildJumpIdx");
    if (!withData || stores == nullptr) return;
    const cJSON* ruleData = cJSON_GetObjectItemCaseSensitive(item, "RuleData");
    if (ruleData == nullptr) return;
    CRule rule;
    rule.SerializeJson(const_cast<cJSON*>(ruleData), false);
    stores->rules.Put(rule);
    if (const cJSON* moneryData = cJSON_GetObjectItemCaseSensitive(item, "MoneryData")) {
        CMonery monery;
        monery.SerializeJson(const_cast<cJSON*>(moneryData), false);
        stores->moneys.Put(monery);
    }
}

void CStrategy::SerializeJson(cJSON* item, bool storing, bool withData, const RuleStores* stores) {
    if (storing) {
        cJSON_AddStringToObject(item, "Name", Name.c_str());
        cJSON* steps = cJSON_AddArrayToObject(item, "Directorys");
        for (auto& step : Directorys) {
            cJSON* obj = cJSON_CreateObject();
            step.SerializeJson(obj, true, withData, stores);
            cJSON_AddItemToArray(steps, obj);
        }
        return;
    }
    if (cJSON_GetObjectItemCaseSensitive(item, "Name") == nullptr) return;
    Name = JsonString(item, "Name");
    const cJSON* steps = cJSON_GetObjectItemCaseSensitive(item, "Directorys");
    if (!cJSON_IsArray(steps)) return;
    for (cJSON* e = steps->child; e != nullptr; e = e->next) {
        if (cJSON_IsNull(e)) continue;
        CStrategyDirectory step;
        step.SerializeJson(e, false, withData, stores);
        Directorys.push_back(step);
    }
}

std::string CStrategy::ToShareText(const RuleStores& stores) {
    CJsonPtr obj(cJSON_CreateObject());
    SerializeJson(obj.get(), true, true, &stores);
    return PrintJson(obj.get());
}

bool PreviewShareText(const std::string& text, SharePreview& out, std::string* error) {
    std::string what;
    CJsonPtr root = ParseJson(text, nullptr, &what);
    const cJSON* name = root ? cJSON_GetObjectItemCaseSensitive(root.get(), "Name") : nullptr;
    if (!root || !cJSON_IsObject(root.get()) || !cJSON_IsString(name)) {
        if (error)
            *error = !root ? "the shared text is damaged: " + what
                           : "the shared text is not a strategy (a JSON object with a \"Name\")";
        return false;
    }
    // Read exactly as the import reads it, into stores that are never saved.
    CRuleManager rules("");
    CMoneryManager moneys("");
    const RuleStores scratch{rules, moneys};
    CStrategy strategy;
    strategy.SerializeJson(root.get(), false, true, &scratch);
    out = SharePreview{};
    out.strategy = strategy.Name;
    out.steps = strategy.Directorys.size();
    std::vector<CRule> embeddedRules;
    rules.GetAll(embeddedRules);
    for (const CRule& r : embeddedRules)
        if (!r.Name.empty()) out.rules.push_back(r.Name);
    std::vector<CMonery> embeddedStakes;
    moneys.GetAll(embeddedStakes);
    for (const CMonery& m : embeddedStakes)
        if (!m.Name.empty()) out.stakes.push_back(m.Name);
    return true;
}

namespace {
// A record as its store writes it, for comparing contents.
template <typename Record>
std::string StoredForm(Record record) {
    CJsonPtr obj(cJSON_CreateObject());
    record.SerializeJson(obj.get(), true);
    return PrintJson(obj.get());
}
}  // namespace

std::vector<std::string> ShareConflicts(const std::string& text, const RuleStores& stores,
                                        const CStrategyManager& strategies) {
    std::vector<std::string> out;
    CJsonPtr root = ParseJson(text);
    if (!root || !cJSON_IsObject(root.get())) return out;
    CRuleManager rules("");
    CMoneryManager moneys("");
    const RuleStores scratch{rules, moneys};
    CStrategy incoming;
    incoming.SerializeJson(root.get(), false, true, &scratch);
    auto strategyForm = [](CStrategy s) {
        CJsonPtr obj(cJSON_CreateObject());
        s.SerializeJson(obj.get(), true, false, nullptr);
        return PrintJson(obj.get());
    };
    if (CStrategy existing; strategies.FindByName(incoming.Name, existing) &&
                            strategyForm(existing) != strategyForm(incoming))
        out.push_back("strategy " + incoming.Name);
    std::vector<CRule> embeddedRules;
    rules.GetAll(embeddedRules);
    for (const CRule& r : embeddedRules)
        if (CRule existing; stores.rules.FindByName(r.Name, existing) &&
                            StoredForm(existing) != StoredForm(r))
            out.push_back("road rule " + r.Name);
    std::vector<CMonery> embeddedStakes;
    moneys.GetAll(embeddedStakes);
    for (const CMonery& m : embeddedStakes)
        if (CMonery existing; stores.moneys.FindByName(m.Name, existing) &&
                              StoredForm(existing) != StoredForm(m))
            out.push_back("stake rule " + m.Name);
    return out;
}

bool ImportShareText(const std::string& text, const RuleStores& stores,
                     CStrategyManager& strategies, std::string* error) {
    std::string what;
    CJsonPtr root = ParseJson(text, nullptr, &what);
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    if (!root) return fail("the shared text is damaged: " + what);
    if (!cJSON_IsObject(root.get()) ||
        !cJSON_IsString(cJSON_GetObjectItemCaseSensitive(root.get(), "Name")))
        return fail("the shared text is not a strategy (a JSON object with a \"Name\")");
    CStrategy strategy;
    strategy.SerializeJson(root.get(), false, true, &stores);
    // One save per store however many steps embed rules.
    bool saved = true;
    std::string failures;
    auto save = [&](auto& store) {
        if (store.Save()) return;
        saved = false;
        failures += (failures.empty() ? "" : "; ") + store.LastError();
    };
    if (stores.rules.Unsaved()) save(stores.rules);
    if (stores.moneys.Unsaved()) save(stores.moneys);
    strategies.Put(strategy);
    save(strategies);
    return saved || fail(failures);
}

}  // namespace vardane
