#pragma once
// vardane-service in the test process: a real CService on 127.0.0.1 (any free
// port) over a database in a temporary folder, served from a thread, with a
// clock the test moves. Accounts are added with a cheap Argon2id cost so
// tests log in quickly (the hash carries its own cost).
//
// ServiceClient is the real C++ client (common/service) driven to the end of
// each command by a poll() loop; it is the one place the tests use the
// client's API.

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "config/strategymanager.h"
#include "database.h"
#include "service.h"
#include "service/httpcmdmanager.h"
#include "service/polleventloop.h"
#include "service/servicecommands.h"
#include "service/servicedatacache.h"
#include "testutil.h"
#include "util/message.h"

namespace vardane::test {

inline constexpr const char* kServiceKey = "k3y-for-the-service-tests-000001";

using ServiceSettings = std::map<std::string, std::string>;

class LiveService {
public:
    // `settings` over the defaults SignKey = kServiceKey, TableSeed = 7;
    // `adjust`, when given, changes the options before the service is made.
    explicit LiveService(ServiceSettings settings = {},
                         const std::function<void(service::ServiceOptions&)>& adjust = {});
    ~LiveService();
    LiveService(const LiveService&) = delete;
    LiveService& operator=(const LiveService&) = delete;

    const std::string& url() const { return m_service->ListenUrl(); }
    service::CService& service() { return *m_service; }
    service::CDatabase& db() { return m_service->Database(); }
    uint32_t AddUser(const std::string& name, const std::string& password);
    // Moves the tables' clock on.
    void Advance(int64_t ms) { m_clockMs += ms; }
    // Moves the wall clock of sessions, login limits and shares on.
    void AdvanceSeconds(int64_t s) { m_seconds += s; }
    std::vector<std::string> log() const;
    std::string dbPath() const { return m_dir.file("service.db"); }

private:
    TempDir m_dir;
    std::atomic<int64_t> m_clockMs{1'000'000};
    std::atomic<int64_t> m_seconds;
    std::map<std::string, std::string> m_settings;
    std::unique_ptr<service::CService> m_service;
    std::thread m_thread;
    mutable std::mutex m_logMutex;
    std::vector<std::string> m_log;
};

// What one command brought back.
struct ClientReply {
    bool sent = false;  // the client queued it
    bool transferOk = false;
    int code = -1;                      // the reply code as the client reads it (110 on failure)
    std::string road;                   // the road command's road
    std::vector<std::string> messages;  // what the client showed
    std::string transferError;          // why the transfer failed, in the client's words
};

class ServiceClient {
public:
    // `caFile`: the client's ServiceCaFile setting (empty: the system's store).
    // `extra`: further client settings (ReplyTimeout, ...).
    ServiceClient(const std::string& url, const std::string& key = kServiceKey,
                  const std::string& caFile = {}, ServiceSettings extra = {});
    ~ServiceClient();

    ClientReply Login(const std::string& name, const std::string& password);
    ClientReply Tables();
    ClientReply Publish(const std::string& describe, const std::string& strategy);
    ClientReply Shares();
    ClientReply Unshare(uint32_t shareid);
    // The road of a table of the cached list.
    ClientReply Road(uint32_t tableid);

    CServiceDataCache cache;

private:
    template <typename Request>
    ClientReply Run(Request request);

    TempDir m_dir;
    std::string m_url, m_key, m_caFile;
    ServiceSettings m_extra;
    CStrategyManager m_strategies{m_dir.file("strategys.json")};
    MessageRecorder m_messages;  // what the commands show, cleared by each Run
    CPollEventLoop m_loop;
    std::unique_ptr<CHttpCMDManager> m_manager;
};

// A form body with values percent-encoded, "partner=10000" appended, and the
// signature for it, as the client builds them.
struct SignedBody {
    std::string body;
    std::string sign;
};
// Without `partner`, nothing is appended.
SignedBody SignBody(const std::vector<std::pair<std::string, std::string>>& fields,
                    const std::string& key = kServiceKey, bool partner = true);

}  // namespace vardane::test
