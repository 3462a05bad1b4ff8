// service: the service client from the shell. One run logs in (with --user),
// sends one command, drives the transfers to their end with a poll() loop
// and prints what the data cache holds as one JSON object.

#include "service/servicecommands.h"

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <optional>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include "cli.h"
#include "config/strategymanager.h"
#include "engine/harlowserver.h"
#include "engine/replay.h"
#include "engine/replaysummary.h"
#include "service/httpcmdmanager.h"
#include "service/polleventloop.h"
#include "service/servicedatacache.h"
#include "util/jsonutil.h"
#include "util/message.h"

namespace vardane::cli {

namespace {

// Real-time bound of one run; the manager's own 300-second limit ends every
// transfer before it.
constexpr int kRunLimitMs = 310 * 1000;

// The caller owns the returned object. cJSON copies the strings it is given, so the temporaries
// made by SanitizeUtf8 may end with their statement. The lists come from the cache as it stands,
// so they are empty when nothing has been fetched.
cJSON* CacheToJson(const CServiceDataCache& cache, const std::vector<std::string>& messages) {
    cJSON* root = cJSON_CreateObject();
    cJSON_AddNumberToObject(root, "login", cache.m_bLogin);
    cJSON_AddNumberToObject(root, "uid", cache.m_uid);
    cJSON* tables = cJSON_AddArrayToObject(root, "tables");
    for (const auto& [id, t] : cache.m_mapTable) {
        cJSON* e = cJSON_CreateObject();
        cJSON_AddNumberToObject(e, "tableid", t.tableid);
        cJSON_AddStringToObject(e, "tablename", t.tablename.c_str());
        cJSON_AddStringToObject(e, "url", SanitizeUtf8(t.url).c_str());
        cJSON_AddItemToArray(tables, e);
    }
    cJSON* shares = cJSON_AddArrayToObject(root, "shares");
    for (const auto& [id, s] : cache.m_mapShare) {
        cJSON* e = cJSON_CreateObject();
        cJSON_AddNumberToObject(e, "shareid", s.shareid);
        cJSON_AddStringToObject(e, "username", SanitizeUtf8(s.username).c_str());
        cJSON_AddStringToObject(e, "describe", SanitizeUtf8(s.describe).c_str());
        cJSON_AddStringToObject(e, "strategy", SanitizeUtf8(s.strategy).c_str());
        cJSON_AddItemToArray(shares, e);
    }
    cJSON* texts = cJSON_AddArrayToObject(root, "messages");
    for (const auto& m : messages)
        cJSON_AddItemToArray(texts, cJSON_CreateString(SanitizeUtf8(m).c_str()));
    return root;
}

// The replay of a fetched road as the chart does it (its 240-result window),
// summarised with the members of `backtest --json`. Null when the engine
// refuses the strategy (its message goes to the workspace's message sink).
cJSON* ReplaySummary(CWorkspace& ws, const std::string& strategy, const std::string& road) {
    // The road is replayed by the workspace's own engine, so the strategy is looked up among the
    // stores that RunService loaded beforehand.
    const ReplayResult r = Replay(ws.ReplayEngine(), strategy, road, kDefaultWindowLen);
    if (!r.Selected) return nullptr;
    return ReplaySummaryJson(strategy, r);
}

// Shared by CommandFailure and the run lambda in RunService, so a request has the same name
// whether it failed to be sent or failed later.
const char* CommandName(int type) {
    switch (type) {
        case ServiceType::kLogin:
            return "login";
        case ServiceType::kRoad:
            return "road";
        case ServiceType::kTableInfo:
            return "table list";
        case ServiceType::kShare:
            return "publish";
        case ServiceType::kShareGet:
            return "shares";
        case ServiceType::kUnshare:
            return "unshare";
        default:
            return "request";
    }
}

// Why a completed request did not work: the transfer's own reason, or the
// service's answer when it is an error or not an answer at all. Empty when
// it worked.
std::string CommandFailure(const ServiceOutcome& outcome) {
    // The checks go from the outside in: the transfer, then the presence of an errcode, then its
    // value. The code is looked at only once hasErrcode is known to be true. An answer of 3
    // without a known text gives "login: the service answered 3".
    const std::string name = CommandName(outcome.type);
    if (!outcome.transferOk)
        return name + ": " +
               (outcome.transferError.empty() ? std::string("the transfer failed")
                                              : outcome.transferError);
    // A road is judged by its transfer alone; it is not expected to carry an errcode.
    if (outcome.type == ServiceType::kRoad) return {};
    if (!outcome.hasErrcode) return name + ": the reply is not JSON with an \"errcode\"";
    if (outcome.code == 0) return {};
    const std::string text = ReplyText(outcome.type, outcome.code);
    return name + ": the service answered " + std::to_string(outcome.code) +
           (text.empty() ? "" : " " + text);
}

}  // namespace

// Checks the whole command line first, then reads the password, loads the stores if needed, logs
// in and runs the one command. From the login on, failures no longer return early: they clear ok
// and print a reason, and the JSON object is still written at the end.
int RunService(Args& args, Io& io) {
    const Command& self = CommandNamed("service");
    int code = kOk;
    auto dir = CommonOptions(self, args, io, code);
    if (!dir) return code;
    auto user = args.Take("--user");
    auto strategyName = args.Take("--strategy");
    auto describe = args.Take("--describe");
    const bool replace = args.TakeFlag("--replace");
    auto pageText = args.Take("--page");
    std::vector<std::string> rest;
    if (!args.Rest(rest)) return UsageError(self, args.error(), io);
    if (rest.empty())
        return UsageError(self, "give a COMMAND: tables, road, shares, publish, import or unshare",
                          io);
    const std::string command = rest[0];
    const size_t operands = rest.size() - 1;
    // Holds the table id for road and the share id for import and unshare; the other commands
    // leave it 0 and do not read it.
    uint32_t id = 0;
    if (command == "tables" || command == "shares") {
        if (operands != 0) return UsageError(self, command + " takes no argument", io);
    } else if (command == "road" || command == "import" || command == "unshare") {
        // The operand count is tested first, so rest[1] exists when it is parsed.
        if (operands != 1 || !ParseUnsigned(rest[1], id))
            return UsageError(self, command + " needs one numeric id", io);
    } else if (command == "publish") {
        if (operands != 1) return UsageError(self, "publish needs one STRATEGY", io);
        if (!describe) return UsageError(self, "publish needs --describe TEXT", io);
    } else {
        return UsageError(self, "unknown service command '" + command + "'", io);
    }
    if (strategyName && command != "road") return UsageError(self, "--strategy is for road", io);
    if (describe && command != "publish") return UsageError(self, "--describe is for publish", io);
    if (replace && command != "import") return UsageError(self, "--replace is for import", io);
    // Pages count from 1 on the command line and from 0 in the request: --page 3 asks for page 2.
    // Refusing 0 keeps the later page - 1 from wrapping round to the largest uint32_t.
    uint32_t page = 1;
    if (pageText && command != "shares") return UsageError(self, "--page is for shares", io);
    if (pageText && (!ParseUnsigned(*pageText, page) || page == 0))
        return UsageError(self, "--page takes a page number from 1", io);

    std::string password;
    if (user) {
        // The password is one line of the input stream, read only with --user, so it does not
        // appear among the arguments. getline drops the newline; a carriage return left by CRLF
        // input is removed here.
        std::getline(io.in, password);
        if (!password.empty() && password.back() == '\r') password.pop_back();
    }

    // The data folder's workspace; its stores for the commands that use
    // strategies. The event loop outlives its command manager.
    CPollEventLoop loop;
    // What the commands would show in a message box goes into the output.
    MessageRecorder messages;
    CWorkspace ws(CommandWorkspace(*dir, messages.Sink()));
    // Done before any request is sent: a store that does not load ends the run with no network
    // traffic and no JSON.
    if ((command == "road" || command == "publish" || command == "import") && !LoadStores(ws, io))
        return kFailed;

    CServiceDataCache& cache = ws.Cache();
    CHttpCMDManager& manager = ws.Commands();
    // Shared by the lambdas below and by the command branches. Once false it is not set back to
    // true, so it stands for the whole run and not for the latest request.
    bool ok = true;
    auto fail = [&](const std::string& why) {
        io.err << "vardane-cli: " << why << "\n";
        ok = false;
    };
    // Every request that did not work says why on stderr.
    auto report = [&](const ServiceOutcome& outcome) {
        if (const std::string why = CommandFailure(outcome); !why.empty()) fail(why);
    };
    loop.Attach(manager);
    if (!manager.Start()) {
        io.err << "vardane-cli: cannot start the HTTP client\n";
        return kFailed;
    }

    // Sends one request and drives it to the end.
    auto run = [&](auto request) {
        using Command = typename decltype(request)::Command;
        // The request's type selects its command type, and with it the name used in messages.
        const char* name = CommandName(Command::kType);
        // A road request may bring its own done callback, which is moved into a wrapper that
        // reports first and then passes the outcome on. For the other requests done is simply
        // replaced by report, so a callback set by the caller would be lost.
        if constexpr (std::is_same_v<Command, CRoadHttpCMD>) {
            request.done = [&, collect = std::move(request.done)](const RoadOutcome& road) {
                report(road);
                if (collect) collect(road);
            };
        } else {
            request.done = report;
        }
        // Remembers how many messages there were before sending, so that the last text is quoted
        // only if this Send added one and an older message is not given as the reason.
        const size_t shown = messages.texts().size();
        if (!Send(manager, std::move(request))) {
            const auto texts = messages.texts();
            fail(std::string(name) + ": not sent" +
                 (texts.size() > shown ? ": " + texts.back() : std::string()));
            return false;
        }
        // Two ways of not finishing are caught: the loop did not become idle within the limit, or
        // it did while requests still waited in the queue.
        if (!loop.RunUntilIdle(kRunLimitMs) || manager.QueuedCount() != 0)
            fail(std::string(name) + ": no end within the run's time limit");
        // Returns the state of the whole run: true means that nothing has failed so far, including
        // failures noted by the done callback during the loop.
        return ok;
    };

    // Collects the members that belong to one command, such as "page", "road" or "imported"; they
    // are moved into the final object at the end.
    CJsonPtr extra(cJSON_CreateObject());
    // The login has to finish before the command, since later requests take the uid and key from
    // the cache. If it fails, ok is false and the command is not sent.
    if (user) run(LoginRequest{{*user, password}, {}});
    if (ok) {
        if (command == "tables") {
            run(TableInfoRequest{"wm991", {}, {}});
        } else if (command == "shares") {
            if (run(ShareGetRequest{{cache.m_uid, cache.m_strAuthKey}, {}, page - 1}))
                cJSON_AddNumberToObject(extra.get(), "page", page);
        } else if (command == "road") {
            // The command line names the table: the reply only fills the cache.
            if (run(TableInfoRequest{"wm991", {}, {}})) {
                // The table list is fetched first because the road request needs the table's url
                // from the cache. The strategies are copied out so that the first one can stand in
                // when --strategy is absent.
                std::vector<CStrategy> all;
                ws.Strategies().GetAll(all);
                const auto table = cache.m_mapTable.find(id);
                if (table == cache.m_mapTable.end()) {
                    fail("no table " + std::to_string(id) + " in the service's table list");
                } else if (!strategyName && all.empty()) {
                    fail("no strategy in " + ws.Strategies().Path());
                } else {
                    const std::string name = strategyName ? *strategyName : all.front().Name;
                    // Filled by the callback only when the transfer worked. Both run's result and
                    // this value are tested below, so the road is read only when it really
                    // arrived.
                    std::optional<RoadOutcome> arrived;
                    if (run(RoadRequest{{static_cast<int>(id), table->second.url, name},
                                        [&](const RoadOutcome& road) {
                                            if (road.transferOk) arrived = road;
                                        }}) &&
                        arrived) {
                        cJSON_AddStringToObject(extra.get(), "road", arrived->road.c_str());
                        // The replay is added under "replay" and owned by extra from then on. The
                        // road text has already been stored, so it is printed even if the strategy
                        // cannot replay it.
                        if (cJSON* replay =
                                ReplaySummary(ws, arrived->strategyName, arrived->road)) {
                            cJSON_AddItemToObject(extra.get(), "replay", replay);
                        } else {
                            fail("strategy '" + arrived->strategyName + "' cannot replay the road");
                        }
                    } else {
                        fail("the road of table " + std::to_string(id) + " could not be fetched");
                    }
                }
            }
        } else if (command == "publish") {
            // The strategy is turned into share text with the workspace's stores at hand, which is
            // why publish loads them although it changes none.
            CStrategy strategy;
            if (!ws.Strategies().FindByName(rest[1], strategy)) {
                fail("no strategy named '" + rest[1] + "' in " + ws.Strategies().Path());
            } else {
                run(ShareRequest{
                    {cache.m_uid, cache.m_strAuthKey, *describe, strategy.ToShareText(ws.Stores())},
                    {}});
            }
        } else if (command == "unshare") {
            run(UnshareRequest{{{cache.m_uid, cache.m_strAuthKey}, id}, {}});
        } else if (command == "import") {
            // The share is looked for page by page, up to an empty page or
            // one that brings no share not seen before.
            std::set<uint32_t> seen;
            bool more = true;
            // If page 0 brings shares 7 and 9, both are new and page 1 is asked for; if that shows
            // only 9, nothing is new and the search ends. A failed request ends it as well,
            // through run's result.
            for (uint32_t p = 0; more && run(ShareGetRequest{{cache.m_uid, cache.m_strAuthKey}, {}, p});
                 ++p) {
                if (cache.m_mapShare.count(id) != 0) break;
                more = false;
                // The insert stands on the right of |=, which does not short-circuit, so every id
                // on the page is recorded even after a new one was found.
                for (const auto& [shareId, info] : cache.m_mapShare) more |= seen.insert(shareId).second;
            }
            if (ok) {
                const auto share = cache.m_mapShare.find(id);
                std::string error;
                if (share == cache.m_mapShare.end()) {
                    fail("no share " + std::to_string(id) + " in the service's list");
                } else if (!replace && RefuseReplacing(share->second.strategy, ws, io)) {
                    ok = false;
                } else if (!ImportShareText(share->second.strategy, ws.Stores(), ws.Strategies(),
                                            &error)) {
                    fail(error);
                } else {
                    // An import that returned true may still have left a message in a store. Each
                    // one is reported and clears ok, and "imported" is then left out of the
                    // output.
                    for (const std::string* e : {&ws.Moneys().LastError(), &ws.Rules().LastError(),
                                                 &ws.Strategies().LastError()})
                        if (!e->empty()) fail(*e);
                    CJsonPtr parsed = ParseJson(share->second.strategy);
                    if (ok)
                        cJSON_AddStringToObject(extra.get(), "imported",
                                                JsonString(parsed.get(), "Name").c_str());
                }
            }
        }
    }

    // Built after the command has ended, so it shows the cache after the last reply together with
    // the messages recorded on the way, for failed runs too.
    CJsonPtr out(CacheToJson(cache, messages.texts()));
    for (cJSON* e = extra->child; e != nullptr;) {
        // The next pointer is read before the item is detached, because detaching clears the
        // item's links. Detaching does not free the item: it passes from extra to out, and so has
        // one owner at any time.
        cJSON* next = e->next;
        cJSON_AddItemToObject(out.get(), e->string, cJSON_DetachItemViaPointer(extra.get(), e));
        e = next;
    }
    io.out << PrintJson(out.get()) << "\n";
    return ok ? kOk : kFailed;
}

}  // namespace vardane::cli
