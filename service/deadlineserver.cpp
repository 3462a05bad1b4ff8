/*
 * Serves one accepted socket, plain or TLS, for as many requests as keep-alive allows, without
 * letting a slow sender outlast its request's time. ServeConnection makes the socket non-blocking,
 * does the handshake if there is one, then alternates between waiting for a request and handing a
 * DeadlineStream to the caller's process function. The stream tries the socket first and sleeps in
 * poll only when the call cannot proceed. Reads take the length of that sleep from ReadWaitMs,
 * which depends on the last StartRequest; writes use the write timeout alone.
 */
#include "deadlineserver.h"

#include <fcntl.h>
#include <netdb.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <optional>

namespace vardane::service {

namespace {

using Clock = std::chrono::steady_clock;

struct SslFree {
    void operator()(SSL* ssl) const { SSL_free(ssl); }
};
using SslPtr = std::unique_ptr<SSL, SslFree>;

// Waits up to `ms` for `events` on `fd`: true when ready (or hung up, so
// that the next call sees the end).
bool WaitFor(int fd, short events, int ms) {
    // The end is fixed once, so a poll interrupted by a signal resumes with only the time left: of
    // 500 ms, a signal after 200 leaves 300. Zero or less returns false without polling, which is
    // how an expired deadline shows up here.
    if (ms <= 0) return false;
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        pollfd p{fd, events, 0};
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        if (left <= 0) return false;
        const int n = poll(&p, 1, static_cast<int>(left));
        if (n > 0) return true;
        if (n == 0 || errno != EINTR) return false;
    }
}

// Numeric forms only, so no name lookup can block the thread. On failure `ip` and `port` keep what
// the caller put there.
void Address(const sockaddr_storage& addr, socklen_t len, std::string& ip, int& port) {
    char host[NI_MAXHOST] = {};
    char serv[NI_MAXSERV] = {};
    if (getnameinfo(reinterpret_cast<const sockaddr*>(&addr), len, host, sizeof host, serv,
                    sizeof serv, NI_NUMERICHOST | NI_NUMERICSERV) != 0)
        return;
    ip = host;
    port = std::atoi(serv);
}

// A connection's bytes, plain or TLS, on a non-blocking socket. Reads wait
// at most the read timeout, and never past the current request's deadline.
class DeadlineStream final : public httplib::Stream {
public:
    DeadlineStream(int fd, SSL* ssl, const ConnectionTimeouts& timeouts)
        : m_fd(fd), m_ssl(ssl), m_timeouts(timeouts) {}

    // A request begins: its deadline runs from now.
    void StartRequest() { m_deadline = Clock::now() + m_timeouts.requestDeadline; }

    // The TLS handshake, within the current deadline.
    bool Handshake() {
        for (;;) {
            // SSL_get_error also looks at the thread's error queue, so an entry left by earlier
            // work would turn a plain request to wait into a failure. The same clearing precedes
            // the other SSL calls.
            ERR_clear_error();
            const int r = SSL_accept(m_ssl);
            if (r == 1) return true;
            // The wait is computed afresh each round, so a client that trickles its handshake
            // still runs into the deadline.
            if (!WaitForSsl(SSL_get_error(m_ssl, r), ReadWaitMs())) return false;
        }
    }

    // Whether the next request starts within `ms`; gives up early when
    // `listening` stops being a socket.
    bool WaitForRequest(int ms, const std::atomic<socket_t>& listening) {
        constexpr int kSliceMs = 100;
        // Waits in slices so that a stopped server is noticed within about 100 ms: for `ms` 250
        // they are 100, 100 and 50.
        for (int waited = 0; waited < ms; waited += kSliceMs) {
            if (listening == INVALID_SOCKET) return false;
            if (Buffered() || WaitFor(m_fd, POLLIN, std::min(kSliceMs, ms - waited))) return true;
        }
        return false;
    }

    bool is_readable() const override { return Buffered() || WaitFor(m_fd, POLLIN, ReadWaitMs()); }
    bool is_writable() const override { return WaitFor(m_fd, POLLOUT, m_timeouts.writeMs); }

    ssize_t read(char* ptr, size_t size) override {
        // The socket is read only when the buffer is used up, so a call may return less than
        // asked: with 10 bytes left and `size` 100 it returns 10.
        if (m_begin == m_end) {
            const ssize_t n = Fill();
            if (n <= 0) return n;
        }
        const size_t n = std::min(size, m_end - m_begin);
        std::memcpy(ptr, m_buffer + m_begin, n);
        m_begin += n;
        return static_cast<ssize_t>(n);
    }

