/*
 * Answers the service's HTTP requests: login, the table list, publishing, fetching and removing
 * shares, and the plain-text road pages. Create() reads the settings and opens the database and
 * the listening socket, Run() serves until Stop() is called, and requests enter through Handle().
 * Each POST command passes SignedForm() first, and those on shares then pass CheckSession(), which
 * compares the key handed out by Login() with the digest in the database. Command replies are JSON
 * under status 200, with the outcome in errcode. Requests share the database, the tables, the hash
 * gate and the login limits, and a mutex orders Run() against Stop().
 */
#include "service.h"

#include <openssl/pem.h>
#include <openssl/x509.h>
#include <sodium.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <sstream>
#include <iostream>
#include <mutex>
#include <thread>
#include <vector>

#include "httpserver.h"
#include "protocol.h"
#include "sharetext.h"
#include "util/jsonutil.h"
#include "util/timeutil.h"

namespace vardane::service {

namespace {

// Counted in UTF-16 code units, as Utf16Length() does, not in bytes.
constexpr size_t kDescribeLimit = 32767;  // the client's description field holds no more
constexpr int kMaxTables = 100;
constexpr unsigned kWorkers = 32;  // more than the logins being checked and queued
// A session's last use is written at most this often.
constexpr int64_t kSessionTouchSeconds = 60;

// Takes over `datas`, which becomes part of the reply tree, so a caller must not use or delete it
// afterwards. A refusal also gets status 200; clients tell the outcome from errcode alone.
void Answer(HttpResponse& res, int code, cJSON* datas = nullptr, const std::string& reason = {}) {
    CJsonPtr root(cJSON_CreateObject());
    cJSON_AddNumberToObject(root.get(), "errcode", code);
    if (datas != nullptr) cJSON_AddItemToObject(root.get(), "datas", datas);
    if (!reason.empty()) cJSON_AddStringToObject(root.get(), "reason", reason.c_str());
    CJsonString text(cJSON_PrintUnformatted(root.get()));
    res.status = 200;
    // Printing yields null when memory runs out. The fixed body then reports 110, and the note
    // names that code too instead of the one asked for.
    res.body = text ? text.get() : "{\"errcode\":110}";
    res.contentType = "application/json; charset=utf-8";
    res.note = "errcode " + std::to_string(text ? code : kCodeOther);
}

// The signed form of a command, or nullopt after answering 111 or 110.
std::optional<std::vector<FormField>> SignedForm(const HttpRequest& req, HttpResponse& res,
                                                 const std::string& key) {
    std::string sign;
    if (!req.query.empty()) {
        const auto query = ParseForm(req.query);
        if (query) sign = Field(*query, protocol::kSign).value_or("");
    }
    // A malformed query, a missing signature and one given twice all leave `sign` empty, so they
    // end here with 111 before the body is parsed.
    if (sign.size() != 32) {
        Answer(res, kCodeBadSign);
        return std::nullopt;
    }
    auto fields = ParseForm(req.body);
    if (!fields) {
        Answer(res, kCodeOther);
        return std::nullopt;
    }
    // The signature comes before the partner, so a form must be correctly signed before it can be
    // refused for its partner.
    if (!SignatureValid(*fields, key, sign)) {
        Answer(res, kCodeBadSign);
        return std::nullopt;
    }
    // Field() gives nullopt for a missing or repeated partner, which is unequal to the expected
    // text and is refused like a wrong one.
    if (Field(*fields, protocol::kPartner) != std::optional<std::string>(protocol::kPartnerText)) {
        Answer(res, kCodeOther);
        return std::nullopt;
    }
    return fields;
}

// A positive whole number setting no larger than `max`; `fallback` when unset.
bool NumberSetting(const SettingSource& settings, const char* key, int64_t max, int64_t& out,
                   std::string& error) {
    // Unset text leaves `out` as the caller filled it, which is how the defaults survive.
    const std::string text = settings(key);
    if (text.empty()) return true;
    int64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The number must use up the whole text, so "10s" is refused, and so is "+5", since
    // from_chars() takes no plus sign.
    if (ec != std::errc() || end != text.data() + text.size() || value < 1 || value > max) {
        error = std::string("setting ") + key + " must be a whole number from 1 to " +
                std::to_string(max);
        return false;
    }
    out = value;
    return true;
}

// An IPv6 address needs brackets in a URL so that its colons are not taken for the one before the
// port: "::1" becomes "[::1]".
std::string UrlHost(const std::string& host) {
    return host.find(':') != std::string::npos ? "[" + host + "]" : host;
}

// One line to stderr, written whole even when several threads log at once.
void WriteLogLine(const std::string& line) {
    static std::mutex mutex;
    const std::string text = line + "\n";
    std::lock_guard lock(mutex);
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

// Reads the PEM certificate and key, and checks that they are a pair.
bool LoadTls(const std::string& certFile, const std::string& keyFile, std::string& certPem,
             std::string& keyPem) {
    // A path that cannot be opened leaves the stream failed and gives false. An empty file reads
    // as empty text and is refused later, when no PEM block is found in it.
    auto read = [](const std::string& path, std::string& out) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        out = text.str();
        return in.good() || in.eof();
    };
    if (!read(certFile, certPem) || !read(keyFile, keyPem)) return false;
    // A memory BIO reads straight from the string without copying it, so certPem and keyPem must
    // stay unchanged until the BIOs are freed.
    BIO* certBio = BIO_new_mem_buf(certPem.data(), static_cast<int>(certPem.size()));
    BIO* keyBio = BIO_new_mem_buf(keyPem.data(), static_cast<int>(keyPem.size()));
    X509* cert = certBio ? PEM_read_bio_X509(certBio, nullptr, nullptr, nullptr) : nullptr;
    EVP_PKEY* key = keyBio ? PEM_read_bio_PrivateKey(keyBio, nullptr, nullptr, nullptr) : nullptr;
    const bool ok = cert != nullptr && key != nullptr && X509_check_private_key(cert, key) == 1;
    // The free functions accept null, so this one path cleans up after success and after a failure
    // at either file.
    X509_free(cert);
    EVP_PKEY_free(key);
    BIO_free(certBio);
    BIO_free(keyBio);
    return ok;
}

}  // namespace

// Splits at the last colon, so "[::1]:8080" gives host "::1" and port 8080. An IPv6 address
// without brackets is refused, because in "::1:80" the port cannot be told from the address.
// `host` and `port` may already have changed when the result is false.
bool ParseListen(const std::string& text, std::string& host, int& port) {
    const size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0) return false;
    host = text.substr(0, colon);
    if (host.front() == '[') {
        // The brackets must enclose at least one character, so "[]" fails.
        if (host.size() < 3 || host.back() != ']') return false;
        host = host.substr(1, host.size() - 2);
    } else if (host.find(':') != std::string::npos) {
        return false;
    }
    const std::string digits = text.substr(colon + 1);
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
    // Port 0 is accepted; the system then picks a free port, which Create() reads back from the
    // server.
    return !digits.empty() && ec == std::errc() && end == digits.data() + digits.size() &&
           port >= 0 && port <= 65535;
}

