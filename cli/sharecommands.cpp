// share-export and share-import: the shared strategy text from the shell.

#include <iostream>
#include <iterator>
#include <sstream>

#include "cli.h"
#include "datastores.h"
#include "util/fileutil.h"

namespace vardane::cli {

int RunShareExport(Args& args, Io& io) {
    const Command& self = CommandNamed("share-export");
    int code = kOk;
    auto dir = CommonOptions(self, args, io, code);
    if (!dir) return code;
    auto name = args.Take("--strategy");
    if (!args.NoMore()) return UsageError(self, args.error(), io);
    if (!name) return UsageError(self, "--strategy is required", io);

    DataStores stores(*dir);
    if (!stores.Load(io)) return kFailed;
    CStrategy strategy;
    if (!stores.strategies.FindByName(*name, strategy)) {
        io.err << "vardane-cli: no strategy named '" << *name << "' in " << stores.strategies.Path()
               << "\n";
        return kFailed;
    }
    io.out << strategy.ToShareText(stores.ruleStores()) << "\n";
    return kOk;
}

int RunShareImport(Args& args, Io& io) {
    const Command& self = CommandNamed("share-import");
    int code = kOk;
    auto dir = CommonOptions(self, args, io, code);
    if (!dir) return code;
    std::vector<std::string> rest;
    if (!args.Rest(rest)) return UsageError(self, args.error(), io);
    if (rest.size() != 1) return UsageError(self, "give one FILE, or - for standard input", io);

    std::string text;
    if (rest[0] == "-") {
        text.assign(std::istreambuf_iterator<char>(io.in), std::istreambuf_iterator<char>());
    } else if (ReadWholeFile(rest[0], text) != ReadStatus::Ok) {
        io.err << "vardane-cli: cannot read " << rest[0] << "\n";
        return kFailed;
    }
    DataStores stores(*dir);
    // A store that failed to load is not rewritten over the user's file.
    if (!stores.LockForWriting(io) || !stores.Load(io)) return kFailed;
    std::string error;
    if (!ImportShareText(text, stores.ruleStores(), stores.strategies, &error)) {
        io.err << "vardane-cli: " << error << "\n";
        return kFailed;
    }
    for (const std::string* e :
         {&stores.moneys.LastError(), &stores.rules.LastError(), &stores.strategies.LastError()}) {
        if (!e->empty()) {
            io.err << "vardane-cli: " << *e << "\n";
            return kFailed;
        }
    }
    io.out << "imported\n";
    return kOk;
}

}  // namespace vardane::cli
