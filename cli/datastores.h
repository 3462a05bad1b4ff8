#pragma once
// The stores of one data folder, as the CLI's commands use them: their own
// instances (not the process-wide ones), loaded in the start-up order.

#include <optional>
#include <string>

#include "cli.h"
#include "config/monerymanager.h"
#include "config/rulemanager.h"
#include "config/strategymanager.h"
#include "config/testmanager.h"

namespace vardane::cli {

struct DataStores {
    std::string folder;
    // Declared first so that it is released after the stores are done.
    std::optional<DataFolderLock> lock;
    CMoneryManager moneys;
    CRuleManager rules;
    CStrategyManager strategies;
    CTestManager tests;

    explicit DataStores(const std::string& dir)
        : folder(dir),
          moneys(dir + "monerys.json"),
          rules(dir + "rules.json"),
          strategies(dir + "strategys.json"),
          tests(dir + "Tests.dat") {}

    RuleStores ruleStores() { return RuleStores{rules, moneys}; }

    // Loads monerys.json, rules.json and strategys.json (and Tests.dat when
    // `withTests`); prints each failure to io.err. True when all loaded.
    bool Load(Io& io, bool withTests = false);

    // For a command that loads, changes and saves: holds the data folder's
    // lock until this object dies, so that another writer cannot slip in
    // between the load and the save. Prints why it could not.
    bool LockForWriting(Io& io);
};

}  // namespace vardane::cli