    ssize_t write(const char* ptr, size_t size) override {
        // SSL_write takes an int. A cut or partial write is no error: the result tells the caller
        // how much was taken.
        size = std::min<size_t>(size, INT_MAX);
        for (;;) {
            if (m_ssl != nullptr) {
                ERR_clear_error();
                const int n = SSL_write(m_ssl, ptr, static_cast<int>(size));
                if (n > 0) return n;
                // After such a wait OpenSSL expects the same write again, so the loop leaves `ptr`
                // and `size` unchanged.
                if (!WaitForSsl(SSL_get_error(m_ssl, n), m_timeouts.writeMs)) return -1;
            } else {
                // Without MSG_NOSIGNAL, writing to a connection the peer has closed would raise
                // SIGPIPE, which by default ends the process.
                const ssize_t n = ::send(m_fd, ptr, size, MSG_NOSIGNAL);
                if (n >= 0) return n;
                if (errno == EINTR) continue;
                if ((errno != EAGAIN && errno != EWOULDBLOCK) ||
                    !WaitFor(m_fd, POLLOUT, m_timeouts.writeMs))
                    return -1;
            }
        }
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        sockaddr_storage addr{};
        socklen_t len = sizeof addr;
        if (getpeername(m_fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
            Address(addr, len, ip, port);
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        sockaddr_storage addr{};
        socklen_t len = sizeof addr;
        if (getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
            Address(addr, len, ip, port);
    }
    socket_t socket() const override { return m_fd; }

private:
    bool Buffered() const {
        // poll sees only the socket. Bytes already in m_buffer or decrypted inside OpenSSL, such
        // as a second request sent along with the first, must be checked first or the stream would
        // wait for data it already has.
        return m_begin < m_end || (m_ssl != nullptr && SSL_pending(m_ssl) > 0);
    }

    // The read timeout, cut short by the request's deadline.
    int ReadWaitMs() const {
        int ms = m_timeouts.readMs;
        if (m_deadline) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(*m_deadline - Clock::now());
            // With a read timeout of 5000 ms and 1200 left the wait is 1200; past the deadline it
            // is 0, never negative.
            ms = static_cast<int>(std::min<int64_t>(ms, std::max<int64_t>(left.count(), 0)));
        }
        return ms;
    }

    // After an SSL call that did not complete: waits for what it needs.
    bool WaitForSsl(int error, int ms) const {
        // The direction comes from OpenSSL, not from the caller: a TLS read may need to write
        // first, and a write to read. Any other error is final.
        if (error == SSL_ERROR_WANT_READ) return WaitFor(m_fd, POLLIN, ms);
        if (error == SSL_ERROR_WANT_WRITE) return WaitFor(m_fd, POLLOUT, ms);
        return false;
    }

    // Reads what has arrived into the buffer: its size, 0 at the end, -1 on
    // an error, the read timeout or the deadline.
    ssize_t Fill() {
        m_begin = m_end = 0;
        for (;;) {
            ssize_t n = 0;
            if (m_ssl != nullptr) {
                ERR_clear_error();
                n = SSL_read(m_ssl, m_buffer, sizeof m_buffer);
                if (n <= 0) {
                    const int error = SSL_get_error(m_ssl, static_cast<int>(n));
                    // Only the peer's orderly TLS close counts as the end; a connection that just
                    // breaks off gives -1.
                    if (error == SSL_ERROR_ZERO_RETURN) return 0;
                    if (!WaitForSsl(error, ReadWaitMs())) return -1;
                    continue;
                }
            } else {
                n = ::recv(m_fd, m_buffer, sizeof m_buffer, 0);
                if (n < 0) {
                    if (errno == EINTR) continue;
                    if ((errno != EAGAIN && errno != EWOULDBLOCK) ||
                        !WaitFor(m_fd, POLLIN, ReadWaitMs()))
                        return -1;
                    continue;
                }
            }
            m_end = static_cast<size_t>(n);
            return n;
        }
    }

    // Neither the socket nor the SSL object is owned here; ServeConnection frees both after the
    // last use of the stream.
    int m_fd;
    SSL* m_ssl;
    ConnectionTimeouts m_timeouts;
    // Empty until the first StartRequest; reads are then bounded by the read timeout alone.
    std::optional<Clock::time_point> m_deadline;
    char m_buffer[4096];
    // Unread bytes are [m_begin, m_end) of m_buffer; equal means empty.
    size_t m_begin = 0, m_end = 0;
};

}  // namespace

bool ServeConnection(int fd, SSL_CTX* ctx, const ConnectionTimeouts& timeouts,
                     const std::atomic<socket_t>& listening, const ProcessRequest& process) {
    bool ret = false;
    const int flags = fcntl(fd, F_GETFL);
    bool ready = flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
    SslPtr ssl;
    if (ready && ctx != nullptr) {
        ssl.reset(SSL_new(ctx));
        ready = ssl && SSL_set_fd(ssl.get(), fd) == 1;
    }
    DeadlineStream strm(fd, ssl.get(), timeouts);
    if (ready && ssl) {
        // The handshake counts towards the first request's time.
        strm.StartRequest();
        ready = strm.Handshake();
    }
    size_t count = timeouts.keepAliveMax;
    bool first = true;
    while (ready && count > 0 && strm.WaitForRequest(timeouts.keepAliveMs, listening)) {
        // On TLS the first request keeps the deadline set before the handshake; each later one,
        // and each plain one, gets a new deadline once its first bytes are there.
        if (!first || ctx == nullptr) strm.StartRequest();
        first = false;
        bool closed = false;
        // The second argument tells the handler to close after this request: it is the last one
        // allowed, or the server has stopped.
        ret = process(strm, count == 1 || listening == INVALID_SOCKET, closed);
        if (!ret || closed) break;
        --count;
    }
    if (ssl) {
        ERR_clear_error();
        SSL_shutdown(ssl.get());
    }
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
    return ret;
}

}  // namespace vardane::service
