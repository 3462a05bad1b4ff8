#include "service.h"

#include <httplib.h>
#include <sodium.h>
#include <sys/socket.h>

#include <charconv>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <iostream>
#include <mutex>
#include <thread>
#include <vector>

#include "deadlineserver.h"
#include "protocol.h"
#include "util/jsonutil.h"
#include "util/timeutil.h"

namespace vardane::service {

namespace {

constexpr size_t kDescribeLimit = 32767;  // the client's description field holds no more
constexpr int kMaxTables = 100;

// Serves at most `threads` connections at once. A connection accepted while
// all are busy waits in a short queue; when that is full too, accepting
// stops (the listen queue holds the rest) until a thread is free.
class BoundedPool : public httplib::TaskQueue {
public:
    explicit BoundedPool(size_t threads) : m_limit(threads) {
        for (size_t i = 0; i < threads; ++i) m_threads.emplace_back([this] { Work(); });
    }
    void enqueue(std::function<void()> fn) override {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_jobs.size() < m_limit || m_shutdown; });
        m_jobs.push_back(std::move(fn));
        m_changed.notify_all();
    }
    void shutdown() override {
        {
            std::lock_guard lock(m_mutex);
            m_shutdown = true;
        }
        m_changed.notify_all();
        for (auto& t : m_threads) t.join();
    }

private:
    void Work() {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock lock(m_mutex);
                m_changed.wait(lock, [&] { return !m_jobs.empty() || m_shutdown; });
                if (m_jobs.empty()) return;  // shut down and drained
                job = std::move(m_jobs.front());
                m_jobs.pop_front();
            }
            m_changed.notify_all();
            job();
        }
    }
    size_t m_limit;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::function<void()>> m_jobs;
    std::vector<std::thread> m_threads;
    bool m_shutdown = false;
};

// The code a command answered, for its log line (the logger runs on the
// handler's thread right after it).
thread_local int t_code = -1;

void Answer(httplib::Response& res, int code, cJSON* datas = nullptr) {
    CJsonPtr root(cJSON_CreateObject());
    cJSON_AddNumberToObject(root.get(), "errcode", code);
    if (datas != nullptr) cJSON_AddItemToObject(root.get(), "datas", datas);
    CJsonString text(cJSON_PrintUnformatted(root.get()));
    res.status = 200;
    res.set_content(text ? text.get() : "{\"errcode\":110}", "application/json; charset=utf-8");
    t_code = text ? code : kCodeOther;
}

// The signed form of a command, or nullopt after answering 111 or 110.
std::optional<std::vector<FormField>> SignedForm(const httplib::Request& req,
                                                 httplib::Response& res, const std::string& key) {
    std::string sign;
    if (const size_t q = req.target.find('?'); q != std::string::npos) {
        const auto query = ParseForm(std::string_view(req.target).substr(q + 1));
        if (query) sign = Field(*query, protocol::kSign).value_or("");
    }
    if (sign.size() != 32) {
        Answer(res, kCodeBadSign);
        return std::nullopt;
    }
    auto fields = ParseForm(req.body);
    if (!fields) {
        Answer(res, kCodeOther);
        return std::nullopt;
    }
    if (!SignatureValid(*fields, key, sign)) {
        Answer(res, kCodeBadSign);
        return std::nullopt;
    }
    if (Field(*fields, protocol::kPartner) != std::optional<std::string>(protocol::kPartnerText)) {
        Answer(res, kCodeOther);
        return std::nullopt;
    }
    return fields;
}

// A positive whole number setting no larger than `max`; `fallback` when unset.
bool NumberSetting(const SettingSource& settings, const char* key, int64_t max, int64_t& out,
                   std::string& error) {
    const std::string text = settings(key);
    if (text.empty()) return true;
    int64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value < 1 || value > max) {
        error = std::string("setting ") + key + " must be a whole number from 1 to " +
                std::to_string(max);
        return false;
    }
    out = value;
    return true;
}

