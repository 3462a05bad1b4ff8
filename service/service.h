#pragma once
// vardane-service: the server of the service protocol (protocol.h) over
// the event-driven HTTP server of httpserver.h, with its accounts and shares in SQLite (database.h) and its
// live tables dealt by the strategy lab's dealer (livetables.h).
//
// Settings (vardane.ini, section [Installation], VARDANE_* over it):
//   SignKey            the signing key the clients share (required)
//   PublicUrl          base address of the road URLs in the table list
//                      (default: scheme://listen-address)
//   TableCount         simulated tables (default 4, at most 100)
//   TableCoupSeconds   seconds between two coups of a table (default 25)
//   TableSeed          the tables' dealer seed (default: random at start)
//   ShareLimit         largest strategy text of a share in KiB (default 256)
//   SharesPerUser      shares one account may have published (default 100);
//                      past it a publish is refused until one is removed
//   ShareListLimit     shares in one fetch reply (default 200) ...
//   ShareListBytes     ... holding at most this many KiB of descriptions and
//                      strategies (default 1024). Newest first, in rounds: an
//                      account's newest ShareListLimit/20 shares, or its
//                      newest ShareListBytes/20, before its older ones. A
//                      fetch's "page" (from 0) begins where the page before
//                      it was cut, by count or by bytes
//   RequestLimit       largest request body in KiB (default 1024; larger: 413)
//   RequestTimeout     seconds a client may stay silent, mid-request or
//                      between two requests (default 10)
//   RequestDeadline    seconds a client may take to send one whole request
//                      (default 30)
//   MaxConnections     connections held at once (default 1024); more are
//                      closed at accept
//   ConnectionsPerAddress  connections held at once from one address
//                      (default 16)
//   LoginBurst         failed logins for one account, or from one address,
//                      after which logins are refused (default 10) ...
//   LoginInterval      ... until the oldest of them is this many seconds old
//                      (default 60)
//   SessionIdleTimeout seconds without a request that end a session
//                      (default 43200)
//   SessionLifetime    seconds after login that end a session (default 604800)
//   DatabaseBusyMs     how long a write waits for a database locked by another
//                      program before answering 110 (default 2000)
//   TlsCertFile, TlsKeyFile  PEM files; both set: HTTPS
//
// Threading: Create() and Run() on one thread; Stop() from any thread (a
// signal-waiting thread). Connections are held by a few I/O threads; whole
// requests are handled on a pool of worker threads.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "database.h"
#include "httpserver.h"
#include "livetables.h"
#include "loginlimits.h"
#include "passwords.h"
#include "protocol.h"
#include "util/settings.h"

namespace vardane::service {

struct ServiceOptions {
    std::string dbPath;
    std::string host = "127.0.0.1";  // IPv4 or IPv6 literal, or a name
    int port = 0;                    // 0: any free port
    SettingSource settings;          // required
    // Plain HTTP on an address other than loopback: only when TLS is
    // terminated in front of the service.
    bool allowPlainHttp = false;
    // Milliseconds on a monotonic scale for the live tables; default the
    // steady clock.
    std::function<int64_t()> clockMs;
    // Seconds since the epoch for sessions, login limits and shares; default
    // the system clock.
    std::function<int64_t()> clockSeconds;
    // One log line (no newline); default: stderr. Never given a secret.
    std::function<void(const std::string&)> log;
    // Password checks that run at once (0: one per processor, at most 16) and logins
    // that may wait for one; a login beyond both is answered busy (113).
    // Together fewer than the server's 32 workers.
    unsigned loginHashers = 0;
    size_t loginQueue = 8;
    // For tests, called on the login's worker thread: as it starts to wait
    // for a password check (the queue), and as its check begins.
    std::function<void()> onLoginQueued;
    std::function<void()> onLoginHashing;
};

struct ServiceConfig {
    std::string signKey;
    std::string publicUrl;
    int tableCount = 4;
    int tableCoupSeconds = 25;
    uint64_t tableSeed = 0;
    bool tableSeedSet = false;
    uint32_t shareListLimit = 200;
    size_t shareListBytes = 1024 * 1024;
    size_t shareLimit = 256 * 1024;
    uint32_t sharesPerUser = 100;
    size_t requestLimit = 1024 * 1024;
    int requestTimeout = 10;
    int requestDeadline = 30;
    int maxConnections = 1024;
    int connectionsPerAddress = 16;
    int databaseBusyMs = 2000;
    int loginBurst = 10;
    int loginInterval = 60;
    int64_t sessionIdleTimeout = 43200;
    int64_t sessionLifetime = 604800;
    std::string tlsCert, tlsKey;
};

// Reads and checks the settings; false with `error` naming the bad key.
bool ReadServiceConfig(const SettingSource& settings, ServiceConfig& out, std::string& error);

class CService {
public:
    // Reads the settings, opens the database and binds the listening socket.
    // Null with `error` set when any of that fails.
    static std::unique_ptr<CService> Create(ServiceOptions options, std::string& error);
    ~CService();
    CService(const CService&) = delete;
    CService& operator=(const CService&) = delete;

    int Port() const { return m_port; }
    // "http://host:port" or "https://host:port" as bound.
    const std::string& ListenUrl() const { return m_listenUrl; }
    // The base of the road URLs (PublicUrl, or ListenUrl).
    const std::string& PublicUrl() const { return m_config.publicUrl; }
    const ServiceConfig& Config() const { return m_config; }
    CDatabase& Database() { return *m_db; }

    // Serves until Stop(); the requests in flight are finished before it
    // returns. False when serving could not start.
    bool Run();
    // Thread-safe; Run() returns soon after. Safe before Run() too.
    void Stop();
    // Whether Run() is accepting connections.
    bool Running() const;

    // Answers one whole request (what the HTTP server's workers call).
    void Handle(const HttpRequest& req, HttpResponse& res);

private:
    CService() = default;
    void Login(const HttpRequest& req, HttpResponse& res);
    void TableInfo(const HttpRequest& req, HttpResponse& res);
    void Share(const HttpRequest& req, HttpResponse& res);
    void ShareGet(const HttpRequest& req, HttpResponse& res);
    void Unshare(const HttpRequest& req, HttpResponse& res);
    void Road(const HttpRequest& req, HttpResponse& res);
    // The account of a signed session command, or the code to answer.
    int CheckSession(const std::vector<FormField>& form, uint32_t& uid);
    void Log(const std::string& line) const;

    ServiceOptions m_options;
    ServiceConfig m_config;
    std::unique_ptr<CDatabase> m_db;
    std::unique_ptr<CLiveTables> m_tables;
    std::unique_ptr<HashGate> m_hashGate;
    std::unique_ptr<CLoginLimits> m_loginLimits;
    std::unique_ptr<CHttpServer> m_server;
    std::string m_certPem, m_keyPem;
    int m_port = 0;
    std::string m_listenUrl;
    std::mutex m_stateMutex;
    std::condition_variable m_stateChanged;
    bool m_stopRequested = false;  // guarded by m_stateMutex
    bool m_inRun = false;          // guarded by m_stateMutex
    std::atomic<bool> m_running{false};
};

// Splits "ADDR:PORT" ("[v6]:PORT" for IPv6); false when it is not that form.
bool ParseListen(const std::string& text, std::string& host, int& port);

}  // namespace vardane::service
