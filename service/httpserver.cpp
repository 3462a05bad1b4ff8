/*
 * Runs an HTTP or HTTPS server on libmicrohttpd, whose I/O threads read and write while a separate
 * pool runs the handler. A request is created in OnUri, checked and collected in OnRequest, then
 * handed to a worker while its connection is suspended; the worker resumes the connection and
 * OnRequest queues the answer. OnCompleted logs and frees the request. A sweeper thread shuts down
 * connections whose request is late, sharing the connection set and deadlines with the callbacks
 * under one mutex. Listen must come before Start, and after Stop the object cannot be started
 * again.
 */
#include "httpserver.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <microhttpd.h>
#include <netdb.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_set>
#include <vector>

namespace vardane::service {

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kConnectionMemory = 32 * 1024;  // the library's buffer for one connection
// Counted before escaping, where one byte can become four characters, so a logged path can reach
// 2048 characters.
constexpr size_t kLoggedPathLimit = 512;

std::string NumericAddress(const sockaddr* addr) {
    // Every failure gives "-", so the log line keeps its number of columns.
    if (addr == nullptr) return "-";
    const socklen_t len =
        addr->sa_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
    char host[NI_MAXHOST] = {};
    if (getnameinfo(addr, len, host, sizeof host, nullptr, 0, NI_NUMERICHOST) != 0) return "-";
    return host;
}

// Runs jobs on a fixed set of threads; Finish() runs what is queued, then
// ends them.
class WorkerPool {
public:
    explicit WorkerPool(unsigned threads) {
        // At least one thread, since with none a submitted job would never run and its connection
        // would stay suspended. The threads start in the constructor's body, when all members,
        // m_finish included, are already initialised.
        for (unsigned i = 0; i < std::max(1u, threads); ++i)
            m_threads.emplace_back([this] { Work(); });
    }
    ~WorkerPool() { Finish(); }
    void Submit(std::function<void()> job) {
        {
            std::lock_guard lock(m_mutex);
            m_jobs.push_back(std::move(job));
        }
        m_changed.notify_one();
    }
    // May be called again: threads already joined are skipped. Stop() and the destructor rely on
    // this.
    void Finish() {
        {
            std::lock_guard lock(m_mutex);
            m_finish = true;
        }
        m_changed.notify_all();
        for (auto& t : m_threads)
            if (t.joinable()) t.join();
    }

private:
    void Work() {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock lock(m_mutex);
                m_changed.wait(lock, [&] { return !m_jobs.empty() || m_finish; });
                // Ends only on an empty queue, so jobs queued before Finish() still run even
                // though m_finish is set.
                if (m_jobs.empty()) return;
                job = std::move(m_jobs.front());
                m_jobs.pop_front();
            }
            // Runs without the lock, so that other workers can take jobs and Submit() does not
            // wait for a slow handler.
            job();
        }
    }
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::function<void()>> m_jobs;
    std::vector<std::thread> m_threads;
    bool m_finish = false;
};

struct Connection;

// One request from its request line to its completion. The phase moves from kReading to kHandling
// on the I/O thread once the body is whole, and to kAnswering on the worker; a refused request
// stays in kReading. The phase also tells OnCompleted whether the request was counted in
// `handling`.
struct Request {
    enum Phase { kReading, kHandling, kAnswering };
    Connection* connection = nullptr;
    std::string target;
    std::string method = "-";
    // Set by the first OnRequest call, which brings the head only.
    bool checked = false;
    Phase phase = kReading;
    std::string body;
    HttpResponse response;
    // 0 until an answer is chosen; logged as "-".
    int status = 0;
    size_t bytes = 0;
    bool logged = false;
    Clock::time_point start = Clock::now();
};

// What the server keeps for each open connection, created and deleted in OnConnection and
// reachable from the library through the socket context. It owns the current request.
struct Connection {
    int fd = -1;
    std::string peer;
    // Guarded by the server's connection mutex:
    bool timed = true;  // the deadline applies (not while a request is handled)
    Clock::time_point deadline;
    // Set once by the sweeper, so that the later callbacks can log the deadline as the cause
    // instead of a client that closed.
    bool cut = false;
    // Touched only by the connection's I/O thread, or by the worker while
    // the connection is suspended:
    std::unique_ptr<Request> request;
};