std::string UrlHost(const std::string& host) {
    return host.find(':') != std::string::npos ? "[" + host + "]" : host;
}

}  // namespace

bool ParseListen(const std::string& text, std::string& host, int& port) {
    const size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0) return false;
    host = text.substr(0, colon);
    if (host.front() == '[') {
        if (host.size() < 3 || host.back() != ']') return false;
        host = host.substr(1, host.size() - 2);
    } else if (host.find(':') != std::string::npos) {
        return false;
    }
    const std::string digits = text.substr(colon + 1);
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
    return !digits.empty() && ec == std::errc() && end == digits.data() + digits.size() &&
           port >= 0 && port <= 65535;
}

bool ReadServiceConfig(const SettingSource& settings, ServiceConfig& out, std::string& error) {
    ServiceConfig c;
    c.signKey = settings("SignKey");
    if (c.signKey.empty()) {
        error = "no SignKey: set it in vardane.ini ([Installation]) or VARDANE_SIGN_KEY";
        return false;
    }
    c.publicUrl = settings("PublicUrl");
    while (!c.publicUrl.empty() && c.publicUrl.back() == '/') c.publicUrl.pop_back();
    int64_t tables = c.tableCount, coup = c.tableCoupSeconds, shares = c.shareListLimit,
            requestKiB = 1024, timeout = c.requestTimeout, deadline = c.requestDeadline,
            connections = c.maxConnections, busy = c.databaseBusyMs;
    if (!NumberSetting(settings, "TableCount", kMaxTables, tables, error) ||
        !NumberSetting(settings, "TableCoupSeconds", 86400, coup, error) ||
        !NumberSetting(settings, "ShareListLimit", 10000, shares, error) ||
        !NumberSetting(settings, "RequestLimit", 1024 * 1024, requestKiB, error) ||
        !NumberSetting(settings, "RequestTimeout", 3600, timeout, error) ||
        !NumberSetting(settings, "RequestDeadline", 3600, deadline, error) ||
        !NumberSetting(settings, "MaxConnections", 4096, connections, error) ||
        !NumberSetting(settings, "DatabaseBusyMs", 600000, busy, error))
        return false;
    // TableCount 0 is allowed (no live tables).
    if (settings("TableCount") == "0") tables = 0;
    c.tableCount = static_cast<int>(tables);
    c.tableCoupSeconds = static_cast<int>(coup);
    c.shareListLimit = static_cast<uint32_t>(shares);
    c.requestLimit = static_cast<size_t>(requestKiB) * 1024;
    c.requestTimeout = static_cast<int>(timeout);
    c.requestDeadline = static_cast<int>(deadline);
    c.maxConnections = static_cast<int>(connections);
    c.databaseBusyMs = static_cast<int>(busy);
    if (const std::string seed = settings("TableSeed"); !seed.empty()) {
        const auto [end, ec] = std::from_chars(seed.data(), seed.data() + seed.size(), c.tableSeed);
        if (ec != std::errc() || end != seed.data() + seed.size()) {
            error = "setting TableSeed must be a whole number";
            return false;
        }
        c.tableSeedSet = true;
    }
    c.tlsCert = settings("TlsCertFile");
    c.tlsKey = settings("TlsKeyFile");
    if (c.tlsCert.empty() != c.tlsKey.empty()) {
        error = "TLS needs both TlsCertFile and TlsKeyFile";
        return false;
    }
    out = std::move(c);
    return true;
}