// Fills a local configuration and moves it to `out` only at the end, so a failure leaves `out`
// untouched and describes the first bad setting in `error`.
bool ReadServiceConfig(const SettingSource& settings, ServiceConfig& out, std::string& error) {
    ServiceConfig c;
    c.signKey = settings("SignKey");
    if (c.signKey.empty()) {
        error = "no SignKey: set it in vardane.ini ([Installation]) or VARDANE_SIGN_KEY";
        return false;
    }
    // Trailing slashes are removed because TablesArray() puts "/road/" directly after this
    // address.
    c.publicUrl = settings("PublicUrl");
    while (!c.publicUrl.empty() && c.publicUrl.back() == '/') c.publicUrl.pop_back();
    // Wide copies start from the ServiceConfig defaults, since NumberSetting() writes an int64_t
    // and leaves it alone when the setting is absent. The three sizes counted in KiB have their
    // defaults here instead.
    int64_t tables = c.tableCount, coup = c.tableCoupSeconds, shares = c.shareListLimit,
            requestKiB = 1024, timeout = c.requestTimeout, deadline = c.requestDeadline,
            connections = c.maxConnections, perAddress = c.connectionsPerAddress,
            busy = c.databaseBusyMs, burst = c.loginBurst, interval = c.loginInterval,
            idle = c.sessionIdleTimeout, lifetime = c.sessionLifetime, shareKiB = 256,
            perUser = c.sharesPerUser, listKiB = 1024;
    if (!NumberSetting(settings, "TableCount", kMaxTables, tables, error) ||
        !NumberSetting(settings, "TableCoupSeconds", 86400, coup, error) ||
        !NumberSetting(settings, "ShareListLimit", 10000, shares, error) ||
        !NumberSetting(settings, "ShareListBytes", 1024 * 1024, listKiB, error) ||
        !NumberSetting(settings, "ShareLimit", 64 * 1024, shareKiB, error) ||
        !NumberSetting(settings, "SharesPerUser", 1000000, perUser, error) ||
        !NumberSetting(settings, "RequestLimit", 1024 * 1024, requestKiB, error) ||
        !NumberSetting(settings, "RequestTimeout", 3600, timeout, error) ||
        !NumberSetting(settings, "RequestDeadline", 3600, deadline, error) ||
        !NumberSetting(settings, "MaxConnections", 65536, connections, error) ||
        !NumberSetting(settings, "ConnectionsPerAddress", 65536, perAddress, error) ||
        !NumberSetting(settings, "DatabaseBusyMs", 600000, busy, error) ||
        !NumberSetting(settings, "LoginBurst", 100000, burst, error) ||
        !NumberSetting(settings, "LoginInterval", 86400, interval, error) ||
        !NumberSetting(settings, "SessionIdleTimeout", 315360000, idle, error) ||
        !NumberSetting(settings, "SessionLifetime", 315360000, lifetime, error))
        return false;
    // TableCount 0 is allowed (no live tables).
    if (settings("TableCount") == "0") tables = 0;
    // The range checks above make these narrowing casts lossless. Sizes turn from KiB into bytes
    // here: the default share limit of 256 becomes 262144.
    c.tableCount = static_cast<int>(tables);
    c.tableCoupSeconds = static_cast<int>(coup);
    c.shareListLimit = static_cast<uint32_t>(shares);
    c.shareListBytes = static_cast<size_t>(listKiB) * 1024;
    c.shareLimit = static_cast<size_t>(shareKiB) * 1024;
    c.sharesPerUser = static_cast<uint32_t>(perUser);
    c.requestLimit = static_cast<size_t>(requestKiB) * 1024;
    c.requestTimeout = static_cast<int>(timeout);
    c.requestDeadline = static_cast<int>(deadline);
    c.maxConnections = static_cast<int>(connections);
    c.connectionsPerAddress = static_cast<int>(perAddress);
    c.databaseBusyMs = static_cast<int>(busy);
    c.loginBurst = static_cast<int>(burst);
    c.loginInterval = static_cast<int>(interval);
    c.sessionIdleTimeout = idle;
    c.sessionLifetime = lifetime;
    if (const std::string seed = settings("TableSeed"); !seed.empty()) {
        const auto [end, ec] = std::from_chars(seed.data(), seed.data() + seed.size(), c.tableSeed);
        if (ec != std::errc() || end != seed.data() + seed.size()) {
            error = "setting TableSeed must be a whole number";
            return false;
        }
        // A separate flag lets an explicit seed of 0 count as set; without the flag Create() draws
        // a random seed.
        c.tableSeedSet = true;
    }
    c.tlsCert = settings("TlsCertFile");
    c.tlsKey = settings("TlsKeyFile");
    // Both empty means plain HTTP, which Create() accepts on a loopback address or when it is
    // expressly allowed.
    if (c.tlsCert.empty() != c.tlsKey.empty()) {
        error = "TLS needs both TlsCertFile and TlsKeyFile";
        return false;
    }
    out = std::move(c);
    return true;
}