// Parses a Content-Length value as the library did; nullopt when malformed.
std::optional<uint64_t> Length(const char* text) {
    uint64_t n = 0;
    const char* end = text + std::strlen(text);
    const auto [p, ec] = std::from_chars(text, end, n);
    // Digits only, to the end of the text: "12 ", "+5" and the empty text are refused, and so is
    // 18446744073709551616, one past the largest uint64_t.
    if (ec != std::errc() || p != end || p == text) return std::nullopt;
    return n;
}

MHD_Result CollectField(void* cls, MHD_ValueKind, const char* key, const char* value) {
    // A field may come without a value; constructing a std::string from that null pointer would be
    // undefined.
    static_cast<std::vector<std::pair<std::string, std::string>>*>(cls)->emplace_back(
        key != nullptr ? key : "", value != nullptr ? value : "");
    return MHD_YES;
}

// Null means a normal end, for which Log adds no remark.
const char* EndReason(MHD_RequestTerminationCode code) {
    switch (code) {
        case MHD_REQUEST_TERMINATED_COMPLETED_OK:
            return nullptr;
        case MHD_REQUEST_TERMINATED_TIMEOUT_REACHED:
            return "cut: silent too long";
        case MHD_REQUEST_TERMINATED_DAEMON_SHUTDOWN:
            return "cut: server stopping";
        case MHD_REQUEST_TERMINATED_CLIENT_ABORT:
        case MHD_REQUEST_TERMINATED_READ_ERROR:
            return "cut: closed by the client";
        default:
            return "cut: error";
    }
}

}  // namespace

// Returns 0 to go on or the status to refuse with. It needs no connection, only the parsed parts
// of the head.
int CheckRequestHead(std::string_view method, std::string_view target, std::string_view version,
                     const std::vector<std::pair<std::string, std::string>>& fields,
                     const HttpLimits& limits) {
    // The 4 stands for the two spaces and the line end of the request line; for a field, for the
    // colon, the space and the line end. "GET / HTTP/1.1" with "Host: a" counts 3+1+8+4 and 4+1+4,
    // 25 bytes.
    size_t bytes = method.size() + target.size() + version.size() + 4;
    std::optional<uint64_t> length;
    bool lengthConflict = false, transferEncoding = false;
    for (const auto& [key, value] : fields) {
        bytes += key.size() + value.size() + 4;
        if (strcasecmp(key.c_str(), MHD_HTTP_HEADER_CONTENT_LENGTH) == 0) {
            const auto n = Length(value.c_str());
            // A repeated length is accepted when the values agree: 5 and 5 pass, 5 and 6 conflict.
            // Servers that picked different values would disagree on where the body ends.
            if (!n || (length && *length != *n)) lengthConflict = true;
            if (n) length = n;
        } else if (strcasecmp(key.c_str(), MHD_HTTP_HEADER_TRANSFER_ENCODING) == 0) {
            transferEncoding = true;
        }
    }
    // The order decides which status wins when several rules are broken: size first, then
    // contradictions, then a missing length, then the body's size.
    if (fields.size() > limits.headerFields || bytes > limits.headerBytes) return 431;
    if (lengthConflict || (length && transferEncoding)) return 400;
    // A transfer-encoded body has no size known in advance, so the client is told to send a length
    // instead.
    if (transferEncoding) return 411;
    if (length && *length > limits.bodyLimit) return 413;
    return 0;
}

// Keeps one log entry on one line whatever the client sent: a newline becomes \x0a. The backslash
// itself becomes \x5c, so an escape in the log cannot be confused with the same characters sent
// literally.
std::string EscapeForLog(std::string_view text) {
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        // Where char is signed, bytes from 0x80 up would be negative, and the shifts below would
        // index outside kHex.
        const auto b = static_cast<unsigned char>(ch);
        if (b >= 0x20 && b < 0x7f && b != '\\') {
            out += ch;
        } else {
            out += "\\x";
            out += kHex[b >> 4];
            out += kHex[b & 15];
        }
    }
    return out;
}