std::unique_ptr<CService> CService::Create(ServiceOptions options, std::string& error) {
    std::unique_ptr<CService> self(new CService());
    if (!options.log) options.log = [](const std::string& line) { std::cerr << line << std::endl; };
    if (!options.clockMs)
        options.clockMs = [] {
            return std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::steady_clock::now().time_since_epoch())
                .count();
        };
    self->m_options = std::move(options);
    const ServiceOptions& o = self->m_options;
    if (!o.settings) {
        error = "no settings";
        return nullptr;
    }
    if (!InitPasswords()) {
        error = "libsodium cannot be initialised";
        return nullptr;
    }
    if (!ReadServiceConfig(o.settings, self->m_config, error)) return nullptr;
    ServiceConfig& c = self->m_config;
    self->m_db = CDatabase::Open(o.dbPath, c.databaseBusyMs, error);
    if (!self->m_db) return nullptr;

    const bool tls = !c.tlsCert.empty();
    const std::chrono::milliseconds deadline = std::chrono::seconds(c.requestDeadline);
    if (tls) {
        auto server =
            std::make_unique<CDeadlineSslServer>(deadline, c.tlsCert.c_str(), c.tlsKey.c_str());
        if (!server->is_valid()) {
            error = "cannot load the TLS certificate " + c.tlsCert + " or its key";
            return nullptr;
        }
        self->m_server = std::move(server);
    } else {
        self->m_server = std::make_unique<CDeadlineServer>(deadline);
    }
    httplib::Server& s = *self->m_server;
    CService* raw = self.get();
    s.new_task_queue = [n = static_cast<size_t>(c.maxConnections)] { return new BoundedPool(n); };
    s.set_payload_max_length(c.requestLimit);
    s.set_read_timeout(c.requestTimeout, 0);
    s.set_write_timeout(c.requestTimeout, 0);
    s.set_keep_alive_timeout(2);
    s.set_keep_alive_max_count(100);
    s.set_socket_options([raw](socket_t fd) {
        int yes = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        raw->m_listenFd = fd;
    });
    self->Register();

    if (o.port == 0) {
        self->m_port = s.bind_to_any_port(o.host);
    } else if (s.bind_to_port(o.host, o.port)) {
        self->m_port = o.port;
    }
    if (self->m_port <= 0) {
        error = "cannot listen on " + o.host + ":" + std::to_string(o.port);
        return nullptr;
    }
    // The library listens with a queue of 5; a burst of clients needs more.
    if (self->m_listenFd >= 0) ::listen(self->m_listenFd, SOMAXCONN);
    self->m_listenUrl = std::string(tls ? "https" : "http") + "://" + UrlHost(o.host) + ":" +
                        std::to_string(self->m_port);
    if (c.publicUrl.empty()) c.publicUrl = self->m_listenUrl;

    uint64_t seed = c.tableSeed;
    if (!c.tableSeedSet) randombytes_buf(&seed, sizeof seed);
    self->m_tables =
        std::make_unique<CLiveTables>(c.tableCount, c.tableCoupSeconds, seed, o.clockMs());
    self->m_hashGate =
        std::make_unique<HashGate>(std::max(1u, std::thread::hardware_concurrency()));
    return self;
}

CService::~CService() {
    Stop();
}

void CService::Log(const std::string& line) const {
    m_options.log("vardane-service: " + line);
}

void CService::Register() {
    httplib::Server& s = *m_server;
    auto bind = [this](void (CService::*handler)(const httplib::Request&, httplib::Response&)) {
        return [this, handler](const httplib::Request& req, httplib::Response& res) {
            t_code = -1;
            (this->*handler)(req, res);
        };
    };
    s.Post(protocol::kLoginPath, bind(&CService::Login));
    s.Post(protocol::kTableInfoPath, bind(&CService::TableInfo));
    s.Post(protocol::kSharePath, bind(&CService::Share));
    s.Post(protocol::kShareGetPath, bind(&CService::ShareGet));
    s.Get(R"(/road/(\d{1,9}))", bind(&CService::Road));
    // Method, path (never the query or the body), status and the answer code.
    s.set_logger([this](const httplib::Request& req, const httplib::Response& res) {
        std::string line =
            req.remote_addr + " " + req.method + " " + req.path + " " + std::to_string(res.status);
        if (t_code >= 0) line += " errcode " + std::to_string(t_code);
        Log(line);
        t_code = -1;
    });
}

