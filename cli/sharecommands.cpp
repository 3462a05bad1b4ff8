// share-export and share-import: the shared strategy text from the shell.

#include <iostream>
#include <iterator>
#include <sstream>

#include <optional>

#include "cli.h"
#include "util/fileutil.h"

namespace vardane::cli {

// Moves strategies between a workspace and share text. Export loads the stores, finds one strategy
// by name and prints its text; import reads the text, locks the data folder, loads the stores and
// only then changes them. RefuseReplacing sits between those last two steps: unless --replace was
// given, it compares the text with the loaded stores and, on a conflict, names the records on
// io.err and returns true, so the import is never started. It needs loaded stores, because
// conflicts are judged against their records.
bool RefuseReplacing(const std::string& text, CWorkspace& ws, Io& io) {
    const std::vector<std::string> conflicts = ShareConflicts(text, ws.Stores(), ws.Strategies());
    if (conflicts.empty()) return false;
    std::string names;
    for (const std::string& c : conflicts) names += (names.empty() ? "" : ", ") + c;
    io.err << "vardane-cli: the import would replace records of the same name with other "
              "content: "
           << names << " (give --replace to replace them)\n";
    return true;
}

int RunShareExport(Args& args, Io& io) {
    const Command& self = CommandNamed("share-export");
    int code = kOk;
    auto dir = CommonOptions(self, args, io, code);
    if (!dir) return code;
    auto name = args.Take("--strategy");
    // NoMore comes after the last Take, so whatever is still left is an argument the command does
    // not know.
    if (!args.NoMore()) return UsageError(self, args.error(), io);
    if (!name) return UsageError(self, "--strategy is required", io);

    CWorkspace ws(CommandWorkspace(*dir));
    if (!LoadStores(ws, io)) return kFailed;
    CStrategy strategy;
    if (!ws.Strategies().FindByName(*name, strategy)) {
        io.err << "vardane-cli: no strategy named '" << *name << "' in " << ws.Strategies().Path()
               << "\n";
        return kFailed;
    }
    io.out << strategy.ToShareText(ws.Stores()) << "\n";
    return kOk;
}

int RunShareImport(Args& args, Io& io) {
    const Command& self = CommandNamed("share-import");
    int code = kOk;
    auto dir = CommonOptions(self, args, io, code);
    if (!dir) return code;
    const bool replace = args.TakeFlag("--replace");
    std::vector<std::string> rest;
    if (!args.Rest(rest)) return UsageError(self, args.error(), io);
    if (rest.size() != 1) return UsageError(self, "give one FILE, or - for standard input", io);

    std::string text;
    // The text is read in full before the folder is locked, so a slow standard input does not hold
    // the lock.
    if (rest[0] == "-") {
        text.assign(std::istreambuf_iterator<char>(io.in), std::istreambuf_iterator<char>());
    } else if (ReadWholeFile(rest[0], text) != ReadStatus::Ok) {
        io.err << "vardane-cli: cannot read " << rest[0] << "\n";
        return kFailed;
    }
    std::optional<DataFolderLock> lock;  // released after the stores are done
    CWorkspace ws(CommandWorkspace(*dir));
    // A store that failed to load is not rewritten over the user's file.
    if (!LockDataFolder(*dir, lock, io) || !LoadStores(ws, io)) return kFailed;
    // The lock is already held here, so the check and the import below work on the same loaded
    // records under one lock.
    if (!replace && RefuseReplacing(text, ws, io)) return kFailed;
    std::string error;
    if (!ImportShareText(text, ws.Stores(), ws.Strategies(), &error)) {
        io.err << "vardane-cli: " << error << "\n";
        return kFailed;
    }
    // A true result from the import does not end the matter: each of the three stores also keeps
    // its own last error, and the first one that is not empty turns the command into a failure.
    for (const std::string* e :
         {&ws.Moneys().LastError(), &ws.Rules().LastError(), &ws.Strategies().LastError()}) {
        if (!e->empty()) {
            io.err << "vardane-cli: " << *e << "\n";
            return kFailed;
        }
    }
    io.out << "imported\n";
    return kOk;
}

}  // namespace vardane::cli