// The state behind the server, passed to every library callback as `cls`, so it must stay in place
// until the daemon has stopped.
struct CHttpServer::Impl {
    int listenFd = -1;
    int port = 0;
    int family = AF_INET;
    MHD_Daemon* daemon = nullptr;
    HttpLimits limits;
    HttpHandler handler;
    HttpLog log;
    std::unique_ptr<WorkerPool> workers;

    // Guards the set, `handling`, `stopping` and the marked fields of each Connection. Both the
    // sweeper and Stop() wait on connChanged, which is why it is signalled with notify_all.
    std::mutex connMutex;
    std::condition_variable connChanged;
    std::unordered_set<Connection*> connections;
    int handling = 0;  // requests between their whole arrival and their end
    bool stopping = false;
    std::thread sweeper;

    ~Impl() {
        if (listenFd >= 0) ::close(listenFd);
    }

    // Restarts the clock in either case; with `timed` false the sweeper ignores it.
    void SetDeadline(Connection& c, bool timed) {
        std::lock_guard lock(connMutex);
        c.timed = timed;
        c.deadline = Clock::now() + limits.requestDeadline;
    }

    // Cuts the connections whose request has not arrived in time.
    void Sweep() {
        // A tenth of the deadline, kept between 10 and 250 ms: a deadline of 10 s is checked every
        // 250 ms, one of 50 ms every 10. A late request is cut about one tick after its time at
        // most.
        const auto tick = std::clamp<std::chrono::milliseconds>(limits.requestDeadline / 10,
                                                                 std::chrono::milliseconds(10),
                                                                 std::chrono::milliseconds(250));
        std::unique_lock lock(connMutex);
        while (!stopping) {
            connChanged.wait_for(lock, tick);
            const auto now = Clock::now();
            // The pointers are valid because OnConnection takes a connection out of the set under
            // this mutex before deleting it.
            for (Connection* c : connections) {
                if (c->timed && !c->cut && now > c->deadline) {
                    c->cut = true;
                    ::shutdown(c->fd, SHUT_RDWR);  // the library sees the end and closes it
                }
            }
        }
    }