namespace {
cJSON* TablesArray(int count, const std::string& base) {
    cJSON* tables = cJSON_CreateArray();
    for (int i = 0; i < count; ++i) {
        cJSON* t = cJSON_CreateObject();
        cJSON_AddNumberToObject(t, "tableid", i + 1);
        cJSON_AddStringToObject(t, "tablename", ("百家乐 " + std::to_string(i + 1)).c_str());
        cJSON_AddStringToObject(t, "url", (base + "/road/" + std::to_string(i + 1)).c_str());
        cJSON_AddItemToArray(tables, t);
    }
    return tables;
}

// Whether `text` is a strategy in the shared form: a JSON object with a
// non-empty "Name".
bool IsShareText(const std::string& text) {
    if (!IsCleanUtf8(text)) return false;
    CJsonPtr root = ParseJson(text);
    const cJSON* name = cJSON_GetObjectItemCaseSensitive(root.get(), "Name");
    return cJSON_IsObject(root.get()) && cJSON_IsString(name) && name->valuestring != nullptr &&
           name->valuestring[0] != '\0';
}
}  // namespace

void CService::Login(const httplib::Request& req, httplib::Response& res) {
    const auto form = SignedForm(req, res, m_config.signKey);
    if (!form) return;
    const auto name = Field(*form, protocol::kUsername);
    auto password = Field(*form, protocol::kPassword);
    if (!name || !password) return Answer(res, kCodeOther);
    UserRow user;
    const DbStatus found = m_db->FindUser(*name, user);
    if (found != DbStatus::kOk && found != DbStatus::kNotFound) return Answer(res, kCodeOther);
    bool ok = false;
    {
        HashGate::Pass pass(*m_hashGate);
        if (found == DbStatus::kOk) {
            ok = VerifyPassword(*password, user.pwhash);
        } else {
            VerifyNothing(*password);
        }
    }
    sodium_memzero(password->data(), password->size());
    if (!ok) return Answer(res, kCodeBadLogin);
    const std::string key = NewSessionKey();
    if (m_db->SetSession(user.id, SessionKeyDigest(key), NowSeconds()) != DbStatus::kOk)
        return Answer(res, kCodeOther);
    cJSON* datas = cJSON_CreateObject();
    cJSON_AddNumberToObject(datas, "uid", user.id);
    cJSON_AddStringToObject(datas, "authkey", key.c_str());
    cJSON_AddItemToObject(datas, "table_info", TablesArray(m_tables->Count(), m_config.publicUrl));
    Answer(res, kCodeOk, datas);
}

void CService::TableInfo(const httplib::Request& req, httplib::Response& res) {
    const auto form = SignedForm(req, res, m_config.signKey);
    if (!form) return;
    if (!Field(*form, protocol::kExt)) return Answer(res, kCodeOther);
    cJSON* datas = cJSON_CreateObject();
    cJSON_AddItemToObject(datas, "table_info", TablesArray(m_tables->Count(), m_config.publicUrl));
    Answer(res, kCodeOk, datas);
}

namespace {
// The account of a signed session command, or the code to answer.
int CheckSession(CDatabase& db, const std::vector<FormField>& form, uint32_t& uid) {
    const auto uidText = Field(form, protocol::kUid);
    const auto key = Field(form, protocol::kAuthKey);
    if (!uidText || !key) return kCodeOther;
    const auto id = ParseUInt32(*uidText);
    if (!id) return kCodeOther;
    std::string stored;
    const DbStatus st = db.SessionKeyHash(*id, stored);
    if (st == DbStatus::kNotFound) return kCodeSessionElsewhere;
    if (st != DbStatus::kOk) return kCodeOther;
    if (!SameBytes(SessionKeyDigest(*key), stored)) return kCodeSessionElsewhere;
    uid = *id;
    return kCodeOk;
}
}  // namespace