// Builds the service in order of dependence: settings, database, certificate, socket, then the
// shared state the handlers use. A step that fails sets `error` and returns null, and destroying
// `self` releases what the earlier steps opened. Serving begins only with Run().
std::unique_ptr<CService> CService::Create(ServiceOptions options, std::string& error) {
    std::unique_ptr<CService> self(new CService());
    if (!options.log) options.log = WriteLogLine;
    // The tables run on a steady clock, so a change of the system time does not disturb them. Such
    // a clock has no meaningful zero; its readings count relative to the start value given to
    // CLiveTables below.
    if (!options.clockMs)
        options.clockMs = [] {
            return std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::steady_clock::now().time_since_epoch())
                .count();
        };
    if (!options.clockSeconds) options.clockSeconds = [] { return NowSeconds(); };
    self->m_options = std::move(options);
    // `options` has been moved from, so everything below must read the stored copy through `o`.
    const ServiceOptions& o = self->m_options;
    if (!o.settings) {
        error = "no settings";
        return nullptr;
    }
    // Comes before the other libsodium calls, including the random seed below.
    if (!InitPasswords()) {
        error = "libsodium cannot be initialised";
        return nullptr;
    }
    if (!ReadServiceConfig(o.settings, self->m_config, error)) return nullptr;
    ServiceConfig& c = self->m_config;
    self->m_db = CDatabase::Open(o.dbPath, c.databaseBusyMs, error);
    if (!self->m_db) return nullptr;

    const bool tls = !c.tlsCert.empty();
    if (tls && !LoadTls(c.tlsCert, c.tlsKey, self->m_certPem, self->m_keyPem)) {
        error = "cannot load the TLS certificate " + c.tlsCert + " or its key";
        return nullptr;
    }
    self->m_server = CHttpServer::Listen(o.host, o.port, error);
    if (!self->m_server) return nullptr;
    // Tested after listening because the server itself tells whether its address is a loopback
    // one.
    if (!tls && !o.allowPlainHttp && !self->m_server->Loopback()) {
        error = "refusing plain HTTP on " + o.host +
                ", where passwords would cross the network readable: set TlsCertFile and "
                "TlsKeyFile, or give --allow-plain-http when a proxy in front terminates TLS";
        return nullptr;
    }
    self->m_port = self->m_server->Port();
    self->m_listenUrl = std::string(tls ? "https" : "http") + "://" + UrlHost(o.host) + ":" +
                        std::to_string(self->m_port);
    // Without a public address the table links use the listening one, which is known only now that
    // the port is.
    if (c.publicUrl.empty()) c.publicUrl = self->m_listenUrl;

    uint64_t seed = c.tableSeed;
    if (!c.tableSeedSet) randombytes_buf(&seed, sizeof seed);
    self->m_tables =
        std::make_unique<CLiveTables>(c.tableCount, c.tableCoupSeconds, seed, o.clockMs());
    // Logins beyond those being checked and a short queue are answered busy,
    // so that a flood of them never ties up the workers other requests need.
    const unsigned hashers = o.loginHashers != 0
                                 ? o.loginHashers
                                 : std::clamp(std::thread::hardware_concurrency(), 1u, 16u);
    // Checked logins and queued ones together must stay below kWorkers. With 16 hashers a queue of
    // 15 passes, as 16 < 32 - 15, while a queue of 16 is refused. The first test keeps the
    // unsigned subtraction from wrapping when the queue alone reaches 32.
    if (o.loginQueue >= kWorkers || hashers >= kWorkers - o.loginQueue) {
        error = "the logins being checked and queued must leave workers for other requests";
        return nullptr;
    }
    self->m_hashGate = std::make_unique<HashGate>(hashers, o.loginQueue);
    self->m_loginLimits = std::make_unique<CLoginLimits>(c.loginBurst, c.loginInterval);
    return self;
}