    void Log(const Connection* c, Request& r, const char* why) {
        // Several callbacks may report the same request's end; the first one writes the line.
        if (r.logged) return;
        r.logged = true;
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - r.start);
        // The query is left out of the log. Without a '?' find gives npos and substr keeps the
        // whole target.
        std::string path = r.target.substr(0, r.target.find('?'));
        const bool longPath = path.size() > kLoggedPathLimit;
        if (longPath) path.resize(kLoggedPathLimit);
        // For example "peer GET /a 200 5B 3ms", then the handler's note and the reason in brackets
        // if there are any. The parts a client or handler supplies are escaped; `why` is one of
        // the fixed texts in the callers.
        std::string line = (c != nullptr ? c->peer : std::string("-")) + " " +
                           EscapeForLog(r.method) + " " + EscapeForLog(path) +
                           (longPath ? "..." : "") + " " +
                           (r.status > 0 ? std::to_string(r.status) : std::string("-")) + " " +
                           std::to_string(r.bytes) + "B " + std::to_string(ms.count()) + "ms";
        if (!r.response.note.empty()) line += " " + EscapeForLog(r.response.note);
        if (why != nullptr) line += std::string(" (") + why + ")";
        // Called without connMutex, so a slow log does not hold up the sweeper. With several I/O
        // threads it can be entered by more than one at once.
        if (log) log(line);
    }

    static Connection* Of(MHD_Connection* connection) {
        const MHD_ConnectionInfo* info =
            MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
        return info != nullptr ? static_cast<Connection*>(info->socket_context) : nullptr;
    }

    static void OnConnection(void* cls, MHD_Connection* connection, void** socketContext,
                             MHD_ConnectionNotificationCode code) {
        auto& self = *static_cast<Impl*>(cls);
        if (code == MHD_CONNECTION_NOTIFY_STARTED) {
            auto* c = new Connection();
            if (const auto* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD))
                c->fd = info->connect_fd;
            if (const auto* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS))
                c->peer = NumericAddress(info->client_addr);
            {
                // From here the sweeper can see the connection, so its fd and deadline must be set
                // by now. The deadline runs from the connection's start, which covers a client
                // that connects and sends nothing.
                std::lock_guard lock(self.connMutex);
                c->deadline = Clock::now() + self.limits.requestDeadline;
                self.connections.insert(c);
            }
            *socketContext = c;
            return;
        }
        auto* c = static_cast<Connection*>(*socketContext);
        if (c == nullptr) return;
        bool cut = false;
        {
            std::lock_guard lock(self.connMutex);
            self.connections.erase(c);
            cut = c->cut;
        }
        // A request still held here never reached OnCompleted, for instance because its head never
        // arrived whole, so this is the last chance to log it.
        if (c->request) {
            if (const auto* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_HTTP_STATUS);
                info != nullptr && c->request->status == 0)
                c->request->status = static_cast<int>(info->http_status);
            self.Log(c, *c->request,
                     cut ? "cut: request deadline passed" : "cut: closed before an answer");
        }
        delete c;
        *socketContext = nullptr;
    }

    // Called as soon as the request line is known, before the header fields. The returned pointer
    // becomes the request context that OnRequest and OnCompleted receive.
    static void* OnUri(void* cls, const char* uri, MHD_Connection* connection) {
        auto& self = *static_cast<Impl*>(cls);
        Connection* c = Of(connection);
        auto r = std::make_unique<Request>();
        r->connection = c;
        r->target = uri != nullptr ? uri : "";
        Request* raw = r.get();
        if (c != nullptr) {
            if (c->request) self.Log(c, *c->request, "cut: replaced");
            c->request = std::move(r);
        } else {
            r.release();  // freed when the request completes
        }
        return raw;
    }

    static void OnCompleted(void* cls, MHD_Connection* connection, void** requestContext,
                            MHD_RequestTerminationCode code) {
        auto& self = *static_cast<Impl*>(cls);
        auto* r = static_cast<Request*>(*requestContext);
        *requestContext = nullptr;
        if (r == nullptr) return;
        Connection* c = r->connection;
        if (c == nullptr) c = Of(connection);
        bool cut = false;
        if (c != nullptr) {
            std::lock_guard lock(self.connMutex);
            // Copied under the lock, since the sweeper may be writing it.
            cut = c->cut;
        }
        // Must come before the request is freed below. A completed answer is logged as such even
        // if the cut came at the last moment.
        self.Log(c, *r,
                 code != MHD_REQUEST_TERMINATED_COMPLETED_OK && cut ? "cut: request deadline passed"
                                                                    : EndReason(code));
        // Matches the increment in OnRequest exactly: only requests that left kReading were
        // counted. Stop() waits for this count to reach 0.
        if (r->phase != Request::kReading) {
            std::lock_guard lock(self.connMutex);
            --self.handling;
            self.connChanged.notify_all();
        }
        // The next request on a kept-alive connection gets a fresh deadline, and the sweeper
        // watches the connection again.
        if (c != nullptr) self.SetDeadline(*c, true);
        if (r->connection == nullptr) {
            delete r;
        } else if (r->connection->request.get() == r) {
            r->connection->request.reset();
        }
    }

    // An answer with no body that ends the connection.
    static MHD_Result Refuse(MHD_Connection* connection, Request& r, int status) {
        // A null buffer of length 0 needs no copy or free. The close header matters because the
        // refused request's body may still be on its way and must not be read as another request.
        MHD_Response* res = MHD_create_response_from_buffer(0, nullptr, MHD_RESPMEM_PERSISTENT);
        if (res == nullptr) return MHD_NO;
        MHD_add_response_header(res, MHD_HTTP_HEADER_CONNECTION, "close");
        r.status = status;
        const MHD_Result q = MHD_queue_response(connection, static_cast<unsigned>(status), res);
        // Drops only this function's reference; the queued answer holds its own.
        MHD_destroy_response(res);
        return q;
    }

    // The first look at a request: its line and header fields, before any body.
    MHD_Result Check(MHD_Connection* connection, Request& r, const char* method,
                     const char* version) {
        r.checked = true;
        r.method = method;
        std::vector<std::pair<std::string, std::string>> fields;
        MHD_get_connection_values(connection, MHD_HEADER_KIND, CollectField, &fields);
        // A refusal is queued before any of the body is accepted, so an oversized upload costs no
        // memory here.
        if (const int status = CheckRequestHead(r.method, r.target, version, fields, limits))
            return Refuse(connection, r, status);
        // Within the limit (checked above): room for the whole body at once.
        if (const char* length = MHD_lookup_connection_value(connection, MHD_HEADER_KIND,
                                                             MHD_HTTP_HEADER_CONTENT_LENGTH))
            if (const auto n = Length(length)) r.body.reserve(static_cast<size_t>(*n));
        return MHD_YES;
    }

    MHD_Result Answer(MHD_Connection* connection, Request& r) {
        const std::string& body = r.response.body;
        MHD_Response* res = MHD_create_response_from_buffer(
            body.size(), const_cast<char*>(body.data()), MHD_RESPMEM_MUST_COPY);
        if (res == nullptr) return MHD_NO;
        if (!r.response.contentType.empty())
            MHD_add_response_header(res, MHD_HTTP_HEADER_CONTENT_TYPE,
                                    r.response.contentType.c_str());
        r.status = r.response.status;
        r.bytes = body.size();
        const MHD_Result q =
            MHD_queue_response(connection, static_cast<unsigned>(r.response.status), res);
        MHD_destroy_response(res);
        return q;
    }

    static MHD_Result OnRequest(void* cls, MHD_Connection* connection, const char* /*url*/,
                                const char* method, const char* version, const char* data,
                                size_t* size, void** requestContext) {
        auto& self = *static_cast<Impl*>(cls);
        auto* r = static_cast<Request*>(*requestContext);
        if (r == nullptr) return MHD_NO;  // no request line seen: cannot happen
        // The library first calls with the head and no data, then with pieces of the body, then
        // once more with size 0. Without `checked` the first call would look like the end of the
        // body.
        if (!r->checked) return self.Check(connection, *r, method, version);
        if (*size != 0) {
            // A second guard behind the check of the head: it compares the bytes that really
            // arrive. MHD_NO makes the library close the connection.
            if (r->phase != Request::kReading || r->body.size() + *size > self.limits.bodyLimit)
                return MHD_NO;
            r->body.append(data, *size);
            *size = 0;
            return MHD_YES;
        }
        if (r->phase == Request::kAnswering) return self.Answer(connection, *r);
        if (r->phase == Request::kHandling) return MHD_YES;  // resumed early; wait
        // The whole request is here: a worker handles it while the
        // connection waits, suspended.
        r->phase = Request::kHandling;
        Connection* c = r->connection;
        // The request has arrived, so a slow handler must not be cut by the sweeper. The deadline
        // stays off until OnCompleted, so it does not bound sending the answer either.
        if (c != nullptr) self.SetDeadline(*c, false);
        {
            std::lock_guard lock(self.connMutex);
            ++self.handling;
        }
        HttpRequest req;
        req.method = r->method;
        req.target = r->target;
        const size_t q = r->target.find('?');
        req.path = r->target.substr(0, q);
        // "/a?x=1" gives the path "/a" and the query "x=1"; `target` keeps both.
        if (q != std::string::npos) req.query = r->target.substr(q + 1);
        req.peer = c != nullptr ? c->peer : "-";
        req.body = std::move(r->body);
        // Suspend before submitting: a quick worker could otherwise resume a connection that is
        // not suspended yet, and the suspension that followed would have nobody to end it.
        MHD_suspend_connection(connection);
        // `r` stays valid without a lock: the library does not complete a suspended connection's
        // request, so until the resume only the worker uses it.
        self.workers->Submit([&self, connection, r, req = std::move(req)]() {
            // An exception leaving the job would end the process, as it would leave a
            // std::thread's function. Here it becomes a 500, and the connection is still resumed.
            try {
                self.handler(req, r->response);
            } catch (...) {
                r->response = HttpResponse{500, {}, {}, "handler failed"};
            }
            // The phase must be set before the resume. After it an I/O thread may answer and free
            // the request at once, so the job must not touch `r` again.
            r->phase = Request::kAnswering;
            MHD_resume_connection(connection);
        });
        return MHD_YES;
    }
};

