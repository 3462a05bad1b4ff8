#include "datastores.h"

#include <ostream>

namespace vardane::cli {

namespace {
// A load may succeed yet leave an error behind (a foreign Tests.dat that the
// next save would move aside): both count as not loaded here.
bool Report(bool loaded, const std::string& error, Io& io) {
    if (loaded && error.empty()) return true;
    io.err << "vardane-cli: " << error << "\n";
    return false;
}
}  // namespace

bool DataStores::LockForWriting(Io& io) {
    lock.emplace(folder.empty() ? std::string(".") : folder);
    if (lock->locked()) return true;
    io.err << "vardane-cli: " << lock->error() << "\n";
    return false;
}

bool DataStores::Load(Io& io, bool withTests) {
    bool ok = Report(moneys.Load(), moneys.LastError(), io);
    ok = Report(rules.Load(), rules.LastError(), io) && ok;
    ok = Report(strategies.Load(), strategies.LastError(), io) && ok;
    if (withTests) ok = Report(tests.Load(), tests.LastError(), io) && ok;
    return ok;
}

}  // namespace vardane::cli
