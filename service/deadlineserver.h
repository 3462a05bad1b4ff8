#pragma once
// HTTP and HTTPS servers that give each whole request a deadline.
//
// httplib's read timeout is per read: a client that sends one byte just
// before each read runs out of time could hold a worker thread for as long as
// it liked. These servers serve each accepted connection themselves, through
// a stream whose reads end at the earlier of the read timeout and the
// request's deadline, and let httplib parse, route and answer each request as
// usual. A request has `requestDeadline` from its first byte (for HTTPS, from
// the start of the connection's handshake for its first request) to arrive
// whole; past it the connection is closed. Writing the reply is bounded by the
// write timeout alone.
//
// Keep-alive follows the server's settings: the next request must start
// within the keep-alive timeout, and at most keep_alive_max_count requests
// are served on one connection. A stopped server ends its idle connections.

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <type_traits>
#include <utility>

namespace vardane::service {

struct ConnectionTimeouts {
    int readMs = 0;       // one read (httplib's read timeout)
    int writeMs = 0;      // one write
    int keepAliveMs = 0;  // waiting for the next request
    size_t keepAliveMax = 1;
    std::chrono::milliseconds requestDeadline{0};
};

// Handles one request read from the stream: httplib's process_request.
using ProcessRequest =
    std::function<bool(httplib::Stream& strm, bool closeConnection, bool& connectionClosed)>;

// Serves the accepted socket `fd` (TLS through `ctx` when not null) until
// the client closes it, a deadline or timeout passes, or `listening` is no
// longer a socket (the server stopped); then closes it. True when the last
// request was handled.
bool ServeConnection(int fd, SSL_CTX* ctx, const ConnectionTimeouts& timeouts,
                     const std::atomic<socket_t>& listening, const ProcessRequest& process);

template <class Base>
class CDeadlineServerOf final : public Base {
public:
    template <class... Args>
    explicit CDeadlineServerOf(std::chrono::milliseconds requestDeadline, Args&&... args)
        : Base(std::forward<Args>(args)...), m_requestDeadline(requestDeadline) {}

private:
    static int Ms(time_t sec, time_t usec) { return static_cast<int>(sec * 1000 + usec / 1000); }

    bool process_and_close_socket(socket_t sock) override {
        SSL_CTX* ctx = nullptr;
        if constexpr (std::is_base_of_v<httplib::SSLServer, Base>) ctx = this->ssl_context();
        const ConnectionTimeouts timeouts{Ms(this->read_timeout_sec_, this->read_timeout_usec_),
                                          Ms(this->write_timeout_sec_, this->write_timeout_usec_),
                                          Ms(this->keep_alive_timeout_sec_, 0),
                                          this->keep_alive_max_count_, m_requestDeadline};
        return ServeConnection(sock, ctx, timeouts, this->svr_sock_,
                               [this](httplib::Stream& strm, bool close, bool& closed) {
                                   return this->process_request(strm, close, closed, nullptr);
                               });
    }

    std::chrono::milliseconds m_requestDeadline;
};

using CDeadlineServer = CDeadlineServerOf<httplib::Server>;
using CDeadlineSslServer = CDeadlineServerOf<httplib::SSLServer>;

}  // namespace vardane::service