CService::~CService() {
    // Run() may still be busy on another thread; the members must last until it has stopped the
    // server.
    Stop();
}

void CService::Log(const std::string& line) const {
    m_options.log("vardane-service: " + line);
}

// The status starts as 404, so an unknown path or a known one with the wrong method simply falls
// through. POST paths must match in full. For GET only the "/road/" prefix is matched, and Road()
// judges the rest.
void CService::Handle(const HttpRequest& req, HttpResponse& res) {
    static constexpr std::pair<const char*, void (CService::*)(const HttpRequest&, HttpResponse&)>
        kCommands[] = {{protocol::kLoginPath, &CService::Login},
                       {protocol::kTableInfoPath, &CService::TableInfo},
                       {protocol::kSharePath, &CService::Share},
                       {protocol::kShareGetPath, &CService::ShareGet},
                       {protocol::kUnsharePath, &CService::Unshare}};
    res.status = 404;
    if (req.method == "POST") {
        for (const auto& [path, handler] : kCommands)
            if (req.path == path) return (this->*handler)(req, res);
    } else if (req.method == "GET" && req.path.rfind("/road/", 0) == 0) {
        Road(req, res);
    }
}

namespace {
// Numbers the tables from 1, both in the ids and in the links, and Road() turns the number back
// into an index from 0. The caller owns the array until it adds it to a reply.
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

}  // namespace

