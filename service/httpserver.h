#pragma once
// The service's HTTP/1.1 server over libmicrohttpd: a few event-driven I/O
// threads hold every connection (an idle or slow connection costs no thread),
// and whole requests are handed to a pool of worker threads.
//
// What a client may send is bounded before anything is buffered:
//   - the request line and header fields together: headerBytes and
//     headerFields (431; the library itself answers 431 past its 32 KiB
//     connection buffer);
//   - a body: Content-Length up to bodyLimit (413 at once, before a byte of
//     the body is read); a body in chunks, or any Transfer-Encoding, is not
//     taken (411 at once), since the library cannot answer in the middle of a
//     chunked upload;
//   - Content-Length given twice with different values, or together with
//     Transfer-Encoding: 400 (the library would take the first one and read
//     what follows as a new request);
// each of these answers closes the connection. A request must arrive whole
// within requestDeadline of its start (for a new connection, of its accept;
// on a kept-alive one, of the end of the previous answer), and the client
// may stay silent at most idleSeconds; past either the connection is cut.
// At most maxConnections connections are held, at most connectionsPerAddress
// from one address; more are closed at accept.
//
// One log line per request: peer address, method, path, status, bytes of the
// body answered, milliseconds, and the handler's note; every byte outside
// printable ASCII is escaped, so no client can forge or break a line. A
// request cut off before its answer is logged with why.
//
// Threading: Start() and Stop() from one thread; handlers and the log run on
// the worker and I/O threads.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vardane::service {

struct HttpRequest {
    std::string method;
    std::string target;  // as sent: path and query, not decoded
    std::string path;    // target before '?'
    std::string query;   // target after '?' (empty without one)
    std::string peer;    // the client's address
    std::string body;
};

struct HttpResponse {
    int status = 200;
    std::string contentType;
    std::string body;
    std::string note;  // added to the request's log line; never a secret
};

struct HttpLimits {
    size_t bodyLimit = 1024 * 1024;
    size_t headerBytes = 16 * 1024;
    size_t headerFields = 100;
    unsigned idleSeconds = 10;
    std::chrono::milliseconds requestDeadline{30000};
    unsigned maxConnections = 1024;
    unsigned connectionsPerAddress = 16;
    unsigned ioThreads = 2;
    unsigned workers = 16;
};

using HttpHandler = std::function<void(const HttpRequest&, HttpResponse&)>;
using HttpLog = std::function<void(const std::string&)>;

// `text` with every byte outside printable ASCII, and the backslash, written
// as \xHH: what a log line may show of a client's bytes.
std::string EscapeForLog(std::string_view text);

// The status a request's head is refused with before any of its body is
// read (400, 411, 413, 431), or 0 when it may go on.
int CheckRequestHead(std::string_view method, std::string_view target, std::string_view version,
                     const std::vector<std::pair<std::string, std::string>>& fields,
                     const HttpLimits& limits);

class CHttpServer {
public:
    // Binds and listens on host:port (port 0: any free port). Null with
    // `error` when that fails.
    static std::unique_ptr<CHttpServer> Listen(const std::string& host, int port,
                                               std::string& error);
    ~CHttpServer();
    CHttpServer(const CHttpServer&) = delete;
    CHttpServer& operator=(const CHttpServer&) = delete;

    int Port() const;
    // Whether the bound address is a loopback one (127.0.0.0/8, ::1).
    bool Loopback() const;

    // Serves on the server's own threads until Stop(); TLS with the PEM texts
    // when both are given. False with `error` when serving cannot start.
    bool Start(const HttpLimits& limits, const std::string& certPem, const std::string& keyPem,
               HttpHandler handler, HttpLog log, std::string& error);
    // Stops accepting, finishes the requests being handled, closes every
    // connection. Safe to call twice, and before Start().
    void Stop();

private:
    struct Impl;
    explicit CHttpServer(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

}  // namespace vardane::service
