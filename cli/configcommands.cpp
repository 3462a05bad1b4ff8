// normalize, list, roads and points: the configuration files from the shell.

#include <filesystem>
#include <optional>
#include <ostream>

#include "cli.h"
#include "config/msgmgr.h"
#include "util/jsonutil.h"

namespace vardane::cli {

namespace {

// The store's names, one a line, in the store's order.
template <typename Record>
int ListNames(CJsonStore<Record>& store, Io& io) {
    // Names are printed even when the load failed, and a message left in LastError goes to stderr
    // even when it succeeded. The exit code follows Load's result alone.
    const bool loaded = store.Load();
    if (!store.LastError().empty()) io.err << "vardane-cli: " << store.LastError() << "\n";
    std::vector<Record> records;
    store.GetAll(records);
    for (const Record& r : records) io.out << r.Name << "\n";
    return loaded ? kOk : kFailed;
}

}  // namespace

// Works in three steps: see whether a store file exists at all, take the folder lock, then load
// and save back one store at a time. A failure in one store does not stop the others: with a
// damaged rules file the stakes, strategies and tests are still rewritten, and the command returns
// kFailed.
int RunNormalize(Args& args, Io& io) {
    const Command& self = CommandNamed("normalize");
    int code = kOk;
    auto dir = CommonOptions(self, args, io, code);
    if (!dir) return code;
    if (!args.NoMore()) return UsageError(self, args.error(), io);

    std::optional<DataFolderLock> lock;  // released after the stores are done
    CWorkspace ws(CommandWorkspace(*dir));
    // Each file is saved back only when it loaded cleanly, so a damaged file
    // stays exactly as it was for the user to look at; a store without a
    // file is left without one.
    auto exists = [](const std::string& path) {
        // symlink_status does not follow links, so a dangling link counts as existing. A path that
        // cannot be examined, for lack of permission for instance, counts as existing too, because
        // its type is then none and not not_found; the store is tried instead of being skipped in
        // silence.
        std::error_code ec;
        return std::filesystem::symlink_status(path, ec).type() !=
               std::filesystem::file_type::not_found;
    };
    if (!exists(ws.Moneys().Path()) && !exists(ws.Rules().Path()) &&
        !exists(ws.Strategies().Path()) && !exists(ws.Tests().Path())) {
        io.err << "vardane-cli: nothing to normalise: no store file in " << *dir << "\n";
        return kFailed;
    }
    // The lock has to be held before the first Load, or another writer's change made between a
    // load and its save would be overwritten. Taking it after the existence check lets a folder
    // with nothing to do fail without locking.
    if (!LockDataFolder(*dir, lock, io)) return kFailed;
    bool ok = true;
    auto normalize = [&](auto& store) {
        if (!exists(store.Path())) return;
        const bool loaded = store.Load();
        // Load can return true and still leave a message in LastError; either sign keeps Save from
        // running.
        if (!loaded || !store.LastError().empty()) {
            io.err << "vardane-cli: " << store.LastError() << " (left as it was)\n";
            ok = false;
            return;
        }
        if (!store.Save()) {
            io.err << "vardane-cli: " << store.LastError() << "\n";
            ok = false;
        }
    };
    normalize(ws.Moneys());
    normalize(ws.Rules());
    normalize(ws.Strategies());
    normalize(ws.Tests());
    return ok ? kOk : kFailed;
}

int RunList(Args& args, Io& io) {
    const Command& self = CommandNamed("list");
    int code = kOk;
    auto dir = CommonOptions(self, args, io, code);
    if (!dir) return code;
    std::vector<std::string> kinds;
    if (!args.Rest(kinds)) return UsageError(self, args.error(), io);
    // The size test comes first, so kinds[0] is read only when there is exactly one operand.
    if (kinds.size() != 1 ||
        (kinds[0] != "strategies" && kinds[0] != "rules" && kinds[0] != "stakes"))
        return UsageError(self, "say what to list: strategies, rules or stakes", io);

    CWorkspace ws(CommandWorkspace(*dir));
    if (kinds[0] == "strategies") return ListNames(ws.Strategies(), io);
    if (kinds[0] == "rules") return ListNames(ws.Rules(), io);
    return ListNames(ws.Moneys(), io);
}

int RunRoads(Args& args, Io& io) {
    const Command& self = CommandNamed("roads");
    int code = kOk;
    auto dir = CommonOptions(self, args, io, code);
    if (!dir) return code;
    if (!args.NoMore()) return UsageError(self, args.error(), io);

    CWorkspace ws(CommandWorkspace(*dir));
    // As in ListNames, a failed load does not stop the output: the array holds whatever the store
    // has, and is empty for an empty store.
    const bool loaded = ws.Tests().Load();
    if (!ws.Tests().LastError().empty())
        io.err << "vardane-cli: " << ws.Tests().LastError() << "\n";
    std::vector<CTest> roads;
    ws.Tests().GetAll(roads);
    CJsonPtr array(cJSON_CreateArray());
    for (const auto& t : roads) {
        cJSON* obj = cJSON_CreateObject();
        cJSON_AddStringToObject(obj, "name", t.m_strName.c_str());
        cJSON_AddStringToObject(obj, "road", t.m_strRoad.c_str());
        // The array takes ownership of obj, so the CJsonPtr around the array frees the whole tree.
        cJSON_AddItemToArray(array.get(), obj);
    }
    io.out << PrintJson(array.get()) << "\n";
    return loaded ? kOk : kFailed;
}

namespace {
cJSON* ColorJson(const RgbColor& c) {
    const int v[] = {c.R, c.G, c.B};
    return cJSON_CreateIntArray(v, 3);
}

// The caller owns the returned tree; RunPoints attaches it to its root object at once. No points
// give an empty array, not null.
cJSON* PointsJson(const std::vector<MsgPoint>& points) {
    cJSON* array = cJSON_CreateArray();
    for (const auto& p : points) {
        cJSON* o = cJSON_CreateObject();
        cJSON_AddNumberToObject(o, "id", p.Id);
        cJSON_AddNumberToObject(o, "x", p.X);
        cJSON_AddNumberToObject(o, "y", p.Y);
        cJSON_AddItemToObject(o, "color", ColorJson(p.Color));
        cJSON_AddItemToObject(o, "back", ColorJson(p.Back));
        cJSON_AddNumberToObject(o, "kind", p.Kind);
        cJSON_AddNumberToObject(o, "event", p.Event);
        cJSON_AddNumberToObject(o, "word", p.Word);
        cJSON_AddItemToArray(array, o);
    }
    return array;
}
}  // namespace

int RunPoints(Args& args, Io& io) {
    const Command& self = CommandNamed("points");
    int code = kOk;
    // The folder itself is not needed here; the call is made for its option handling and its early
    // exit code.
    if (!CommonOptions(self, args, io, code)) return code;
    std::vector<std::string> rest;
    if (!args.Rest(rest)) return UsageError(self, args.error(), io);
    if (rest.size() != 1) return UsageError(self, "give one point FILE", io);

    CMsgData data;
    const bool ok = data.ArchiveFile(rest[0], false);
    if (!data.LastError().empty()) io.err << "vardane-cli: " << data.LastError() << "\n";
    CJsonPtr obj(cJSON_CreateObject());
    // The object is printed on failure too, so "ok" tells a reader of stdout what the exit code
    // tells the shell.
    cJSON_AddBoolToObject(obj.get(), "ok", ok);
    cJSON_AddItemToObject(obj.get(), "last_id", cJSON_CreateIntArray(data.LastId.data(), 3));
    cJSON_AddItemToObject(obj.get(), "action", PointsJson(data.ActionPoints));
    cJSON_AddItemToObject(obj.get(), "read", PointsJson(data.ReadPoints));
    cJSON_AddItemToObject(obj.get(), "reference", PointsJson(data.ReferencePoints));
    io.out << PrintJson(obj.get()) << "\n";
    return ok ? kOk : kFailed;
}

}  // namespace vardane::cli
