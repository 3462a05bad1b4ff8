/*
 * Runs both ends of the service in one process: a server on its own thread, and a client whose
 * commands are driven to their end on the caller's thread. LiveService hands the server its
 * settings, clocks and log as callbacks into its own members, so the test and the server share
 * that state. Each client command goes through Run, which queues a request, turns the loop and
 * gathers the outcome and messages into one ClientReply. Login comes before the share commands,
 * since they take the uid and key from the cache.
 */
#include "servicefixture.h"

#include <sodium.h>

#include <chrono>
#include <stdexcept>
#include <type_traits>

#include "util/timeutil.h"

namespace vardane::test {

LiveService::LiveService(ServiceSettings settings,
                         const std::function<void(service::ServiceOptions&)>& adjust)
    : m_seconds(NowSeconds()) {
    m_settings = {{"SignKey", kServiceKey}, {"TableSeed", "7"}};
    for (auto& [k, v] : settings) m_settings[k] = v;
    service::ServiceOptions o;
    o.dbPath = dbPath();
    // A key found neither in the defaults nor in the test's settings reads as an empty string.
    o.settings = [this](const std::string& key) {
        auto it = m_settings.find(key);
        return it == m_settings.end() ? std::string() : it->second;
    };
    o.clockMs = [this] { return m_clockMs.load(); };
    o.clockSeconds = [this] { return m_seconds.load(); };
    o.log = [this](const std::string& line) {
        std::lock_guard lock(m_logMutex);
        m_log.push_back(line);
    };
    // Runs after the options are filled in, so a test can replace any of them, the callbacks
    // included.
    if (adjust) adjust(o);
    std::string error;
    m_service = service::CService::Create(std::move(o), error);
    if (!m_service) throw std::runtime_error("service: " + error);
    // The thread starts only once Create has succeeded, so the throw above leaves nothing to join.
    // The wait below keeps a test from connecting before the server runs.
    m_thread = std::thread([this] { m_service->Run(); });
    while (!m_service->Running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

LiveService::~LiveService() {
    // Stop makes Run return, which join waits for; destroying a std::thread that is still joinable
    // would end the process.
    m_service->Stop();
    m_thread.join();
}

uint32_t LiveService::AddUser(const std::string& name, const std::string& password) {
    char hash[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(hash, password.data(), password.size(), crypto_pwhash_OPSLIMIT_MIN,
                          crypto_pwhash_MEMLIMIT_MIN) != 0)
        throw std::runtime_error("hash");
    uint32_t id = 0;
    if (db().AddUser(name, hash, NowSeconds(), &id) != service::DbStatus::kOk)
        throw std::runtime_error("add user " + name);
    return id;
}

std::vector<std::string> LiveService::log() const {
    // Returns a copy taken under the lock, because the server may append while the caller reads.
    std::lock_guard lock(m_logMutex);
    return m_log;
}

ServiceClient::ServiceClient(const std::string& url, const std::string& key,
                             const std::string& caFile, ServiceSettings extra)
    : m_url(url), m_key(key), m_caFile(caFile), m_extra(std::move(extra)) {
    ServiceEnvironment env;
    // The three named settings win over the same keys in `extra`.
    env.setting = [this](const std::string& k) {
        if (k == "ServiceUrl") return m_url;
        if (k == "SignKey") return m_key;
        if (k == "ServiceCaFile") return m_caFile;
        const auto it = m_extra.find(k);
        return it == m_extra.end() ? std::string() : it->second;
    };
    env.cookieFile = m_dir.file("cookies.txt");
    env.cache = &cache;
    env.strategies = &m_strategies;
    env.messages = m_messages.Sink();
    m_manager = std::make_unique<CHttpCMDManager>(env);
    m_loop.Attach(*m_manager);
    if (!m_manager->Start()) throw std::runtime_error("client start");
}

ServiceClient::~ServiceClient() {
    m_manager->Stop();
}

template <typename Request>
ClientReply ServiceClient::Run(Request request) {
    ClientReply reply;
    m_messages.clear();  // this command's messages only
    request.done = [&reply](const auto& outcome) {
        reply.transferOk = outcome.transferOk;
        reply.transferError = outcome.transferError;
        reply.code = outcome.code;
        // A road outcome's code is set from the transfer alone, replacing the one copied above.
        if constexpr (std::is_same_v<std::decay_t<decltype(outcome)>, RoadOutcome>) {
            reply.road = outcome.road;
            reply.code = outcome.transferOk ? 0 : kReplyOtherError;
        }
    };
    reply.sent = Send(*m_manager, std::move(request));
    // A request that was not queued has nothing to wait for; its reply keeps code -1.
    if (reply.sent) m_loop.RunUntilIdle(30000);
    reply.messages = m_messages.texts();
    return reply;
}

ClientReply ServiceClient::Login(const std::string& name, const std::string& password) {
    return Run(LoginRequest{{name, password}, {}});
}

ClientReply ServiceClient::Tables() {
    return Run(TableInfoRequest{"wm991", {}, {}});
}

ClientReply ServiceClient::Publish(const std::string& describe, const std::string& strategy) {
    return Run(ShareRequest{{cache.m_uid, cache.m_strAuthKey, describe, strategy}, {}});
}

ClientReply ServiceClient::Shares() {
    return Run(ShareGetRequest{{cache.m_uid, cache.m_strAuthKey}, {}});
}

ClientReply ServiceClient::Unshare(uint32_t shareid) {
    return Run(UnshareRequest{{{cache.m_uid, cache.m_strAuthKey}, shareid}, {}});
}

ClientReply ServiceClient::Road(uint32_t tableid) {
    // A table that is not in the cached list is still requested, with an empty url.
    const auto it = cache.m_mapTable.find(tableid);
    return Run(RoadRequest{
        {static_cast<int>(tableid), it == cache.m_mapTable.end() ? "" : it->second.url, "none"},
        {}});
}

// The body carries encoded values but the signature covers the raw ones, in the same field order.
// With key "k", the field describe = "a&b" gives the body "describe=a%26b&partner=10000" and signs
// "describe=a&b&partner=10000&key=k".
SignedBody SignBody(const std::vector<std::pair<std::string, std::string>>& fields,
                    const std::string& key, bool partner) {
    SignedBody out;
    std::string text;
    for (const auto& [name, value] : fields) {
        const std::string sep = out.body.empty() ? "" : "&";
        out.body += sep + name + "=" + PercentEncode(value);
        text += sep + name + "=" + value;
    }
    if (partner) {
        const std::string sep = out.body.empty() ? "" : "&";
        out.body += sep + "partner=10000";
        text += sep + "partner=10000";
    }
    out.sign = Md5Hex(text + "&key=" + key);
    return out;
}

}  // namespace vardane::test
