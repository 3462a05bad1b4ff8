/*
 * Writes strategies to JSON and reads them back, and builds sharing on top of that. Writing looks
 * up the rules each step names and embeds them; reading gathers embedded rules from the steps into
 * batches and puts them into the stores in one go at the end. The preview and the conflict check
 * run the same read against temporary stores, so the user's records stay as they are. Only the
 * import reads into the caller's stores, and it must check the text before that read and save
 * after it.
 */
#include "config/strategy.h"

#include <optional>
#include <type_traits>

#include "config/monerymanager.h"
#include "config/rulemanager.h"
#include "config/strategymanager.h"
#include "util/jsonutil.h"
#include "util/paths.h"

namespace vardane {

namespace {

// The embedded rules of one strategy read, put into their stores together.
struct EmbeddedRules {
    // Filled by ReadStep in step order and handed over by PutEmbedded, so no store changes while
    // the steps are still being read.
    CRecordBatch<CRule> rules;
    CRecordBatch<CMonery> moneys;
};

// Writes `step`; with `findRule`/`findMonery` (names to records, a reset
// record for an unknown name) it embeds the rules it names.
template <typename FindRule, typename FindMonery>
void WriteStep(const CStrategyDirectory& step, cJSON* item, bool withData, FindRule findRule,
               FindMonery findMonery) {
    cJSON_AddNumberToObject(item, "Idx", step.Idx);
    cJSON_AddStringToObject(item, "Rule", step.Rule.c_str());
    cJSON_AddStringToObject(item, "Monery", step.Monery.c_str());
    cJSON_AddNumberToObject(item, "Win", step.Win);
    cJSON_AddNumberToObject(item, "WinJumpIdx", step.WinJumpIdx);
    cJSON_AddNumberToObject(item, "Faild", step.Faild);
    cJSON_AddNumberToObject(item, "FaildJumpIdx", step.FaildJumpIdx);
    // The finders are called only below this line. Callers that do not embed rely on it, because
    // their lambdas would otherwise dereference a null `stores` or an empty optional.
    if (!withData) return;
    CRule rule = findRule(step.Rule);
    rule.SerializeJson(cJSON_AddObjectToObject(item, "RuleData"), true);
    CMonery monery = findMonery(step.Monery);
    monery.SerializeJson(cJSON_AddObjectToObject(item, "MoneryData"), true);
}

// Reads the step's members in order; the first missing one ends the read.
// With `embedded`, a step read whole adds its embedded rules to it.
void ReadStep(CStrategyDirectory& step, cJSON* item, EmbeddedRules* embedded) {
    // Tests presence, not type: a member that is JSON null counts as present.
    auto has = [&](const char* name) {
        return cJSON_GetObjectItemCaseSensitive(item, name) != nullptr;
    };
    // Each check guards the read after it, so members behind a gap are ignored even when they
    // exist. For {"Idx":1,"Rule":"A","Win":5} the missing "Monery" ends the read: Idx and Rule are
    // set and Win keeps its earlier value.
    if (!has("Idx")) return;
    step.Idx = JsonUInt(item, "Idx");
    if (!has("Rule")) return;
    step.Rule = JsonString(item, "Rule");
    if (!has("Monery")) return;
    step.Monery = JsonString(item, "Monery");
    if (!has("Win")) return;
    step.Win = JsonUInt(item, "Win");
    if (!has("WinJumpIdx")) return;
    step.WinJumpIdx = JsonUInt(item, "WinJumpIdx");
    if (!has("Faild")) return;
    step.Faild = JsonUInt(item, "Faild");
    if (!has("FaildJumpIdx")) return;
    step.FaildJumpIdx = JsonUInt(item, "FaildJumpIdx");
    if (embedded == nullptr) return;
    const cJSON* ruleData = cJSON_GetObjectItemCaseSensitive(item, "RuleData");
    // A step without "RuleData" adds no stake rule either, whereas one with only "RuleData" still
    // adds its road rule.
    if (ruleData == nullptr) return;
    CRule rule;
    rule.SerializeJson(const_cast<cJSON*>(ruleData), false);
    embedded->rules.Add(std::move(rule));
    if (const cJSON* moneryData = cJSON_GetObjectItemCaseSensitive(item, "MoneryData")) {
        CMonery monery;
        monery.SerializeJson(const_cast<cJSON*>(moneryData), false);
        embedded->moneys.Add(std::move(monery));
    }
}

void PutEmbedded(EmbeddedRules& embedded, const RuleStores& stores) {
    stores.rules.PutAll(embedded.rules);
    stores.moneys.PutAll(embedded.moneys);
}

}  // namespace

void CStrategyDirectory::SerializeJson(cJSON* item, bool storing, bool withData,
                                       const RuleStores* stores) {
    // Embedding needs both the flag and the stores; with one of them missing, embedded data is
    // neither written nor read.
    const bool embed = withData && stores != nullptr;
    if (storing) {
        WriteStep(
            *this, item, embed,
            [&](const std::string& name) {
                CRule rule;
                stores->rules.FindByName(name, rule);
                return rule;
            },
            [&](const std::string& name) {
                CMonery monery;
                stores->moneys.FindByName(name, monery);
                return monery;
            });
        return;
    }
    EmbeddedRules embedded;
    ReadStep(*this, item, embed ? &embedded : nullptr);
    // A step cut short by a missing member leaves both batches empty, so there is nothing to put.
    if (embed) PutEmbedded(embedded, *stores);
}

void CStrategy::SerializeJson(cJSON* item, bool storing, bool withData, const RuleStores* stores) {
    const bool embed = withData && stores != nullptr;
    if (storing) {
        cJSON_AddStringToObject(item, "Name", Name.c_str());
        cJSON* steps = cJSON_AddArrayToObject(item, "Directorys");
        // Looked up by name once per step: indexed, so that a strategy of
        // many steps over stores of many rules is written in linear time.
        std::optional<CNameIndex<CRule>> rules;
        // Built only when embedding, so an ordinary write does not index the rule stores.
        std::optional<CNameIndex<CMonery>> moneys;
        if (embed) {
            rules.emplace(stores->rules.Index());
            moneys.emplace(stores->moneys.Index());
        }
        for (const auto& step : Directorys) {
            cJSON* obj = cJSON_CreateObject();
            WriteStep(
                step, obj, embed,
                [&](const std::string& name) {
                    const CRule* r = rules->Find(name);
                    return r ? *r : CRule();
                },
                [&](const std::string& name) {
                    const CMonery* m = moneys->Find(name);
                    return m ? *m : CMonery();
                });
            // The array takes ownership of the object here, so it is released together with the
            // root.
            cJSON_AddItemToArray(steps, obj);
        }
        return;
    }
    // Without a "Name" the strategy is left exactly as it was, and no embedded rule is read.
    if (cJSON_GetObjectItemCaseSensitive(item, "Name") == nullptr) return;
    Name = JsonString(item, "Name");
    const cJSON* steps = cJSON_GetObjectItemCaseSensitive(item, "Directorys");
    // The name just read is kept even when "Directorys" is missing or not an array; the strategy
    // then gains no steps.
    if (!cJSON_IsArray(steps)) return;
    // Every step's embedded rules go into the stores together, as one Put
    // each in step order would leave them, in one pass over each store.
    EmbeddedRules embedded;
    // Steps are appended and Directorys is not cleared first, so pass a fresh strategy to read
    // into, as the callers below do.
    for (cJSON* e = steps->child; e != nullptr; e = e->next) {
        // Only null elements are skipped. The array [null, {}] gives one step, and that step holds
        // default values because ReadStep stops at its first check.
        if (cJSON_IsNull(e)) continue;
        CStrategyDirectory step;
        ReadStep(step, e, embed ? &embedded : nullptr);
        Directorys.push_back(step);
    }
    if (embed) PutEmbedded(embedded, *stores);
}

std::string CStrategy::ToShareText(const RuleStores& stores) {
    CJsonPtr obj(cJSON_CreateObject());
    // A rule that two steps name is embedded twice, once per step, so each step can be read on its
    // own.
    SerializeJson(obj.get(), true, true, &stores);
    return PrintJson(obj.get());
}

bool PreviewShareText(const std::string& text, SharePreview& out, std::string* error) {
    std::string what;
    CJsonPtr root = ParseJson(text, nullptr, &what);
    // Stays null when parsing failed, which lets the test below run without touching a null root.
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
    // Cleared only once the text is accepted, so a refused text leaves the caller's `out`
    // untouched.
    out = SharePreview{};
    out.strategy = strategy.Name;
    out.steps = strategy.Directorys.size();
    // The lists come from the embedded records, not from the names in the steps, so a rule that is
    // named but not embedded does not appear.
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
    // Comparing the written text means that just the fields SerializeJson writes decide whether
    // two records differ.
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
    // After this read the incoming records sit in the scratch stores while `stores` still holds
    // the user's own, so the two sides can be compared.
    incoming.SerializeJson(root.get(), false, true, &scratch);
    // Written without embedded data, so a changed rule is not reported as a changed strategy too.
    // If the steps match and only road rule "A" differs, the result is just "road rule A".
    auto strategyForm = [](CStrategy s) {
        CJsonPtr obj(cJSON_CreateObject());
        s.SerializeJson(obj.get(), true, false, nullptr);
        return PrintJson(obj.get());
    };
    if (CStrategy existing; strategies.FindByName(incoming.Name, existing) &&
                            strategyForm(existing) != strategyForm(incoming))
        out.push_back("strategy " + incoming.Name);
    // The user's records indexed once: a share of many rules against stores
    // of many rules is compared in linear time.
    auto differing = [&out](const auto& embedded, const auto& stored, const char* kind) {
        const auto index = stored.Index();
        // Takes the record type from what the index finds, so one lambda serves both CRule and
        // CMonery stores.
        std::vector<std::remove_cvref_t<decltype(*index.Find(""))>> records;
        embedded.GetAll(records);
        // An incoming record whose name the user does not have is no conflict, since importing it
        // replaces nothing.
        for (const auto& r : records)
            if (const auto* existing = index.Find(r.Name);
                existing && StoredForm(*existing) != StoredForm(r))
                out.push_back(kind + r.Name);
    };
    differing(rules, stores.rules, "road rule ");
    differing(moneys, stores.moneys, "stake rule ");
    return out;
}

bool ImportShareText(const std::string& text, const RuleStores& stores,
                     CStrategyManager& strategies, std::string* error) {
    std::string what;
    CJsonPtr root = ParseJson(text, nullptr, &what);
    // Its result is false in every case, so callers can return it directly, as the last line of
    // this function also does.
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    if (!root) return fail("the shared text is damaged: " + what);
    if (!cJSON_IsObject(root.get()) ||
        !cJSON_IsString(cJSON_GetObjectItemCaseSensitive(root.get(), "Name")))
        return fail("the shared text is not a strategy (a JSON object with a \"Name\")");
    CStrategy strategy;
    // The embedded rules enter the caller's stores here, in memory. Both checks above must come
    // first, or a refused text could already have changed something.
    strategy.SerializeJson(root.get(), false, true, &stores);
    // One save per store however many steps embed rules.
    bool saved = true;
    std::string failures;
    auto save = [&](auto& store) {
        // A failed save does not stop the later ones; their messages are joined, so two failures
        // read "first; second".
        if (store.Save()) return;
        saved = false;
        failures += (failures.empty() ? "" : "; ") + store.LastError();
    };
    // A rule store with nothing unsaved is skipped, while the strategy store is saved every time
    // because Put has just been called on it.
    if (stores.rules.Unsaved()) save(stores.rules);
    if (stores.moneys.Unsaved()) save(stores.moneys);
    strategies.Put(strategy);
    save(strategies);
    // On a failed save this function takes nothing back: what it put into the stores is not
    // removed.
    return saved || fail(failures);
}

}  // namespace vardane