CHttpServer::CHttpServer(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}

CHttpServer::~CHttpServer() {
    Stop();
}

int CHttpServer::Port() const {
    return m_impl->port;
}

bool CHttpServer::Loopback() const {
    sockaddr_storage bound{};
    socklen_t len = sizeof bound;
    if (m_impl->listenFd < 0 ||
        getsockname(m_impl->listenFd, reinterpret_cast<sockaddr*>(&bound), &len) != 0)
        return false;
    if (bound.ss_family == AF_INET)
        return (ntohl(reinterpret_cast<sockaddr_in*>(&bound)->sin_addr.s_addr) >> 24) == 127;
    if (bound.ss_family != AF_INET6) return false;
    const in6_addr& a = reinterpret_cast<sockaddr_in6*>(&bound)->sin6_addr;
    if (IN6_IS_ADDR_LOOPBACK(&a)) return true;
    return IN6_IS_ADDR_V4MAPPED(&a) && a.s6_addr[12] == 127;
}

// Binds and listens but serves nothing yet: the port is known and held before Start is called. An
// empty host means every local address, through AI_PASSIVE.
std::unique_ptr<CHttpServer> CHttpServer::Listen(const std::string& host, int port,
                                                 std::string& error) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    if (const int rc = getaddrinfo(host.empty() ? nullptr : host.c_str(), service.c_str(), &hints,
                                   &found);
        rc != 0) {
        error = "cannot listen on " + host + ":" + service + ": " + gai_strerror(rc);
        return nullptr;
    }
    auto impl = std::make_unique<Impl>();
    std::string why = "no address";
    // Takes the first address that works and tries no further, so the server listens on one socket
    // even if the host has several addresses.
    for (addrinfo* a = found; a != nullptr && impl->listenFd < 0; a = a->ai_next) {
        const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) continue;
        const int yes = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        if (::bind(fd, a->ai_addr, a->ai_addrlen) == 0 && ::listen(fd, SOMAXCONN) == 0 &&
            fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK) == 0) {
            impl->listenFd = fd;
            impl->family = a->ai_family;
        } else {
            // Read before the close, which may change errno.
            why = std::strerror(errno);
            ::close(fd);
        }
    }
    freeaddrinfo(found);
    if (impl->listenFd < 0) {
        error = "cannot listen on " + host + ":" + service + ": " + why;
        return nullptr;
    }
    sockaddr_storage bound{};
    socklen_t len = sizeof bound;
    getsockname(impl->listenFd, reinterpret_cast<sockaddr*>(&bound), &len);
    // Asked from the socket because port 0 lets the system choose one.
    impl->port = ntohs(bound.ss_family == AF_INET6
                           ? reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port
                           : reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
    return std::unique_ptr<CHttpServer>(new CHttpServer(std::move(impl)));
}

