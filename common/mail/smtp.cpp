/*
 * Sends one mail over an IPv4 socket, in the clear or under TLS, and reports failures as an ECSmtp
 * with a numeric code. Send checks the fields, opens a Connection and runs Dialogue, which goes
 * through greeting, login, sender, recipients and data in that fixed order, comparing each reply
 * code with the one it needs. Between DATA and the final dot, BuildHeader, SendBody and
 * SendAttachments supply the message. The socket is non-blocking, and its waits go through Poll,
 * which applies both the limit for one wait and the deadline of the whole dialogue.
 */
#include "mail/smtp.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string_view>

#include "util/fileutil.h"
#include "util/uniquefd.h"

namespace vardane {

// ---------------------------------------------------------------------------
// Error texts

namespace {
struct ErrorEntry {
    int code;
    const char* text;
};
// Codes 109 (WSA_SELECT) and 403 (CONNECT_TIMEOUT) have no text of their own.
constexpr ErrorEntry kErrorTexts[] = {
    {ECSmtp::CSMTP_NO_ERROR, ""},
    {ECSmtp::WSA_STARTUP, "Unable to initialise winsock2"},
    {ECSmtp::WSA_VER, "Wrong version of the winsock2"},
    {ECSmtp::WSA_SEND, "Function send() failed"},
    {ECSmtp::WSA_RECV, "Function recv() failed"},
    {ECSmtp::WSA_CONNECT, "Function connect failed"},
    {ECSmtp::WSA_GETHOSTBY_NAME_ADDR, "Unable to determine remote server"},
    {ECSmtp::WSA_INVALID_SOCKET, "Invalid winsock2 socket"},
    {ECSmtp::WSA_HOSTNAME, "Function hostname() failed"},
    {ECSmtp::WSA_IOCTLSOCKET, "Function ioctlsocket() failed"},
    {ECSmtp::BAD_IPV4_ADDR, "Improper IPv4 address"},
    {ECSmtp::UNDEF_MSG_HEADER, "Undefined message header"},
    {ECSmtp::UNDEF_MAIL_FROM, "Undefined mail sender"},
    {ECSmtp::UNDEF_SUBJECT, "Undefined message subject"},
    {ECSmtp::UNDEF_RECIPIENTS, "Undefined at least one reciepent"},
    {ECSmtp::UNDEF_LOGIN, "Undefined user login"},
    {ECSmtp::UNDEF_PASSWORD, "Undefined user password"},
    {ECSmtp::UNDEF_RECIPIENT_MAIL, "Undefined recipent mail"},
    {ECSmtp::LINE_BREAK_IN_FIELD, "Line break in an address, a name or the subject"},
    {ECSmtp::COMMAND_MAIL_FROM, "Server returned error after sending MAIL FROM"},
    {ECSmtp::COMMAND_EHLO, "Server returned error after sending EHLO"},
    {ECSmtp::COMMAND_AUTH_LOGIN, "Server returned error after sending AUTH LOGIN"},
    {ECSmtp::COMMAND_DATA, "Server returned error after sending DATA"},
    {ECSmtp::COMMAND_QUIT, "Server returned error after sending QUIT"},
    {ECSmtp::COMMAND_RCPT_TO, "Server returned error after sending RCPT TO"},
    {ECSmtp::MSG_BODY_ERROR, "Error in message body"},
    {ECSmtp::COMMAND_STARTTLS, "Server returned error after sending STARTTLS"},
    {ECSmtp::CONNECTION_CLOSED, "Server has closed the connection"},
    {ECSmtp::SERVER_NOT_READY, "Server is not ready"},
    {ECSmtp::SERVER_NOT_RESPONDING, "Server not responding"},
    {ECSmtp::FILE_NOT_EXIST, "File not exist"},
    {ECSmtp::MSG_TOO_BIG, "Message is too big"},
    {ECSmtp::BAD_LOGIN_PASS, "Bad login or password"},
    {ECSmtp::UNDEF_XYZ_RESPONSE, "Undefined xyz SMTP response"},
    {ECSmtp::LACK_OF_MEMORY, "Lack of memory"},
    {ECSmtp::TIME_ERROR, "time() error"},
    {ECSmtp::RECVBUF_IS_EMPTY, "RecvBuf is empty"},
    {ECSmtp::SENDBUF_IS_EMPTY, "SendBuf is empty"},
    {ECSmtp::OUT_OF_MSG_RANGE, "Specified line number is out of message size"},
    {ECSmtp::TLS_FAILED, "Unable to establish a secure connection"},
    {ECSmtp::TLS_CERTIFICATE, "Server certificate not trusted"},
    {ECSmtp::TLS_CA_FILE, "Unable to read the CA file"},
};
}  // namespace

// The texts are string literals, so the pointer stays valid and what() can hand it out without
// allocating. A code with no entry gets the fallback text.
const char* ECSmtp::TextOf(int code) noexcept {
    for (const auto& e : kErrorTexts)
        if (e.code == code) return e.text;
    return "Undefined error id";
}

std::string ECSmtp::ErrorText() const {
    return TextOf(m_nCode);
}
const char* ECSmtp::what() const noexcept {
    return TextOf(m_nCode);
}

namespace {

// Failures leave by exception, so the destructors of Connection and SigpipeBlock release the
// socket and restore the signal mask from wherever the dialogue stopped.
[[noreturn]] void Fail(int code) {
    throw ECSmtp(code);
}

// ---------------------------------------------------------------------------
// C resources

struct SslCtxFree {
    void operator()(SSL_CTX* p) const { SSL_CTX_free(p); }
};
struct SslFree {
    // SSL_free does not close the descriptor given by SSL_set_fd; that stays with the connection's
    // UniqueFd.
    void operator()(SSL* p) const { SSL_free(p); }
};
using SslCtxPtr = std::unique_ptr<SSL_CTX, SslCtxFree>;
using SslPtr = std::unique_ptr<SSL, SslFree>;

// A peer that closes the connection makes a write raise SIGPIPE, which would
// end the process. OpenSSL writes with write(), so MSG_NOSIGNAL is not enough:
// SIGPIPE is blocked on this thread during Send() and a pending one consumed.
class SigpipeBlock {
public:
    SigpipeBlock() {
        sigemptyset(&m_pipe);
        sigaddset(&m_pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &m_pipe, &m_old);
        sigset_t pending;
        sigemptyset(&pending);
        sigpending(&pending);
        // Remembers a SIGPIPE that was waiting before this object existed, so that the destructor
        // does not swallow a signal it did not cause.
        m_wasPending = sigismember(&pending, SIGPIPE) == 1;
    }
    ~SigpipeBlock() {
        if (!m_wasPending) {
            const timespec zero{};
            // The zero timeout makes this a poll: it takes a pending SIGPIPE and ends when there
            // is none. It has to come before the mask is restored, or the signal would be
            // delivered at that moment.
            while (sigtimedwait(&m_pipe, nullptr, &zero) == SIGPIPE) {
            }
        }
        // Puts the old mask back instead of unblocking SIGPIPE, so a thread that already had it
        // blocked keeps it blocked.
        pthread_sigmask(SIG_SETMASK, &m_old, nullptr);
    }
    SigpipeBlock(const SigpipeBlock&) = delete;
    SigpipeBlock& operator=(const SigpipeBlock&) = delete;

private:
    sigset_t m_pipe;
    sigset_t m_old;
    bool m_wasPending = false;
};

std::string Base64(std::string_view bytes) {
    // Four characters for each started group of 3 bytes, plus one for the NUL that EVP_EncodeBlock
    // appends. 54 bytes need 4 * 18 + 1 = 73; the call returns 72 and the resize below cuts the
    // NUL off.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(bytes.data()),
                                  static_cast<int>(bytes.size()));
    out.resize(n < 0 ? 0 : static_cast<size_t>(n));
    return out;
}

// "250 OK" gives 200 + 50 + 0 = 250. A line of fewer than 3 characters gives -1, which equals no
// code the dialogue expects. What follows the third character is ignored.
int ReplyCode(const std::string& line) {
    if (line.size() < 3) return -1;
    return 100 * (line[0] - '0') + 10 * (line[1] - '0') + (line[2] - '0');
}

bool HasLineBreak(const std::string& s) {
    return s.find_first_of("\r\n") != std::string::npos;
}

// Tells StartTls whether to match the server's certificate against an address or a host name.
bool IsIpAddress(const std::string& host) {
    in_addr v4;
    in6_addr v6;
    return inet_pton(AF_INET, host.c_str(), &v4) == 1 ||
           inet_pton(AF_INET6, host.c_str(), &v6) == 1;
}

// Entries are joined by commas with the name straight before the bracket: name N with address x,
// then a nameless y, give "N<x>,<y>".
std::string RecipientList(const std::vector<CSmtp::Recipient>& list) {
    std::string out;
    for (size_t i = 0; i < list.size(); ++i) {
        if (i > 0) out += ",";
        out += list[i].DisplayName + "<" + list[i].Address + ">";
    }
    return out;
}

// The lines of one body entry: a line break inside it starts a new line, so
// every line goes out with CRLF and can be dot-stuffed.
std::vector<std::string> SplitBodyLine(const std::string& text) {
    std::vector<std::string> lines;
    std::string cur;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            lines.push_back(cur);
            cur.clear();
            // CR LF counts as one break, so "a\r\nb" gives "a" and "b" with no empty line between
            // them.
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            cur.push_back(c);
        }
    }
    // The rest is added even when empty: an empty text gives one empty line, and "a\n" gives "a"
    // and an empty line.
    lines.push_back(cur);
    return lines;
}

}  // namespace