// Runs the cheap checks first: an account or address with too many failures is turned away before
// the database is read or a hash computed. The password is then verified under the gate, and
// success stores the digest of a fresh key under the account id. CheckSession() looks sessions up
// by that id, so a key from an earlier login stops matching.
void CService::Login(const HttpRequest& req, HttpResponse& res) {
    const auto form = SignedForm(req, res, m_config.signKey);
    if (!form) return;
    const auto name = Field(*form, protocol::kUsername);
    auto password = Field(*form, protocol::kPassword);
    if (!name || !password) return Answer(res, kCodeOther);
    // A destructor does the clearing so that each return below is covered, refusals included.
    struct Wipe {
        std::string& text;
        ~Wipe() { sodium_memzero(text.data(), text.size()); }
    } wipe{*password};
    const int64_t now = m_options.clockSeconds();
    if (!m_loginLimits->Allowed(*name, req.peer, now)) return Answer(res, kCodeTooManyLogins);
    UserRow user;
    const DbStatus found = m_db->FindUser(*name, user);
    // An unknown name goes on to the gate like a known one and ends as a bad login; only a failing
    // database stops here.
    if (found != DbStatus::kOk && found != DbStatus::kNotFound) return Answer(res, kCodeOther);
    bool ok = false;
    {
        // The block gives the slot back right after verification, so recording the result and
        // writing the session do not keep other logins waiting.
        HashGate::Pass pass(*m_hashGate, m_options.onLoginQueued);
        if (!pass.admitted()) return Answer(res, kCodeBusy);
        if (m_options.onLoginHashing) m_options.onLoginHashing();
        if (found == DbStatus::kOk) {
            ok = VerifyPassword(*password, user.pwhash);
        } else {
            VerifyNothing(*password);
        }
    }
    if (!ok) {
        // The clock is read again because queueing and hashing may have taken noticeable time
        // since `now`.
        m_loginLimits->Failed(*name, req.peer, m_options.clockSeconds());
        return Answer(res, kCodeBadLogin);
    }
    m_loginLimits->Succeeded(*name);
    const std::string key = NewSessionKey();
    // The key is sent only once its digest is stored; otherwise the client would hold a key that
    // no later request accepts.
    if (m_db->SetSession(user.id, SessionKeyDigest(key), m_options.clockSeconds()) !=
        DbStatus::kOk)
        return Answer(res, kCodeOther);
    cJSON* datas = cJSON_CreateObject();
    cJSON_AddNumberToObject(datas, "uid", user.id);
    cJSON_AddStringToObject(datas, "authkey", key.c_str());
    cJSON_AddItemToObject(datas, "table_info", TablesArray(m_tables->Count(), m_config.publicUrl));
    Answer(res, kCodeOk, datas);
}

void CService::TableInfo(const HttpRequest& req, HttpResponse& res) {
    const auto form = SignedForm(req, res, m_config.signKey);
    if (!form) return;
    // The field has to be present, but its value is not used. No session is needed for the table
    // list.
    if (!Field(*form, protocol::kExt)) return Answer(res, kCodeOther);
    cJSON* datas = cJSON_CreateObject();
    cJSON_AddItemToObject(datas, "table_info", TablesArray(m_tables->Count(), m_config.publicUrl));
    Answer(res, kCodeOk, datas);
}