bool CHttpServer::Start(const HttpLimits& limits, const std::string& certPem,
                        const std::string& keyPem, HttpHandler handler, HttpLog log,
                        std::string& error) {
    Impl& s = *m_impl;
    if (s.daemon != nullptr || s.listenFd < 0) {
        error = "the server is already started or stopped";
        return false;
    }
    s.limits = limits;
    s.handler = std::move(handler);
    s.log = std::move(log);
    s.workers = std::make_unique<WorkerPool>(limits.workers);
    s.stopping = false;
    // Runs before the daemon does, so the first connection is already watched. It uses `limits`,
    // which is why that is set above.
    s.sweeper = std::thread([&s] { s.Sweep(); });

    // TLS needs both texts; with either one empty the server speaks plain HTTP.
    const bool tls = !certPem.empty() && !keyPem.empty();
    // Suspending connections has to be enabled at the start; OnRequest depends on it.
    unsigned flags = MHD_USE_EPOLL_INTERNAL_THREAD | MHD_ALLOW_SUSPEND_RESUME;
    if (s.family == AF_INET6) flags |= MHD_USE_IPv6;
    if (tls) flags |= MHD_USE_TLS;
    std::vector<MHD_OptionItem> options = {
        {MHD_OPTION_LISTEN_SOCKET, s.listenFd, nullptr},
        {MHD_OPTION_THREAD_POOL_SIZE, std::max(1u, limits.ioThreads), nullptr},
        {MHD_OPTION_CONNECTION_LIMIT, limits.maxConnections, nullptr},
        {MHD_OPTION_PER_IP_CONNECTION_LIMIT, limits.connectionsPerAddress, nullptr},
        {MHD_OPTION_CONNECTION_MEMORY_LIMIT, static_cast<intptr_t>(kConnectionMemory), nullptr},
        {MHD_OPTION_CONNECTION_TIMEOUT, limits.idleSeconds, nullptr},
        {MHD_OPTION_STRICT_FOR_CLIENT, 1, nullptr},
        {MHD_OPTION_NOTIFY_CONNECTION, reinterpret_cast<intptr_t>(&Impl::OnConnection), &s},
        {MHD_OPTION_URI_LOG_CALLBACK, reinterpret_cast<intptr_t>(&Impl::OnUri), &s},
        {MHD_OPTION_NOTIFY_COMPLETED, reinterpret_cast<intptr_t>(&Impl::OnCompleted), &s},
    };
    if (tls) {
        options.push_back({MHD_OPTION_HTTPS_MEM_CERT, 0, const_cast<char*>(certPem.c_str())});
        options.push_back({MHD_OPTION_HTTPS_MEM_KEY, 0, const_cast<char*>(keyPem.c_str())});
    }
    // The library reads the array up to this entry, so it must stay last, after the TLS options.
    options.push_back({MHD_OPTION_END, 0, nullptr});
    s.daemon = MHD_start_daemon(flags, 0, nullptr, nullptr, &Impl::OnRequest, &s,
                                MHD_OPTION_ARRAY, options.data(), MHD_OPTION_END);
    if (s.daemon == nullptr) {
        error = tls ? "the HTTPS server cannot start (is the certificate or key unusable?)"
                    : "the HTTP server cannot start";
        // Joins the sweeper and workers started above. It also gives up the listening socket, so a
        // failed start cannot be repeated on this object.
        Stop();
        return false;
    }
    return true;
}