void CService::Share(const httplib::Request& req, httplib::Response& res) {
    const auto form = SignedForm(req, res, m_config.signKey);
    if (!form) return;
    const auto describe = Field(*form, protocol::kDescribe);
    const auto strategy = Field(*form, protocol::kStrategy);
    uint32_t uid = 0;
    if (const int code = CheckSession(*m_db, *form, uid); code != kCodeOk) return Answer(res, code);
    if (!describe || !strategy || !IsCleanUtf8(*describe) ||
        Utf16Length(*describe) > kDescribeLimit || !IsShareText(*strategy))
        return Answer(res, kCodeOther);
    const DbStatus st = m_db->AddShare(uid, *describe, *strategy, NowSeconds());
    if (st == DbStatus::kNotFound) return Answer(res, kCodeSessionElsewhere);
    Answer(res, st == DbStatus::kOk ? kCodeOk : kCodeOther);
}

void CService::ShareGet(const httplib::Request& req, httplib::Response& res) {
    const auto form = SignedForm(req, res, m_config.signKey);
    if (!form) return;
    uint32_t uid = 0;
    if (const int code = CheckSession(*m_db, *form, uid); code != kCodeOk) return Answer(res, code);
    uint32_t page = 0;
    if (const auto text = Field(*form, "page")) {
        const auto n = ParseUInt32(*text);
        if (!n) return Answer(res, kCodeOther);
        page = *n;
    }
    std::vector<ShareRow> rows;
    if (m_db->ListShares(m_config.shareListLimit, uint64_t{page} * m_config.shareListLimit, rows) !=
        DbStatus::kOk)
        return Answer(res, kCodeOther);
    cJSON* datas = cJSON_CreateObject();
    cJSON* shares = cJSON_AddArrayToObject(datas, "shares");
    for (const ShareRow& r : rows) {
        cJSON* e = cJSON_CreateObject();
        cJSON_AddNumberToObject(e, "shareid", r.id);
        cJSON_AddStringToObject(e, "username", r.username.c_str());
        cJSON_AddStringToObject(e, "describe", r.describe.c_str());
        cJSON_AddStringToObject(e, "strategy", r.strategy.c_str());
        cJSON_AddItemToArray(shares, e);
    }
    Answer(res, kCodeOk, datas);
}

void CService::Road(const httplib::Request& req, httplib::Response& res) {
    const auto id = ParseUInt32(req.matches[1].str());
    if (!id || *id < 1 || *id > static_cast<uint32_t>(m_tables->Count())) {
        res.status = 404;
        return;
    }
    res.set_content(m_tables->Road(static_cast<int>(*id) - 1, m_options.clockMs()),
                    "text/plain; charset=utf-8");
}

bool CService::Run() {
    m_runState = 1;
    if (m_stopRequested) {
        m_runState = 2;
        return true;
    }
    Log("serving " + std::to_string(m_tables->Count()) + " tables on " + m_listenUrl +
        (m_config.publicUrl != m_listenUrl ? " (public address " + m_config.publicUrl + ")" : ""));
    if (m_config.publicUrl == m_listenUrl &&
        (m_options.host == "0.0.0.0" || m_options.host == "::" || m_options.host.empty()))
        Log("warning: the road addresses name " + m_listenUrl +
            ", which other machines cannot reach: set PublicUrl");
    const bool ok = m_server->listen_after_bind();
    m_runState = 2;
    return ok || m_stopRequested;
}

void CService::Stop() {
    m_stopRequested = true;
    if (!m_server) return;
    // stop() only ends a server that has started listening: a Run() that
    // has begun is waited for until it listens (or has given up).
    while (m_runState == 1 && !m_server->is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    m_server->stop();
}

bool CService::Running() const {
    return m_server && m_server->is_running();
}

}  // namespace vardane::service