// Sets `uid` only together with kCodeOk, so callers must test the code first. An account without a
// session and a key that does not match give the same code, while a key that matches but is too
// old gives kCodeSessionEnded.
int CService::CheckSession(const std::vector<FormField>& form, uint32_t& uid) {
    const auto uidText = Field(form, protocol::kUid);
    const auto key = Field(form, protocol::kAuthKey);
    if (!uidText || !key) return kCodeOther;
    const auto id = ParseUInt32(*uidText);
    if (!id) return kCodeOther;
    SessionRow session;
    const DbStatus st = m_db->FindSession(*id, session);
    if (st == DbStatus::kNotFound) return kCodeSessionElsewhere;
    if (st != DbStatus::kOk) return kCodeOther;
    if (!SameBytes(SessionKeyDigest(*key), session.keyhash)) return kCodeSessionElsewhere;
    // The lifetime runs from the login however busy the session is, the idle timeout from the last
    // stored use. With an idle timeout of 3600 and a use stored at 1000, a request at 4599 passes
    // and one at 4600 is refused. A request at 1059 passes without being written, so the idle time
    // still runs from 1000.
    const int64_t now = m_options.clockSeconds();
    if (now - session.created >= m_config.sessionLifetime ||
        now - session.used >= m_config.sessionIdleTimeout)
        return kCodeSessionEnded;
    // A failed write only shortens the session.
    if (now - session.used >= kSessionTouchSeconds)
        (void)m_db->TouchSession(*id, session.keyhash, now);
    uid = *id;
    return kCodeOk;
}

void CService::Share(const HttpRequest& req, HttpResponse& res) {
    const auto form = SignedForm(req, res, m_config.signKey);
    if (!form) return;
    const auto describe = Field(*form, protocol::kDescribe);
    const auto strategy = Field(*form, protocol::kStrategy);
    uint32_t uid = 0;
    // The session is judged before the members read above, so a client with a dead session is told
    // to log in again even if its share is malformed too.
    if (const int code = CheckSession(*form, uid); code != kCodeOk) return Answer(res, code);
    // The UTF-8 test must come before Utf16Length(), which counts correctly only on valid text.
    if (!describe || !strategy || !IsCleanUtf8(*describe) ||
        Utf16Length(*describe) > kDescribeLimit)
        return Answer(res, kCodeOther);
    if (std::string reason; !CheckShareText(*strategy, m_config.shareLimit, reason))
        return Answer(res, kCodeOther, nullptr, reason);
    // The limit per account is left to AddShare(), which reports it as kFull. That case gets a
    // reason the user can act on, whereas other database failures answer a bare 110.
    const DbStatus st = m_db->AddShare(uid, *describe, *strategy, m_options.clockSeconds(),
                                       nullptr, m_config.sharesPerUser);
    if (st == DbStatus::kNotFound) return Answer(res, kCodeSessionElsewhere);
    if (st == DbStatus::kFull)
        return Answer(res, kCodeOther, nullptr,
                      "the account has " + std::to_string(m_config.sharesPerUser) +
                          " shares already: remove one first");
    Answer(res, st == DbStatus::kOk ? kCodeOk : kCodeOther);
}

