#pragma once
#include "config/jsonstore.h"
#include "config/strategy.h"

namespace vardane {

// Strategies, persisted in strategys.json without embedded rules.
// SetAll keeps every record.
class CStrategyManager : public CJsonStore<CStrategy> {
public:
    explicit CStrategyManager(std::string path) : CJsonStore(std::move(path), true) {}
};

// Imports a shared strategy text: its embedded rules go into `stores`, the
// strategy into `strategies`, and each changed store is saved once. A text
// that is not a JSON object with a "Name" changes nothing and returns false
// with `error` set; so does a failed save, with every failing file named.
bool ImportShareText(const std::string& text, const RuleStores& stores,
                     CStrategyManager& strategies, std::string* error = nullptr);

// What a shared strategy text holds, read without touching any store.
struct SharePreview {
    std::string strategy;
    size_t steps = 0;
    std::vector<std::string> rules;   // the road rules it embeds, in step order, each once
    std::vector<std::string> stakes;  // the stake rules it embeds, likewise
};

// Reads `text` as ImportShareText would; false with `error` set for a text
// ImportShareText refuses.
bool PreviewShareText(const std::string& text, SharePreview& out, std::string* error = nullptr);

// The records that importing `text` would replace with other content, each
// named "strategy NAME", "road rule NAME" or "stake rule NAME"; records of the
// same name and content are not listed. Empty for a text that cannot be read.
std::vector<std::string> ShareConflicts(const std::string& text, const RuleStores& stores,
                                        const CStrategyManager& strategies);

}  // namespace vardane
