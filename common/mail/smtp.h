#pragma once
// CSmtp: a small blocking SMTP client for the alert mail. It collects the
// parts of one mail, then Send() connects, authenticates with AUTH LOGIN,
// transmits the message and quits. Failures throw ECSmtp with a numeric code.
//
// Threading: a CSmtp belongs to one thread at a time; Send() blocks its caller
// for the whole dialogue, each wait on the socket lasting at most the wait
// time-out (10 seconds unless set otherwise) and the whole dialogue at most
// the deadline (60 seconds unless set otherwise). A client is not reused after
// a failed Send(); make a new one for every mail.
//
// Bounds against a misbehaving server: one reply line holds at most
// kBufferSize - 1 bytes, one reply (a line and its "xyz-" continuations) at
// most kMaxReplyLines lines and kMaxReplyBytes bytes (408 past either), and a
// dialogue that passes its deadline ends with 402.
//
// Texts are narrow byte strings sent as they are; only the login, the
// password and the attachments are base64-encoded.

#include <chrono>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <vector>

namespace vardane {

class ECSmtp : public std::exception {
public:
    enum Code : int {
        CSMTP_NO_ERROR = 0,
        WSA_STARTUP = 100,
        WSA_VER = 101,
        WSA_SEND = 102,
        WSA_RECV = 103,
        WSA_CONNECT = 104,
        WSA_GETHOSTBY_NAME_ADDR = 105,
        WSA_INVALID_SOCKET = 106,
        WSA_HOSTNAME = 107,
        WSA_IOCTLSOCKET = 108,
        WSA_SELECT = 109,
        BAD_IPV4_ADDR = 110,
        UNDEF_MSG_HEADER = 200,
        UNDEF_MAIL_FROM = 201,
        UNDEF_SUBJECT = 202,
        UNDEF_RECIPIENTS = 203,
        UNDEF_LOGIN = 204,
        UNDEF_PASSWORD = 205,
        UNDEF_RECIPIENT_MAIL = 206,
        // A line break inside an address, a name, the subject or the mailer:
        // it would let the text add header lines or SMTP commands.
        LINE_BREAK_IN_FIELD = 207,
        COMMAND_MAIL_FROM = 300,
        COMMAND_EHLO = 301,
        COMMAND_AUTH_LOGIN = 302,
        COMMAND_DATA = 303,
        COMMAND_QUIT = 304,
        COMMAND_RCPT_TO = 305,
        MSG_BODY_ERROR = 306,
        COMMAND_STARTTLS = 307,
        CONNECTION_CLOSED = 400,
        SERVER_NOT_READY = 401,
        SERVER_NOT_RESPONDING = 402,
        CONNECT_TIMEOUT = 403,
        FILE_NOT_EXIST = 404,
        MSG_TOO_BIG = 405,
        BAD_LOGIN_PASS = 406,
        UNDEF_XYZ_RESPONSE = 407,
        LACK_OF_MEMORY = 408,
        TIME_ERROR = 409,
        RECVBUF_IS_EMPTY = 410,
        SENDBUF_IS_EMPTY = 411,
        OUT_OF_MSG_RANGE = 412,
        TLS_FAILED = 413,
        TLS_CERTIFICATE = 414,
        TLS_CA_FILE = 415,
    };

    explicit ECSmtp(int code) : m_nCode(code) {}
    int Code() const noexcept { return m_nCode; }
    // The text of the code; "Undefined error id" for a code without one.
    std::string ErrorText() const;
    const char* what() const noexcept override;

    static const char* TextOf(int code) noexcept;

private:
    int m_nCode;
};

// How the connection is protected. None is the plain dialogue (HELO, then
// AUTH LOGIN in the clear); StartTls upgrades the plain connection after EHLO;
// Tls speaks TLS from the first byte. Both TLS forms verify the server's
// certificate and host name.
enum class MailSecurity { None, StartTls, Tls };

class CSmtp {
public:
    struct Recipient {
        std::string DisplayName;
        std::string Address;
    };

    static constexpr const char* kBoundary = "__MESSAGE__ID__54yg6f6h6y456345";
    static constexpr std::chrono::milliseconds kDefaultWait{10000};
    static constexpr std::chrono::milliseconds kDefaultDeadline{60000};
    static constexpr size_t kBufferSize = 10240;
    static constexpr size_t kMaxReplyLines = 100;
    static constexpr size_t kMaxReplyBytes = 2 * kBufferSize;

    CSmtp();
    ~CSmtp();
    CSmtp(const CSmtp&) = delete;
    CSmtp& operator=(const CSmtp&) = delete;

    // Port 0 asks for the system's port of the "mail" service, else 25.
    void SetServer(const std::string& host, uint16_t port);
    void SetLogin(const std::string& login) { m_strLogin = login; }
    void SetPassword(const std::string& password) { m_strPassword = password; }
    void SetSenderName(const std::string& name) { m_strNameFrom = name; }
    void SetSenderAddress(const std::string& address) { m_strMailFrom = address; }
    void SetReplyTo(const std::string& address) { m_strReplyTo = address; }
    void SetSubject(const std::string& subject) { m_strSubject = subject; }
    void SetMailer(const std::string& mailer) { m_strXMailer = mailer; }
    // 2 high, 3 normal, 4 low; every other value is sent as normal.
    void SetPriority(int level) { m_nPriority = level; }
    // `caFile` (may be empty) names an extra trusted certificate file (PEM).
    void SetSecurity(MailSecurity security, const std::string& caFile = {});
    // The longest wait for the socket; 10 seconds unless changed.
    void SetWaitTimeout(std::chrono::milliseconds wait) { m_wait = wait; }
    // The longest time the whole of Send() may take, connecting included;
    // 60 seconds unless changed. Past it Send() throws 402.
    void SetDeadline(std::chrono::milliseconds total) { m_deadline = total; }

    // Throw UNDEF_RECIPIENT_MAIL (206) when `address` is empty.
    void AddRecipient(const std::string& address, const std::string& name = {});
    void AddCcRecipient(const std::string& address, const std::string& name = {});
    void AddBccRecipient(const std::string& address, const std::string& name = {});
    // A line holding line breaks is sent as several lines.
    void AddBodyLine(const std::string& text) { m_vecMsgBody.push_back(text); }
    void AddAttachment(const std::string& path);

    // Runs the whole dialogue; throws ECSmtp on the first failure, with the
    // connection closed.
    void Send();

    // The header text as it would be sent now (the Date line from the clock).
    std::string BuildHeader() const;

private:
    class Connection;

    void CheckFields() const;
    void Dialogue(Connection& conn);
    void SendBody(Connection& conn);
    void SendAttachments(Connection& conn);

    std::string m_strServer;
    uint16_t m_nPort = 0;
    std::string m_strLogin;
    std::string m_strPassword;
    std::string m_strNameFrom;
    std::string m_strMailFrom;
    std::string m_strReplyTo;
    std::string m_strSubject;
    std::string m_strXMailer;
    int m_nPriority = 3;
    MailSecurity m_security = MailSecurity::None;
    std::string m_strCaFile;
    std::chrono::milliseconds m_wait = kDefaultWait;
    std::chrono::milliseconds m_deadline = kDefaultDeadline;
    std::vector<Recipient> m_vecRecipients;
    std::vector<Recipient> m_vecCcRecipients;
    std::vector<Recipient> m_vecBccRecipients;
    std::vector<std::string> m_vecAttachments;
    std::vector<std::string> m_vecMsgBody;
};

}  // namespace vardane