// ---------------------------------------------------------------------------
// The connection: a non-blocking socket, optionally under TLS, where every
// wait for the socket lasts at most `wait` and none goes past `deadline`.

class CSmtp::Connection {
public:
    using Clock = std::chrono::steady_clock;
    // `deadline` is a point in time, not a duration, so the time spent in each step counts against
    // the same limit.
    Connection(std::chrono::milliseconds wait, Clock::time_point deadline)
        : m_wait(wait), m_deadline(deadline) {}
    // Close empties m_ssl, so the shutdown here is reached when an exception ends Send early.
    ~Connection() {
        if (m_ssl) {
            ERR_clear_error();
            SSL_shutdown(m_ssl.get());  // best effort close_notify; never waits
        }
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Connects to the host within the wait limit. An instance is opened once, before StartTls,
    // ReadLine or Write is used.
    void Open(const std::string& host, uint16_t port) {
        m_socket.Reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        m_fd = m_socket.get();
        if (m_fd < 0) Fail(ECSmtp::WSA_INVALID_SOCKET);

        // Port 0 means the port the system's services database lists for "mail", or 25 if it has
        // no such entry. s_port is in network byte order, hence ntohs here and htons below.
        if (port == 0) {
            const servent* se = getservbyname("mail", "tcp");
            port = se != nullptr ? ntohs(static_cast<uint16_t>(se->s_port)) : 25;
        }
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        // A dotted IPv4 address is used directly; other text goes to the resolver, of whose
        // results the first is taken.
        if (inet_pton(AF_INET, host.c_str(), &addr.sin_addr) != 1) {
            addrinfo hints{};
            hints.ai_family = AF_INET;
            hints.ai_socktype = SOCK_STREAM;
            addrinfo* res = nullptr;
            if (host.empty() || getaddrinfo(host.c_str(), nullptr, &hints, &res) != 0 ||
                res == nullptr)
                Fail(ECSmtp::WSA_GETHOSTBY_NAME_ADDR);
            addr.sin_addr = reinterpret_cast<sockaddr_in*>(res->ai_addr)->sin_addr;
            freeaddrinfo(res);
        }

        // Made non-blocking before connect, so that Poll can limit how long connecting takes. The
        // other status flags are kept.
        const int flags = fcntl(m_fd, F_GETFL, 0);
        if (flags < 0 || fcntl(m_fd, F_SETFL, flags | O_NONBLOCK) < 0)
            Fail(ECSmtp::WSA_IOCTLSOCKET);
        // 0 means connected at once. EINPROGRESS is the normal answer of a non-blocking connect
        // that is still under way.
        if (::connect(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return;
        if (errno != EINPROGRESS) Fail(ECSmtp::WSA_CONNECT);
        const int ready = Poll(POLLOUT);
        if (ready == 0) Fail(ECSmtp::CONNECT_TIMEOUT);
        // A socket also becomes writable when the connection attempt fails, for instance when it
        // is refused. SO_ERROR holds the real outcome, 0 for success.
        int error = 0;
        socklen_t len = sizeof error;
        if (ready < 0 || getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0 || error != 0)
            Fail(ECSmtp::WSA_SELECT);
    }

    // Runs the TLS handshake on the connected socket. Once m_ssl is set, ReadByte and Write go
    // through it, so the caller must have finished its plain exchange first.
    void StartTls(const std::string& host, const std::string& caFile) {
        ERR_clear_error();
        m_ctx.reset(SSL_CTX_new(TLS_client_method()));
        if (!m_ctx) Fail(ECSmtp::TLS_FAILED);
        SSL_CTX_set_min_proto_version(m_ctx.get(), TLS1_2_VERSION);
        // The system's certificate store is loaded in either case; a configured CA file adds to it
        // and does not replace it. A file that cannot be loaded stops the connection.
        SSL_CTX_set_default_verify_paths(m_ctx.get());
        if (!caFile.empty() &&
            SSL_CTX_load_verify_locations(m_ctx.get(), caFile.c_str(), nullptr) != 1)
            Fail(ECSmtp::TLS_CA_FILE);
        // With SSL_VERIFY_PEER the handshake itself fails when the certificate chain or the host
        // check below does not hold.
        SSL_CTX_set_verify(m_ctx.get(), SSL_VERIFY_PEER, nullptr);

        m_ssl.reset(SSL_new(m_ctx.get()));
        if (!m_ssl || SSL_set_fd(m_ssl.get(), m_fd) != 1) Fail(ECSmtp::TLS_FAILED);
        // Lets SSL_write return after part of the data has gone out; Write moves on by the count
        // it returns.
        SSL_set_mode(m_ssl.get(), SSL_MODE_ENABLE_PARTIAL_WRITE);
        // An address is matched against the certificate's IP entries. A name is also sent to the
        // server in the handshake (SNI), so that it can choose the right certificate.
        if (IsIpAddress(host)) {
            if (X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(m_ssl.get()), host.c_str()) != 1)
                Fail(ECSmtp::TLS_FAILED);
        } else if (SSL_set_tlsext_host_name(m_ssl.get(), host.c_str()) != 1 ||
                   SSL_set1_host(m_ssl.get(), host.c_str()) != 1) {
            Fail(ECSmtp::TLS_FAILED);
        }
        // On a non-blocking socket SSL_connect has to be called again until it finishes, waiting
        // each time for the direction it asks for.
        for (;;) {
            // SSL_get_error also looks at the thread's error queue, so an old entry left there
            // could make a plain "want read" look like a failure. The other TLS calls clear it for
            // the same reason.
            ERR_clear_error();
            const int r = SSL_connect(m_ssl.get());
            if (r == 1) return;
            const int err = SSL_get_error(m_ssl.get(), r);
            if (err == SSL_ERROR_WANT_READ) {
                Wait(POLLIN);
            } else if (err == SSL_ERROR_WANT_WRITE) {
                Wait(POLLOUT);
            } else {
                // The verify result is read before the SSL object that holds it is freed.
                const bool untrusted = SSL_get_verify_result(m_ssl.get()) != X509_V_OK;
                m_ssl.reset();  // no close_notify on a failed handshake
                Fail(untrusted ? ECSmtp::TLS_CERTIFICATE : ECSmtp::TLS_FAILED);
            }
        }
    }

    // One reply line, line feed included. A line longer than the receive
    // buffer allows throws 408.
    std::string ReadLine() {
        std::string line;
        for (;;) {
            line.push_back(ReadByte());
            if (line.back() == '\n') return line;
            // Tested after the line feed check, so a line of exactly kBufferSize - 1 bytes is
            // still accepted if its last byte is the line feed.
            if (line.size() >= kBufferSize - 1) Fail(ECSmtp::LACK_OF_MEMORY);
        }
    }

    // The last line of a reply whose earlier lines are "xyz-" continuations.
    // A reply of more lines or bytes than a server has any need for throws
    // 408: an endless one would otherwise keep the client reading for ever.
    std::string ReadWholeReply() {
        std::string line = ReadLine();
        size_t lines = 1;
        size_t bytes = line.size();
        // The fourth character decides: after "250-A" another line is read, while "250 B" ends the
        // reply and is returned. A line shorter than 4 characters ends it too.
        while (line.size() >= 4 && line[3] == '-') {
            line = ReadLine();
            bytes += line.size();
            if (++lines > kMaxReplyLines || bytes > kMaxReplyBytes) Fail(ECSmtp::LACK_OF_MEMORY);
        }
        return line;
    }

    // Loops because one call may take just a part of the text; `done` counts the bytes already
    // handed over.
    void Write(std::string_view text) {
        size_t done = 0;
        while (done < text.size()) {
            const size_t left = text.size() - done;
            if (m_ssl) {
                ERR_clear_error();
                const int n = SSL_write(m_ssl.get(), text.data() + done,
                                        static_cast<int>(std::min<size_t>(left, 1 << 20)));
                if (n > 0) {
                    done += static_cast<size_t>(n);
                    continue;
                }
                // After a wait the call is repeated with `done` unchanged, hence with the same
                // pointer and length, as OpenSSL requires of a retried write.
                const int err = SSL_get_error(m_ssl.get(), n);
                if (err == SSL_ERROR_WANT_WRITE)
                    Wait(POLLOUT);
                else if (err == SSL_ERROR_WANT_READ)
                    Wait(POLLIN);
                else
                    Fail(ECSmtp::WSA_SEND);
                continue;
            }
            Wait(POLLOUT);
            const ssize_t n = ::send(m_fd, text.data() + done, left, MSG_NOSIGNAL);
            if (n < 0) {
                // Being ready in poll is no promise that send succeeds; these results go back to
                // waiting.
                if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
                Fail(ECSmtp::WSA_SEND);
            }
            if (n == 0) return;
            done += static_cast<size_t>(n);
        }
    }

    // The TLS shutdown needs the descriptor, so it comes before the socket is closed. Emptying
    // m_ssl keeps the destructor from doing it again.
    void Close() {
        if (m_ssl) {
            ERR_clear_error();
            SSL_shutdown(m_ssl.get());
            m_ssl.reset();
        }
        m_socket.Reset();
        m_fd = -1;
    }

private:
    // poll() for `events` within the wait time; EINTR restarts with what is
    // left. Returns poll's result: >0 ready, 0 expired, <0 failed. Past the
    // dialogue's deadline it throws 402 instead of waiting.
    int Poll(short events) {
        if (Clock::now() >= m_deadline) Fail(ECSmtp::SERVER_NOT_RESPONDING);
        // The nearer limit wins: with a wait of 10 seconds and 3 seconds left until the deadline,
        // this poll lasts at most 3.
        const auto deadline = std::min(Clock::now() + m_wait, m_deadline);
        for (;;) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            pollfd p{m_fd, events, 0};
            // Clamped at 0 because a negative timeout would make poll wait without limit.
            const int r = ::poll(&p, 1, static_cast<int>(std::max<int64_t>(0, left.count())));
            if (r < 0 && errno == EINTR) continue;
            return r;
        }
    }

    // Poll for callers that need readiness to go on: an expired wait becomes an exception. Open
    // calls Poll itself, since it reports an expired connect with a code of its own.
    void Wait(short events) {
        const int r = Poll(events);
        if (r < 0) Fail(ECSmtp::WSA_SELECT);
        if (r == 0) Fail(ECSmtp::SERVER_NOT_RESPONDING);
    }

    // Takes a single byte from the connection, so nothing beyond the current line is held back
    // here. After the STARTTLS reply this matters: whatever comes next is left in the socket for
    // the handshake.
    char ReadByte() {
        char c = 0;
        for (;;) {
            if (m_ssl) {
                ERR_clear_error();
                const int n = SSL_read(m_ssl.get(), &c, 1);
                if (n == 1) return c;
                const int err = SSL_get_error(m_ssl.get(), n);
                if (err == SSL_ERROR_WANT_READ) {
                    Wait(POLLIN);
                } else if (err == SSL_ERROR_WANT_WRITE) {
                    Wait(POLLOUT);
                } else if (err == SSL_ERROR_ZERO_RETURN ||
                           (err == SSL_ERROR_SYSCALL && ERR_peek_error() == 0)) {
                    m_ssl.reset();  // the peer is gone: nothing to shut down
                    Fail(ECSmtp::CONNECTION_CLOSED);
                } else if (err == SSL_ERROR_SSL &&
                           ERR_GET_REASON(ERR_peek_error()) == SSL_R_UNEXPECTED_EOF_WHILE_READING) {
                    m_ssl.reset();
                    Fail(ECSmtp::CONNECTION_CLOSED);
                } else {
                    Fail(ECSmtp::WSA_RECV);
                }
                continue;
            }
            Wait(POLLIN);
            const ssize_t n = ::recv(m_fd, &c, 1, 0);
            if (n == 1) return c;
            // recv returning 0 means that the peer has closed its side, unlike -1 with EAGAIN,
            // which means no data yet.
            if (n == 0) Fail(ECSmtp::CONNECTION_CLOSED);
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
            Fail(ECSmtp::WSA_RECV);
        }
    }

    std::chrono::milliseconds m_wait;
    Clock::time_point m_deadline;
    UniqueFd m_socket;  // closed on every way out of Send()
    // A copy of the descriptor m_socket owns, for the system calls; -1 while there is none.
    int m_fd = -1;
    SslCtxPtr m_ctx;
    SslPtr m_ssl;  // declared after the socket: freed before it is closed
};

// ---------------------------------------------------------------------------
// CSmtp

CSmtp::CSmtp() = default;
CSmtp::~CSmtp() = default;

void CSmtp::SetServer(const std::string& host, uint16_t port) {
    m_strServer = host;
    m_nPort = port;
}

void CSmtp::SetSecurity(MailSecurity security, const std::string& caFile) {
    m_security = security;
    m_strCaFile = caFile;
}

// An empty address is refused here, before there is a connection. Calls add up, and the braces
// take the name before the address, the reverse of the parameters.
void CSmtp::AddRecipient(const std::string& address, const std::string& name) {
    if (address.empty()) Fail(ECSmtp::UNDEF_RECIPIENT_MAIL);
    m_vecRecipients.push_back({name, address});
}

void CSmtp::AddCcRecipient(const std::string& address, const std::string& name) {
    if (address.empty()) Fail(ECSmtp::UNDEF_RECIPIENT_MAIL);
    m_vecCcRecipients.push_back({name, address});
}

void CSmtp::AddBccRecipient(const std::string& address, const std::string& name) {
    if (address.empty()) Fail(ECSmtp::UNDEF_RECIPIENT_MAIL);
    m_vecBccRecipients.push_back({name, address});
}

// An empty path is ignored. The file is opened while the mail is being sent, so a missing one
// shows up there and not here.
void CSmtp::AddAttachment(const std::string& path) {
    if (!path.empty()) m_vecAttachments.push_back(path);
}

// A line break in one of these fields would start a new header line or SMTP command. Body entries
// are not tested because SplitBodyLine divides them, nor are login and password, which go out in
// Base64.
void CSmtp::CheckFields() const {
    bool bad = HasLineBreak(m_strMailFrom) || HasLineBreak(m_strNameFrom) ||
               HasLineBreak(m_strReplyTo) || HasLineBreak(m_strSubject) ||
               HasLineBreak(m_strXMailer);
    for (const auto* list : {&m_vecRecipients, &m_vecCcRecipients, &m_vecBccRecipients})
        for (const auto& r : *list)
            bad = bad || HasLineBreak(r.Address) || HasLineBreak(r.DisplayName);
    for (const auto& path : m_vecAttachments) bad = bad || HasLineBreak(path);
    if (bad) Fail(ECSmtp::LINE_BREAK_IN_FIELD);
}

std::string CSmtp::BuildHeader() const {
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const time_t now = std::time(nullptr);
    tm local{};
    if (now <= 0 || localtime_r(&now, &local) == nullptr) Fail(ECSmtp::TIME_ERROR);
    char date[64];
    // tm_mon counts from 0 and so indexes kMonths directly; tm_year counts from 1900.
    std::snprintf(date, sizeof date, "Date: %d %s %d %d:%d:%d\r\n", local.tm_mday,
                  kMonths[local.tm_mon], local.tm_year + 1900, local.tm_hour, local.tm_min,
                  local.tm_sec);
    std::string h = date;

    if (m_strMailFrom.empty()) Fail(ECSmtp::UNDEF_MAIL_FROM);
    h += "From: ";
    if (!m_strNameFrom.empty()) h += m_strNameFrom;
    h += " <" + m_strMailFrom + ">\r\n";
    if (!m_strXMailer.empty()) h += "X-Mailer: " + m_strXMailer + "\r\n";
    if (!m_strReplyTo.empty()) h += "Reply-To: " + m_strReplyTo + "\r\n";
    // Values other than 2 and 4 are sent as normal priority.
    switch (m_nPriority) {
        case 2:
            h += "X-Priority: 2 (High)\r\n";
            break;
        case 4:
            h += "X-Priority: 4 (Low)\r\n";
            break;
        default:
            h += "X-Priority: 3 (Normal)\r\n";
            break;
    }
    if (m_vecRecipients.empty()) Fail(ECSmtp::UNDEF_RECIPIENTS);
    h += "To: " + RecipientList(m_vecRecipients) + "\r\n";
    if (!m_vecCcRecipients.empty()) h += "Cc: " + RecipientList(m_vecCcRecipients) + "\r\n";
    if (!m_vecBccRecipients.empty()) h += "Bcc: " + RecipientList(m_vecBccRecipients) + "\r\n";
    h += "Subject: " + (m_strSubject.empty() ? std::string(" ") : m_strSubject) + "\r\n";
    h += "MIME-Version: 1.0\r\n";
    // Both branches end with the blank line that introduces text, so SendBody works the same for
    // either. With attachments the text is the first part of a multipart message, and the first
    // boundary is written here.
    if (m_vecAttachments.empty()) {
        h += "Content-type: text/plain; charset=US-ASCII\r\n";
        h += "Content-Transfer-Encoding: 7bit\r\n";
        h += "\r\n";
    } else {
        h += std::string("Content-Type: multipart/mixed; boundary=\"") + kBoundary + "\"\r\n";
        h += "\r\n";
        h += std::string("--") + kBoundary + "\r\n";
        h += "Content-type: text/plain; charset=US-ASCII\r\n";
        h += "Content-Transfer-Encoding: 7bit\r\n";
        h += "\r\n";
    }
    return h;
}

void CSmtp::Send() {
    CheckFields();
    // Declared before `conn` and so destroyed after it: the connection's destructor may still
    // write its TLS shutdown while SIGPIPE is blocked.
    SigpipeBlock noSigpipe;
    // The deadline starts running here, so connecting, the handshake and all replies share it.
    Connection conn(m_wait, Connection::Clock::now() + m_deadline);
    conn.Open(m_strServer, m_nPort);
    Dialogue(conn);
    conn.Close();
}

void CSmtp::Dialogue(Connection& conn) {
    // The plain dialogue reads one line per reply, as its peers expect; the
    // TLS forms need EHLO, whose reply has several lines, so they read whole
    // replies throughout.
    const bool secure = m_security != MailSecurity::None;
    // Returns the code of the next reply. Each command must be followed by exactly one such read,
    // or later replies would be matched to the wrong commands.
    auto reply = [&] { return ReplyCode(secure ? conn.ReadWholeReply() : conn.ReadLine()); };
    auto command = [&](const std::string& text) {
        conn.Write(text);
        return reply();
    };

    // In this mode TLS comes first and even the greeting arrives encrypted. With STARTTLS the
    // greeting and the first EHLO are plain.
    if (m_security == MailSecurity::Tls) conn.StartTls(m_strServer, m_strCaFile);
    if (reply() != 220) Fail(ECSmtp::SERVER_NOT_READY);
    if (!secure) {
        if (command("HELO SERVER \r\n") != 250) Fail(ECSmtp::COMMAND_EHLO);
    } else {
        if (command("EHLO SERVER\r\n") != 250) Fail(ECSmtp::COMMAND_EHLO);
        if (m_security == MailSecurity::StartTls) {
            if (command("STARTTLS\r\n") != 220) Fail(ECSmtp::COMMAND_STARTTLS);
            conn.StartTls(m_strServer, m_strCaFile);
            // The session starts afresh under TLS, so what the server said to the first EHLO no
            // longer counts and the greeting is repeated.
            if (command("EHLO SERVER\r\n") != 250) Fail(ECSmtp::COMMAND_EHLO);
        }
    }

    int code = command("AUTH LOGIN\r\n");
    // 250 is no answer to AUTH LOGIN, so one more reply is read before the test for 334, the
    // prompt for the login name.
    if (code == 250) code = reply();
    if (code != 334) Fail(ECSmtp::COMMAND_AUTH_LOGIN);

    if (m_strLogin.empty()) Fail(ECSmtp::UNDEF_LOGIN);
    if (command(Base64(m_strLogin) + "\r\n") != 334) Fail(ECSmtp::UNDEF_XYZ_RESPONSE);

    if (m_strPassword.empty()) Fail(ECSmtp::UNDEF_PASSWORD);
    code = command(Base64(m_strPassword) + "\r\n");
    // One further 334 is tolerated before the verdict: 235 accepts the login, 535 refuses it and
    // gets its own error.
    if (code == 334) code = reply();
    if (code == 535) Fail(ECSmtp::BAD_LOGIN_PASS);
    if (code != 235) Fail(ECSmtp::UNDEF_XYZ_RESPONSE);

    if (m_strMailFrom.empty()) Fail(ECSmtp::UNDEF_MAIL_FROM);
    if (command("MAIL FROM:<" + m_strMailFrom + ">\r\n") != 250) Fail(ECSmtp::COMMAND_MAIL_FROM);

    // A refused recipient is counted and the next one tried: waiting for a
    // 250 that never comes would only end in a time-out.
    if (m_vecRecipients.empty()) Fail(ECSmtp::UNDEF_RECIPIENTS);
    // Starts at the full count and drops by one per refusal: with 3 recipients and 1 refused, 2
    // remain and the mail goes on. At 0 it stops.
    int accepted = static_cast<int>(m_vecRecipients.size());
    for (const auto& r : m_vecRecipients)
        if (command("RCPT TO:<" + r.Address + ">\r\n") != 250) --accepted;
    if (accepted <= 0) Fail(ECSmtp::COMMAND_RCPT_TO);
    // Refused copies do not stop the mail, but their replies are still read to keep commands and
    // replies in step.
    for (const auto* list : {&m_vecCcRecipients, &m_vecBccRecipients})
        for (const auto& r : *list) (void)command("RCPT TO:<" + r.Address + ">\r\n");

    code = command("DATA\r\n");
    if (code == 250) code = reply();
    if (code != 354) Fail(ECSmtp::COMMAND_DATA);

    // After 354 the server is silent until the final dot, so the message goes out with Write,
    // which reads no reply.
    conn.Write(BuildHeader());
    SendBody(conn);
    SendAttachments(conn);

    // The leading line break ends whatever came before, so that the dot stands alone on its line
    // as the end mark.
    if (command("\r\n.\r\n") != 250) Fail(ECSmtp::MSG_BODY_ERROR);
    if (command("QUIT\r\n") != 221) Fail(ECSmtp::COMMAND_QUIT);
}

void CSmtp::SendBody(Connection& conn) {
    // A mail without body entries still gets one line, holding a single space.
    if (m_vecMsgBody.empty()) {
        conn.Write(" \r\n");
        return;
    }
    for (const auto& entry : m_vecMsgBody) {
        // A line starting with a dot gets a second one: ".x" goes out as "..x", and the receiving
        // server removes the first.
        for (const auto& line : SplitBodyLine(entry)) {
            // Dot-stuffing: a line "." must not end the message early.
            conn.Write((line.starts_with('.') ? "." : "") + line + "\r\n");
        }
    }
}

void CSmtp::SendAttachments(Connection& conn) {
    // 54 is a multiple of 3, so full chunks encode without padding, each to 72 characters, and the
    // pieces join into one valid Base64 text.
    constexpr size_t kChunk = 54;
    constexpr long long kMaxKiB = 5120;
    constexpr size_t kFlush = 5120;
    long long total = 0;
    for (const auto& path : m_vecAttachments) {
        // Either kind of slash separates folders, so the recipient sees the bare file name:
        // "a/b.txt" becomes "b.txt".
        const size_t slash = path.find_last_of("\\/");
        const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
        conn.Write(std::string("--") + kBoundary + "\r\n" +
                   "Content-Type: application/x-msdownload; name=\"" + name + "\"\r\n" +
                   "Content-Transfer-Encoding: base64\r\n" +
                   "Content-Disposition: attachment; filename=\"" + name + "\"\r\n" + "\r\n");

        FilePtr file(std::fopen(path.c_str(), "rb"));
        // Throwing from here on leaves DATA without its final dot, so the server never gets a
        // complete message.
        if (!file) Fail(ECSmtp::FILE_NOT_EXIST);
        if (std::fseek(file.get(), 0, SEEK_END) != 0) Fail(ECSmtp::FILE_NOT_EXIST);
        const long size = std::ftell(file.get());
        if (size < 0) Fail(ECSmtp::FILE_NOT_EXIST);
        total += size;
        // The limit applies to the sum of all files so far. The division drops the remainder, so
        // up to 5120 * 1024 + 1023 = 5243903 bytes pass.
        if (total / 1024 > kMaxKiB) Fail(ECSmtp::MSG_TOO_BIG);
        // Measuring the size left the position at the end of the file; reading has to start at the
        // front.
        std::rewind(file.get());

        std::string buffer;
        size_t counter = 0;
        char chunk[kChunk];
        // 100 bytes give 100 / 54 + 1 = 2 chunks, of 54 and 46 bytes. 108 bytes give 3, the last
        // of which reads nothing and adds an empty line.
        const long chunks = size / static_cast<long>(kChunk) + 1;
        for (long i = 0; i < chunks; ++i) {
            const size_t n = std::fread(chunk, 1, kChunk, file.get());
            buffer += Base64(std::string_view(chunk, n)) + "\r\n";
            // Counts raw bytes plus the line break, not the encoded length. A full chunk adds 56,
            // so the buffer is flushed after 92 chunks (5152), when it holds 92 * 74 = 6808
            // characters.
            counter += n + 2;
            if (counter >= kFlush) {
                conn.Write(buffer);
                buffer.clear();
                counter = 0;
            }
        }
        // Sends what has gathered since the last flush.
        conn.Write(buffer);
    }
    // The closing boundary, marked by the two dashes after it, belongs to the multipart form that
    // BuildHeader chooses under the same condition.
    if (!m_vecAttachments.empty()) conn.Write(std::string("\r\n--") + kBoundary + "--\r\n");
}

}  // namespace vardane