// Can be called at any stage and more than once: after Listen alone, after a failed Start, and
// again from the destructor, since each step checks whether there is anything to end.
void CHttpServer::Stop() {
    Impl& s = *m_impl;
    if (s.daemon != nullptr) {
        // No new connections; then the requests being handled are finished
        // and answered (bounded by the idle timeout) before all is closed.
        // Once quiesced the listening socket is ours to close; otherwise the
        // library closes it.
        s.listenFd = MHD_quiesce_daemon(s.daemon);
        // Runs the jobs already queued, each of which resumes its connection. The daemon must
        // still be running here, since its threads send those answers.
        s.workers->Finish();
        {
            std::unique_lock lock(s.connMutex);
            // Waits for OnCompleted to bring the count to 0, but gives up after idleSeconds so
            // that a client that does not read its answer cannot hold up the stop.
            s.connChanged.wait_for(lock, std::chrono::seconds(s.limits.idleSeconds),
                                   [&] { return s.handling == 0; });
        }
    }
    {
        // Set under the mutex so that the sweeper cannot miss it between testing the flag and
        // starting to wait.
        std::lock_guard lock(s.connMutex);
        s.stopping = true;
    }
    s.connChanged.notify_all();
    if (s.sweeper.joinable()) s.sweeper.join();
    if (s.daemon != nullptr) {
        // Ends the library's threads and closes the remaining connections, so the callbacks still
        // run during this call and need Impl intact.
        MHD_stop_daemon(s.daemon);
        s.daemon = nullptr;
    }
    // Needed when the daemon never started, as the first block was skipped then; otherwise it
    // finds the threads already joined.
    if (s.workers) s.workers->Finish();
    if (s.listenFd >= 0) {
        ::close(s.listenFd);
        // Keeps ~Impl and a second Stop() from closing a descriptor number that may by then belong
        // to something else, and makes Start refuse.
        s.listenFd = -1;
    }
}

}  // namespace vardane::service