void CService::ShareGet(const HttpRequest& req, HttpResponse& res) {
    const auto form = SignedForm(req, res, m_config.signKey);
    if (!form) return;
    uint32_t uid = 0;
    if (const int code = CheckSession(*form, uid); code != kCodeOk) return Answer(res, code);
    uint32_t page = 0;
    // A missing page, or one given twice, reads as page 0; a value that is not a plain number is
    // refused.
    if (const auto text = Field(*form, protocol::kPage)) {
        const auto n = ParseUInt32(*text);
        if (!n) return Answer(res, kCodeOther);
        page = *n;
    }
    // Pages are cut by count and by bytes, and each begins where the one
    // before it was cut, so a share cut from a full page leads the next.
    std::vector<ShareRow> rows;
    // The last two arguments are a twentieth of the count and byte limits, but at least 1. A count
    // limit of 10 would give 0 and is raised to 1; the default of 1 MiB gives 52428 bytes.
    const uint32_t limit = m_config.shareListLimit;
    if (m_db->ListSharePage(page, limit, m_config.shareListBytes, rows,
                            std::max<uint32_t>(1, limit / 20),
                            std::max<size_t>(1, m_config.shareListBytes / 20)) != DbStatus::kOk)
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

void CService::Unshare(const HttpRequest& req, HttpResponse& res) {
    const auto form = SignedForm(req, res, m_config.signKey);
    if (!form) return;
    uint32_t uid = 0;
    if (const int code = CheckSession(*form, uid); code != kCodeOk) return Answer(res, code);
    const auto id = Field(*form, protocol::kShareId);
    const auto shareId = id ? ParseUInt32(*id) : std::nullopt;
    if (!shareId) return Answer(res, kCodeOther);
    // The account id goes along with the share id, and a share not found for this account is named
    // in the reply. `id` holds only digits by now, so it can be echoed as it came.
    const DbStatus st = m_db->DeleteShare(*shareId, uid);
    if (st == DbStatus::kNotFound)
        return Answer(res, kCodeOther, nullptr, "no share " + *id + " of this account");
    Answer(res, st == DbStatus::kOk ? kCodeOk : kCodeOther);
}

void CService::Road(const HttpRequest& req, HttpResponse& res) {
    // Handle() has matched "/road/", whose six characters are skipped here; without that check
    // substr() could throw on a shorter path.
    const std::string_view digits = std::string_view(req.path).substr(6);
    // Nine digits reach at most 999999999, which fits an int. "/road/3" serves index 2, while
    // "/road/0" and "/road/03" give 404.
    const auto id = digits.size() <= 9 ? ParseUInt32(digits) : std::nullopt;
    if (!id || *id < 1 || *id > static_cast<uint32_t>(m_tables->Count())) {
        res.status = 404;
        return;
    }
    res.status = 200;
    res.body = m_tables->Road(static_cast<int>(*id) - 1, m_options.clockMs());
    res.contentType = "text/plain; charset=utf-8";
}

// Blocks until Stop() is called. Returns false only when the server cannot start; a stop requested
// beforehand counts as a normal end and nothing is served.
bool CService::Run() {
    {
        std::lock_guard lock(m_stateMutex);
        // The flag is tested and m_inRun set under one lock, so a Stop() on another thread is
        // either seen here or waits for this run to finish.
        if (m_stopRequested) return true;
        m_inRun = true;
    }
    Log("serving " + std::to_string(m_tables->Count()) + " tables on " + m_listenUrl +
        (m_config.publicUrl != m_listenUrl ? " (public address " + m_config.publicUrl + ")" : ""));
    if (m_config.publicUrl == m_listenUrl &&
        (m_options.host == "0.0.0.0" || m_options.host == "::" || m_options.host.empty()))
        Log("warning: the road addresses name " + m_listenUrl +
            ", which other machines cannot reach: set PublicUrl");
    HttpLimits limits;
    limits.bodyLimit = m_config.requestLimit;
    limits.idleSeconds = static_cast<unsigned>(m_config.requestTimeout);
    limits.requestDeadline = std::chrono::seconds(m_config.requestDeadline);
    limits.maxConnections = static_cast<unsigned>(m_config.maxConnections);
    limits.connectionsPerAddress = static_cast<unsigned>(m_config.connectionsPerAddress);
    limits.workers = kWorkers;
    std::string error;
    // Starts without the state lock, so Stop() can record its request meanwhile. The wait below
    // tests the flag before sleeping and then goes straight on to stopping.
    const bool started = m_server->Start(
        limits, m_certPem, m_keyPem,
        [this](const HttpRequest& req, HttpResponse& res) { Handle(req, res); },
        [this](const std::string& line) { Log(line); }, error);
    std::unique_lock lock(m_stateMutex);
    if (started) {
        m_running = true;
        m_stateChanged.wait(lock, [this] { return m_stopRequested; });
        // The lock stays held while the server stops, so a waiting Stop() cannot return before
        // that is done.
        m_server->Stop();
        m_running = false;
    } else {
        Log(error);
    }
    // Cleared after a failed start as well; otherwise Stop(), and with it the destructor, would
    // wait forever.
    m_inRun = false;
    m_stateChanged.notify_all();
    return started;
}

// Wakes Run() and then waits on the same condition variable for it to finish. Without a run in
// progress it returns at once, and since the flag stays set, a later Run() returns without
// serving.
void CService::Stop() {
    std::unique_lock lock(m_stateMutex);
    m_stopRequested = true;
    m_stateChanged.notify_all();
    // A Run() in progress stops the server and returns.
    m_stateChanged.wait(lock, [this] { return !m_inRun; });
}

bool CService::Running() const {
    return m_running;
}

}  // namespace vardane::service
