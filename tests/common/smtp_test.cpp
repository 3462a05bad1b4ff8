// The SMTP client against scripted peers on loopback (exact bytes, every
// reply of the dialogue) and against a real SMTP server, plain and with TLS.

#include "mail/smtp.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <regex>
#include <thread>

#include "mail/alertmail.h"
#include "mail/alertqueue.h"
#include "mailserver.h"
#include "testutil.h"

using namespace std::chrono_literals;
using vardane::CSmtp;
using vardane::ECSmtp;
using vardane::MailSecurity;
using vardane::MailSettings;
using vardane::test::LocalSmtpServer;
using vardane::test::TempDir;
using vardane::test::WriteFile;

namespace {

using Listener = vardane::test::LoopbackListener;

// Script entries with a meaning of their own: end the connection after the
// client's command (the peer shuts down its side); stay silent.
const std::string kClose = "<close>";
const std::string kSilent = "<silent>";

// A one-connection SMTP peer that answers from a script and records every
// byte the client sends. Entry 0 is the greeting; each later entry answers
// one command line or, after a reply starting "354", the message up to its
// terminating "\r\n.\r\n". After the script it reads until the client closes.
class ScriptedPeer {
public:
    // The thread is started in the body, once all members exist. The listener is open by then, so
    // a client may connect to port() at once, even before the thread reaches accept.
    explicit ScriptedPeer(std::vector<std::string> replies) : m_replies(std::move(replies)) {
        m_thread = std::thread([this] { Run(); });
    }
    ~ScriptedPeer() { Join(); }
    uint16_t port() const { return m_listener.port(); }
    // Joining first means the text is complete and can be read without a lock. The call blocks
    // until the exchange is over, so it belongs after the client's Send.
    const std::string& Received() {
        Join();
        return m_received;
    }
    // The client closed its end (rather than the peer giving up after 5 s).
    bool ClientClosed() {
        Join();
        return m_clientClosed;
    }

private:
    // The accessors and the destructor all come through here, in any number and order, so a thread
    // that is already joined has to be skipped.
    void Join() {
        if (m_thread.joinable()) m_thread.join();
    }
    void Run() {
        pollfd p{m_listener.fd(), POLLIN, 0};
        // If no client comes within 5 seconds the thread ends by itself, so Join cannot hang on a
        // test that never connects.
        if (poll(&p, 1, 5000) <= 0) return;
        const int c = accept(m_listener.fd(), nullptr, nullptr);
        // The receive timeout bounds each read. When it runs out, recv fails with an errno other
        // than ECONNRESET, so m_clientClosed stays false and the test can tell a client that kept
        // its socket open.
        timeval tv{5, 0};
        setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        bool data = false;
        bool open = true;
        for (size_t i = 0; i < m_replies.size() && open; ++i) {
            // The greeting is sent unasked; each later reply waits for the client's next unit.
            // After a 354 that unit is the whole message, whose inner lines must not be taken for
            // commands.
            if (i > 0) open = ReadUnit(c, data ? "\r\n.\r\n" : "\n");
            // Leaving the loop on kSilent keeps the connection open with nothing sent, so it is
            // the client that has to run out of patience.
            if (!open || m_replies[i] == kSilent) break;
            if (m_replies[i] == kClose) {
                shutdown(c, SHUT_WR);  // the client reads the end; we see it close
                break;
            }
            // MSG_NOSIGNAL matters because the client may already have closed; without it the
            // write could raise SIGPIPE and kill the whole test program.
            send(c, m_replies[i].data(), m_replies[i].size(), MSG_NOSIGNAL);
            // Only the beginning of the reply is looked at. A reply of "250 fine" followed by a
            // 354 line leaves data false, so the next reply goes out after the first line of the
            // message and the rest is still recorded.
            data = m_replies[i].rfind("354", 0) == 0;
        }
        // Reading on after the script records anything the client sends beyond it and notices the
        // close. When a read has already seen the end, there is nothing more to wait for.
        if (open) ReadUnit(c, {});  // to the end
        close(c);
    }
    // Reads one byte at a time until the received text ends with `end`;
    // false when the connection ended first.
    bool ReadUnit(int c, const std::string& end) {
        // The terminator must lie wholly within the bytes of this unit. Without the start mark,
        // the "\n" that ended the last command would match at once and the peer would answer a
        // command not yet sent.
        const size_t start = m_received.size();
        for (;;) {
            // An empty end never matches, so the loop then runs until the connection ends or a
            // read times out.
            if (!end.empty() && m_received.size() - start >= end.size() &&
                m_received.ends_with(end))
                return true;
            char ch;
            // Taking single bytes leaves whatever follows the terminator in the socket for the
            // next unit.
            const ssize_t n = recv(c, &ch, 1, 0);
            if (n <= 0) {
                // A close with our reply unread arrives as a reset.
                m_clientClosed = n == 0 || errno == ECONNRESET;
                return false;
            }
            m_received.push_back(ch);
        }
    }

    Listener m_listener;
    std::vector<std::string> m_replies;
    std::string m_received;
    // Written by the peer's thread and read after Join, so it needs no lock.
    bool m_clientClosed = false;
    std::thread m_thread;
};

// A one-connection peer that never finishes a reply: it sends `chunk` every
// `interval` until the client goes away (or the peer is destroyed).
class EndlessPeer {
public:
    EndlessPeer(std::string chunk, std::chrono::milliseconds interval)
        : m_chunk(std::move(chunk)), m_interval(interval) {
        m_thread = std::thread([this] { Run(); });
    }
    ~EndlessPeer() {
        // The flag must be set before the join, or a peer whose client is still connected would go
        // on sending and the join would not return.
        m_stop = true;
        m_thread.join();
    }
    uint16_t port() const { return m_listener.port(); }

private:
    void Run() {
        pollfd p{m_listener.fd(), POLLIN, 0};
        if (poll(&p, 1, 5000) <= 0) return;
        const int c = accept(m_listener.fd(), nullptr, nullptr);
        while (!m_stop) {
            // A failed send is how the peer learns that the client has gone, and it ends the loop.
            // With an interval of 0 the chunks follow each other as fast as the socket takes them.
            if (send(c, m_chunk.data(), m_chunk.size(), MSG_NOSIGNAL) <= 0) break;
            if (m_interval.count() > 0) std::this_thread::sleep_for(m_interval);
        }
        close(c);
    }

    Listener m_listener;
    std::string m_chunk;
    std::chrono::milliseconds m_interval;
    // Set by the destructor while the peer's thread reads it, hence atomic.
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// Alert settings for a peer on loopback.
MailSettings SettingsFor(uint16_t port) {
    // Login and password are the same as in Configure, so the encoded lines of an alert's dialogue
    // match those in kCommands.
    MailSettings s;
    s.server = "127.0.0.1";
    s.port = port;
    s.login = "user";
    s.password = "pass";
    s.sender = "alerts@example.com";
    return s;
}

// A client with the fields every dialogue needs.
void Configure(CSmtp& mail, uint16_t port) {
    mail.SetServer("127.0.0.1", port);
    mail.SetLogin("user");
    mail.SetPassword("pass");
    mail.SetSenderAddress("from@example.com");
    mail.AddRecipient("to@example.com");
    // Shorter than the 5 seconds the peer grants, so a client left waiting gives up before its
    // peer does.
    mail.SetWaitTimeout(3s);
}

// Turns the outcome of Send into a number for the case tables, with 0 for success. Other exception
// types pass through and fail the test.
int SendCode(CSmtp& mail) {
    try {
        mail.Send();
        return 0;
    } catch (const ECSmtp& e) {
        return e.Code();
    }
}

// The client's commands of the plain dialogue, in order, for Configure's fields.
const std::vector<std::string> kCommands = {
    "HELO SERVER \r\n",
    "AUTH LOGIN\r\n",
    "dXNlcg==\r\n",
    "cGFzcw==\r\n",  // base64 of "user" and "pass"
    "MAIL FROM:<from@example.com>\r\n",
    "RCPT TO:<to@example.com>\r\n",
    "DATA\r\n",
};
// The number of commands marks how far a dialogue got: 2 is up to AUTH LOGIN, 4 up to the
// password, 5 up to MAIL FROM. It must not exceed the seven entries of kCommands.
std::string FirstCommands(size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i) s += kCommands[i];
    return s;
}

// A server that accepts everything.
std::vector<std::string> AcceptingScript() {
    // Tests change replies by index: 0 greeting, 1 HELO, 2 AUTH, 3 login, 4 password, 5 sender, 6
    // recipient, 7 DATA, 8 the message, 9 QUIT. Each further recipient needs one more reply
    // inserted before index 7.
    return {"220 ready\r\n",   "250 hello\r\n",  "334 VXNlcm5hbWU6\r\n", "334 UGFzc3dvcmQ6\r\n",
            "235 welcome\r\n", "250 sender\r\n", "250 recipient\r\n",    "354 go on\r\n",
            "250 queued\r\n",  "221 bye\r\n"};
}

// The Date line varies: checked for its form, then replaced by "Date: *".
std::string MaskDate(const std::string& text) {
    // Static, so the pattern is compiled once. A Date line of another form is not replaced and
    // then fails the comparison with the expected text.
    static const std::regex date(
        "Date: [0-9]{1,2} [A-Z][a-z]{2} [0-9]{4} [0-9]{1,2}:[0-9]{1,2}:[0-9]{1,2}\r\n");
    return std::regex_replace(text, date, "Date: *\r\n", std::regex_constants::format_first_only);
}

}  // namespace

TEST(Smtp, WholeDialogueSendsExactBytes) {
    ScriptedPeer peer([] {
        auto s = AcceptingScript();
        // The mail has four recipients, so three more replies go in between the first recipient's
        // and the 354. Without them the 354 would answer the second RCPT.
        s.insert(s.begin() + 7, {"250 second\r\n", "250 cc\r\n", "250 bcc\r\n"});
        return s;
    }());
    CSmtp mail;
    Configure(mail, peer.port());
    mail.SetSenderName("Alerts");
    mail.SetReplyTo("reply@example.com");
    mail.SetMailer("Mailer 1");
    mail.SetPriority(2);
    mail.SetSubject("Hello");
    mail.AddRecipient("second@example.com", "Second");
    mail.AddCcRecipient("cc@example.com", "Copy");
    mail.AddBccRecipient("bcc@example.com");
    // These body lines cover the ways a line can upset the message. A leading dot is doubled, so
    // "." goes out as ".." and ".hidden" as "..hidden". Breaks inside a line split it, and the dot
    // line that appears is doubled too. A lone carriage return becomes a full line break.
    mail.AddBodyLine("first");
    mail.AddBodyLine(".");
    mail.AddBodyLine(".hidden");
    mail.AddBodyLine("two\r\n.\r\nQUIT");  // must not end the message
    mail.AddBodyLine("bare\rcr");
    ASSERT_EQ(SendCode(mail), 0);

    // FirstCommands(5) ends with MAIL FROM; the recipients follow in the order To, Cc, Bcc. In the
    // headers a named recipient is written as name and address without a space, and several are
    // joined by commas.
    const std::string expected =
        FirstCommands(5) + "RCPT TO:<to@example.com>\r\nRCPT TO:<second@example.com>\r\n" +
        "RCPT TO:<cc@example.com>\r\nRCPT TO:<bcc@example.com>\r\nDATA\r\n" +
        "Date: *\r\n"
        "From: Alerts <from@example.com>\r\n"
        "X-Mailer: Mailer 1\r\n"
        "Reply-To: reply@example.com\r\n"
        "X-Priority: 2 (High)\r\n"
        "To: <to@example.com>,Second<second@example.com>\r\n"
        "Cc: Copy<cc@example.com>\r\n"
        "Bcc: <bcc@example.com>\r\n"
        "Subject: Hello\r\n"
        "MIME-Version: 1.0\r\n"
        "Content-type: text/plain; charset=US-ASCII\r\n"
        "Content-Transfer-Encoding: 7bit\r\n"
        "\r\n"
        "first\r\n..\r\n..hidden\r\ntwo\r\n..\r\nQUIT\r\nbare\r\ncr\r\n"
        "\r\n.\r\n"
        "QUIT\r\n";
    EXPECT_EQ(MaskDate(peer.Received()), expected);
    EXPECT_TRUE(peer.ClientClosed());
}

TEST(Smtp, HeaderDefaults) {
    // BuildHeader needs no connection, so the defaults are checked without a peer.
    CSmtp mail;
    mail.SetSenderAddress("a@b");
    mail.AddRecipient("c@d");
    // No sender name, mailer or reply address; empty subject; no body.
    EXPECT_EQ(MaskDate(mail.BuildHeader()),
              "Date: *\r\nFrom:  <a@b>\r\nX-Priority: 3 (Normal)\r\nTo: <c@d>\r\n"
              "Subject:  \r\nMIME-Version: 1.0\r\nContent-type: text/plain; charset=US-ASCII\r\n"
              "Content-Transfer-Encoding: 7bit\r\n\r\n");
    // Only 2, 3 and 4 have a line of their own; 1 and 7 fall back to normal priority.
    for (auto [level, line] : {std::pair{2, "X-Priority: 2 (High)"},
                               {3, "X-Priority: 3 (Normal)"},
                               {4, "X-Priority: 4 (Low)"},
                               {7, "X-Priority: 3 (Normal)"},
                               {1, "X-Priority: 3 (Normal)"}}) {
        mail.SetPriority(level);
        EXPECT_NE(mail.BuildHeader().find(std::string(line) + "\r\n"), std::string::npos) << level;
    }

    ScriptedPeer peer(AcceptingScript());
    CSmtp empty;
    Configure(empty, peer.port());
    ASSERT_EQ(SendCode(empty), 0);
    // A mail without body lines has one line holding a space.
    EXPECT_NE(peer.Received().find("7bit\r\n\r\n \r\n\r\n.\r\nQUIT\r\n"), std::string::npos);
}

TEST(Smtp, EachReplyOfTheDialogue) {
    struct Case {
        const char* what;
        std::vector<std::pair<size_t, std::string>> replace;  // script index -> reply
        // The script is cut after this many entries, so the peer has no answer for a client that
        // goes on past the failure; it just records what is sent.
        size_t keep;                                          // script entries used
        int code;
        // Counts whole command lines, the failing one included: a refused HELO counts 1, a refused
        // greeting 0.
        size_t commands;  // commands sent before the failure
    };
    // The same 334 leads to different outcomes: the client reads on after it, so the 535 on the
    // next line decides and gives BAD_LOGIN_PASS. Codes that fit neither success nor refusal at
    // the login steps give UNDEF_XYZ_RESPONSE.
    const std::vector<Case> cases = {
        {"greeting refused", {{0, "554 go away\r\n"}}, 1, ECSmtp::SERVER_NOT_READY, 0},
        // Only the first greeting line is read; the second answers HELO.
        {"multi-line greeting", {{0, "220-first\r\n220 second\r\n"}}, 2, ECSmtp::COMMAND_EHLO, 1},
        {"HELO refused", {{1, "500 no\r\n"}}, 2, ECSmtp::COMMAND_EHLO, 1},
        {"AUTH refused", {{2, "504 no\r\n"}}, 3, ECSmtp::COMMAND_AUTH_LOGIN, 2},
        {"login answered oddly", {{3, "235 early\r\n"}}, 4, ECSmtp::UNDEF_XYZ_RESPONSE, 3},
        {"bad password", {{4, "535 no\r\n"}}, 5, ECSmtp::BAD_LOGIN_PASS, 4},
        {"334, then 535", {{4, "334 more\r\n535 no\r\n"}}, 5, ECSmtp::BAD_LOGIN_PASS, 4},
        {"password answered oddly", {{4, "500 what\r\n"}}, 5, ECSmtp::UNDEF_XYZ_RESPONSE, 4},
        {"sender refused", {{5, "550 no\r\n"}}, 6, ECSmtp::COMMAND_MAIL_FROM, 5},
        {"recipient refused", {{6, "550 no\r\n"}}, 7, ECSmtp::COMMAND_RCPT_TO, 6},
        {"DATA refused", {{7, "554 no\r\n"}}, 8, ECSmtp::COMMAND_DATA, 7},
        {"server closes after HELO", {{1, kClose}}, 2, ECSmtp::CONNECTION_CLOSED, 1},
        {"server closes after DATA", {{7, kClose}}, 8, ECSmtp::CONNECTION_CLOSED, 7},
        {"silent server", {{0, kSilent}}, 1, ECSmtp::SERVER_NOT_RESPONDING, 0},
        {"silent after MAIL FROM", {{5, kSilent}}, 6, ECSmtp::SERVER_NOT_RESPONDING, 5},
    };
    for (const auto& c : cases) {
        auto script = AcceptingScript();
        for (const auto& [i, reply] : c.replace) script[i] = reply;
        script.resize(c.keep);
        ScriptedPeer peer(script);
        CSmtp mail;
        Configure(mail, peer.port());
        // Replaces Configure's 3 seconds to keep the silent cases quick; the peer's own limit of 5
        // seconds stays far away.
        mail.SetWaitTimeout(200ms);
        EXPECT_EQ(SendCode(mail), c.code) << c.what;
        // Received waits for the peer to finish, so this also catches a command sent after the
        // failure.
        EXPECT_EQ(peer.Received(), FirstCommands(c.commands)) << c.what;
        // The socket is closed on every failure.
        EXPECT_TRUE(peer.ClientClosed()) << c.what;
    }
}

TEST(Smtp, FailuresAfterTheMessage) {
    // Index 8 answers the message and index 9 answers QUIT. A refused message ends the dialogue
    // without a QUIT. A refused QUIT makes Send throw even though the server has already accepted
    // the message.
    for (auto [index, code] : {std::pair{8, ECSmtp::MSG_BODY_ERROR}, {9, ECSmtp::COMMAND_QUIT}}) {
        auto script = AcceptingScript();
        script[static_cast<size_t>(index)] = "554 no\r\n";
        ScriptedPeer peer(script);
        CSmtp mail;
        Configure(mail, peer.port());
        EXPECT_EQ(SendCode(mail), code);
        // The expected ending without QUIT starts with a space, which is the single body line of a
        // mail that was given none.
        EXPECT_TRUE(peer.Received().ends_with(code == ECSmtp::COMMAND_QUIT ? "\r\n.\r\nQUIT\r\n"
                                                                           : " \r\n\r\n.\r\n"));
        EXPECT_TRUE(peer.ClientClosed());
    }
}

// Two reply lines arrive together, and the first does not settle the step. The client must read
// the next line instead of failing or moving on: after "250 fine" to AUTH it still has to find the
// 334 before it sends the login.
TEST(Smtp, RepliesThatGoOn) {
    struct Case {
        const char* what;
        size_t index;
        std::string reply;
    };
    const std::vector<Case> cases = {
        {"AUTH answered 250 first", 2, "250 fine\r\n334 VXNlcm5hbWU6\r\n"},
        {"password answered 334 first", 4, "334 more\r\n235 welcome\r\n"},
        {"DATA answered 250 first", 7, "250 fine\r\n354 go on\r\n"},
    };
    for (const auto& c : cases) {
        auto script = AcceptingScript();
        script[c.index] = c.reply;
        ScriptedPeer peer(script);
        CSmtp mail;
        Configure(mail, peer.port());
        EXPECT_EQ(SendCode(mail), 0) << c.what;
        EXPECT_TRUE(peer.Received().ends_with("\r\n.\r\nQUIT\r\n")) << c.what;
    }
}

// A mail goes out as long as one recipient is accepted. Here the first is refused and the second
// taken, and DATA still follows.
TEST(Smtp, OneRefusedRecipientOfTwo) {
    auto script = AcceptingScript();
    script[6] = "550 unknown\r\n";
    script.insert(script.begin() + 7, "250 recipient\r\n");
    ScriptedPeer peer(script);
    CSmtp mail;
    Configure(mail, peer.port());
    mail.AddRecipient("other@example.com");
    EXPECT_EQ(SendCode(mail), 0);
    // Searching for both RCPT lines directly followed by DATA shows that the refusal neither
    // stopped the list nor caused another command in between.
    EXPECT_NE(
        peer.Received().find("RCPT TO:<to@example.com>\r\nRCPT TO:<other@example.com>\r\nDATA"),
        std::string::npos);

    auto refused = AcceptingScript();
    refused[6] = "550 unknown\r\n";
    refused.insert(refused.begin() + 7, "551 unknown\r\n");
    // Keeps the greeting and the replies up to the second refusal; no 354 is left, since the
    // client must not get as far as DATA.
    refused.resize(8);
    ScriptedPeer both(refused);
    CSmtp none;
    Configure(none, both.port());
    none.AddRecipient("other@example.com");
    EXPECT_EQ(SendCode(none), ECSmtp::COMMAND_RCPT_TO);
}

TEST(Smtp, MissingFieldsStopTheDialogueWhereTheyAreNeeded) {
    struct Case {
        const char* what;
        // Runs after Configure and empties a single field, leaving the others valid.
        std::function<void(CSmtp&)> unset;
        int code;
        size_t commands;
    };
    // Fields are checked at the step that uses them, not up front. A missing login is noticed once
    // AUTH LOGIN has been answered, hence 2 commands; the password comes one command later and the
    // sender after the password.
    const std::vector<Case> cases = {
        {"login", [](CSmtp& m) { m.SetLogin(""); }, ECSmtp::UNDEF_LOGIN, 2},
        {"password", [](CSmtp& m) { m.SetPassword(""); }, ECSmtp::UNDEF_PASSWORD, 3},
        {"sender", [](CSmtp& m) { m.SetSenderAddress(""); }, ECSmtp::UNDEF_MAIL_FROM, 4},
    };
    for (const auto& c : cases) {
        ScriptedPeer peer(AcceptingScript());
        CSmtp mail;
        Configure(mail, peer.port());
        c.unset(mail);
        EXPECT_EQ(SendCode(mail), c.code) << c.what;
        EXPECT_EQ(peer.Received(), FirstCommands(c.commands)) << c.what;
        EXPECT_TRUE(peer.ClientClosed()) << c.what;
    }

    // Configure would add a recipient, so the other fields are set by hand.
    ScriptedPeer peer(AcceptingScript());
    CSmtp mail;
    mail.SetServer("127.0.0.1", peer.port());
    mail.SetLogin("user");
    mail.SetPassword("pass");
    mail.SetSenderAddress("from@example.com");
    EXPECT_EQ(SendCode(mail), ECSmtp::UNDEF_RECIPIENTS);
    // The lack of recipients comes to light after MAIL FROM has been sent and answered.
    EXPECT_EQ(peer.Received(), FirstCommands(5));

    // An empty address is refused by the call that adds it, unlike an empty sender or login, which
    // waits for Send.
    EXPECT_THROW(mail.AddRecipient(""), ECSmtp);
    try {
        mail.AddCcRecipient("", "name");
    } catch (const ECSmtp& e) {
        EXPECT_EQ(e.Code(), ECSmtp::UNDEF_RECIPIENT_MAIL);
    }
}

TEST(Smtp, LineBreaksInFieldsAreRefusedBeforeConnecting) {
    // A line break in a field would let its text become further commands or headers: the first
    // case would add a second RCPT line, the names and the subject a Bcc header. A single "\r" or
    // "\n" counts as well, even at the very end of the field.
    const std::vector<std::pair<const char*, std::function<void(CSmtp&)>>> cases = {
        {"recipient", [](CSmtp& m) { m.AddRecipient("x@example.com>\r\nRCPT TO:<y@example.com"); }},
        {"recipient name",
         [](CSmtp& m) { m.AddRecipient("x@example.com", "X\nBcc: y@example.com"); }},
        {"copy recipient", [](CSmtp& m) { m.AddCcRecipient("x@example.com\r"); }},
        {"blind copy", [](CSmtp& m) { m.AddBccRecipient("x@example.com\n"); }},
        {"sender",
         [](CSmtp& m) { m.SetSenderAddress("a@example.com>\r\nRCPT TO:<y@example.com"); }},
        {"sender name", [](CSmtp& m) { m.SetSenderName("A\r\nBcc: y@example.com"); }},
        {"reply address", [](CSmtp& m) { m.SetReplyTo("r@example.com\nBcc: y@example.com"); }},
        {"subject", [](CSmtp& m) { m.SetSubject("Hi\r\nBcc: y@example.com"); }},
        {"mailer", [](CSmtp& m) { m.SetMailer("M\n"); }},
    };
    for (const auto& [what, set] : cases) {
        // A bare listener is enough: nothing accepts, so any connection attempt would stay pending
        // and be seen below.
        Listener listener;
        CSmtp mail;
        Configure(mail, listener.port());
        set(mail);
        // The setters take the text without complaint, as they are called outside SendCode; it is
        // Send that refuses it.
        EXPECT_EQ(SendCode(mail), ECSmtp::LINE_BREAK_IN_FIELD) << what;
        EXPECT_FALSE(listener.HasPendingConnection()) << what;
    }
}

TEST(Smtp, ReplyLineLength) {
    // 10,239 bytes with the line feed fit; one more does not.
    for (auto [length, code] :
         {std::pair{10239, ECSmtp::COMMAND_EHLO}, {10240, ECSmtp::LACK_OF_MEMORY}}) {
        // Four bytes of "220 ", length - 5 times x and the line feed add up to length. With 10239
        // the greeting is accepted and the dialogue gets as far as the refused HELO, which is why
        // that case expects COMMAND_EHLO.
        std::string greeting = "220 " + std::string(static_cast<size_t>(length) - 5, 'x') + "\n";
        ScriptedPeer peer({greeting, "500 no\r\n"});
        CSmtp mail;
        Configure(mail, peer.port());
        EXPECT_EQ(SendCode(mail), code) << length;
    }
}

// Servers that keep a reply going for ever: the client gives up at a bound of
// the reply (lines, bytes) or of the whole dialogue, never waiting out one
// socket wait after another.
TEST(Smtp, EndlessRepliesAreBounded) {
    // At 9006 bytes the line is within the limit of a single line, so a reply made of such lines
    // has to be stopped by a bound on the reply as a whole.
    const std::string longLine = "220-" + std::string(9000, 'x') + "\r\n";
    struct Case {
        const char* what;
        MailSecurity security;
        std::string chunk;
        std::chrono::milliseconds interval;
        int code;
    };
    // The greeting cases use StartTls because the plain dialogue reads just the first greeting
    // line and would not follow an endless one. The last case sends no line feed at all, so there
    // even the first line never ends.
    const Case cases[] = {
        {"endless greeting lines", MailSecurity::StartTls, "220-more\r\n", 0ms,
         ECSmtp::LACK_OF_MEMORY},
        {"endless long greeting lines", MailSecurity::StartTls, longLine, 0ms,
         ECSmtp::LACK_OF_MEMORY},
        {"one greeting line at a time", MailSecurity::StartTls, "220-more\r\n", 100ms,
         ECSmtp::SERVER_NOT_RESPONDING},
        {"one byte at a time", MailSecurity::None, "2", 100ms, ECSmtp::SERVER_NOT_RESPONDING},
    };
    for (const Case& c : cases) {
        EndlessPeer peer(c.chunk, c.interval);
        CSmtp mail;
        Configure(mail, peer.port());
        mail.SetSecurity(c.security);
        // A reply's bounds do not depend on the time it takes to reach them;
        // a trickle is ended by the deadline, before any socket wait (3 s)
        // could run out.
        const bool trickle = c.code == ECSmtp::SERVER_NOT_RESPONDING;
        // In a trickle something arrives every 100 ms, so no single socket wait ever expires and
        // only the deadline of 700 ms can end the dialogue. The fast cases get 60 seconds, to keep
        // the deadline from ending them before the reply's own bound does.
        mail.SetDeadline(trickle ? 700ms : 60s);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(SendCode(mail), c.code) << c.what;
        if (trickle) EXPECT_LT(std::chrono::steady_clock::now() - start, 3s) << c.what;
    }
}

TEST(Smtp, ConnectFailures) {
    CSmtp noServer;
    Configure(noServer, 25);
    noServer.SetServer("", 25);
    EXPECT_EQ(SendCode(noServer), ECSmtp::WSA_GETHOSTBY_NAME_ADDR);

    uint16_t closedPort;
    {
        // A listener that is opened and destroyed again yields a port number on which nothing
        // listens any more.
        Listener gone;
        closedPort = gone.port();
    }
    CSmtp refused;
    Configure(refused, closedPort);
    const int code = SendCode(refused);
    // A refused connection may be reported by the connect itself or by the wait that follows, so
    // either code is accepted.
    EXPECT_TRUE(code == ECSmtp::WSA_CONNECT || code == ECSmtp::WSA_SELECT) << code;

    // A listener that accepts nothing, its queue filled: the connect neither
    // completes nor fails within the wait.
    const int l = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ASSERT_EQ(bind(l, reinterpret_cast<sockaddr*>(&a), len), 0);
    ASSERT_EQ(listen(l, 0), 0);
    // The socket was bound to port 0, so the system chose the port; it has to be read back before
    // the fillers or the client can connect.
    getsockname(l, reinterpret_cast<sockaddr*>(&a), &len);
    std::vector<int> fillers;
    // The fillers take up the accept queue. They are non-blocking because a connect that finds the
    // queue full would otherwise hold up the test itself, and they stay open until the client has
    // timed out.
    for (int i = 0; i < 3; ++i) {
        fillers.push_back(socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        (void)connect(fillers.back(), reinterpret_cast<sockaddr*>(&a), len);
    }
    CSmtp stalled;
    Configure(stalled, ntohs(a.sin_port));
    stalled.SetWaitTimeout(300ms);
    EXPECT_EQ(SendCode(stalled), ECSmtp::CONNECT_TIMEOUT);
    for (int fd : fillers) close(fd);
    close(l);
}

TEST(Smtp, ErrorTexts) {
    // Codes are written as numbers and texts letter for letter, misspellings included, because
    // both reach the caller in messages such as "406 Bad login or password". Changing either means
    // changing this table.
    const std::vector<std::pair<int, const char*>> texts = {
        {0, ""},
        {102, "Function send() failed"},
        {201, "Undefined mail sender"},
        {203, "Undefined at least one reciepent"},
        {206, "Undefined recipent mail"},
        {301, "Server returned error after sending EHLO"},
        {400, "Server has closed the connection"},
        {402, "Server not responding"},
        {406, "Bad login or password"},
        {407, "Undefined xyz SMTP response"},
        {412, "Specified line number is out of message size"},
        // Codes without a text of their own.
        {109, "Undefined error id"},
        {403, "Undefined error id"},
        {999, "Undefined error id"},
    };
    for (auto [code, text] : texts) {
        EXPECT_EQ(ECSmtp(code).ErrorText(), text) << code;
        EXPECT_STREQ(ECSmtp(code).what(), text) << code;
    }
}

TEST(Smtp, Attachments) {
    TempDir dir;
    // A chunk of 54 bytes becomes 72 base64 characters, one output line. 108 bytes fill exactly
    // two, the case in which the end of the file coincides with the end of a chunk.
    WriteFile(dir.file("data.bin"), std::string(108, 'A'));  // two full chunks of 54
    ScriptedPeer peer(AcceptingScript());
    CSmtp mail;
    Configure(mail, peer.port());
    mail.AddBodyLine("see the file");
    mail.AddAttachment(dir.file("data.bin"));
    ASSERT_EQ(SendCode(mail), 0);

    std::string fullLine;  // base64 of 54 'A's
    // Three 'A's encode to "QUFB", so 54 of them are 18 such groups.
    for (int i = 0; i < 18; ++i) fullLine += "QUFB";
    const std::string b = "__MESSAGE__ID__54yg6f6h6y456345";
    const std::string expected =
        "Content-Type: multipart/mixed; boundary=\"" + b + "\"\r\n\r\n--" + b + "\r\n" +
        "Content-type: text/plain; charset=US-ASCII\r\nContent-Transfer-Encoding: 7bit\r\n\r\n"
        "see the file\r\n"
        "--" +
        b + "\r\n" +
        "Content-Type: application/x-msdownload; name=\"data.bin\"\r\n"
        "Content-Transfer-Encoding: base64\r\n"
        "Content-Disposition: attachment; filename=\"data.bin\"\r\n\r\n" +
        fullLine + "\r\n" + fullLine + "\r\n" +
        "\r\n"  // the size is a multiple of 54: an empty last chunk
        "\r\n--" +
        b + "--\r\n" + "\r\n.\r\nQUIT\r\n";
    const std::string& got = peer.Received();
    // The comparison begins at the multipart header; the header lines before it are not part of
    // this check.
    const size_t start = got.find("Content-Type: multipart");
    ASSERT_NE(start, std::string::npos);
    EXPECT_EQ(got.substr(start), expected);

    for (auto [file, code] :
         {std::pair{"missing.bin", ECSmtp::FILE_NOT_EXIST}, {"big.bin", ECSmtp::MSG_TOO_BIG}}) {
        // The big file holds 5121 KiB, one more than 5 MiB. The missing one is simply never
        // written.
        if (std::string(file) == "big.bin")
            WriteFile(dir.file(file), std::string(5121 * 1024, 'B'));
        auto script = AcceptingScript();
        // The script stops with the reply to DATA, so there is no answer for a message that was
        // completed in spite of the bad file.
        script.resize(8);
        ScriptedPeer failing(script);
        CSmtp m;
        Configure(m, failing.port());
        m.AddAttachment(dir.file(file));
        EXPECT_EQ(SendCode(m), code) << file;
        EXPECT_TRUE(failing.ClientClosed()) << file;
    }
}

TEST(AlertMail, SettingsAreCheckedNotGuessed) {
    struct Env {
        const char* name;
        // The variable lives as long as the object and replaces an existing value. The destructor
        // removes it and does not restore an earlier one, so the settings of one block or loop
        // pass do not reach the next.
        Env(const char* n, const char* value) : name(n) { setenv(n, value, 1); }
        ~Env() { unsetenv(name); }
    };
    MailSettings s;
    std::string error;
    {
        Env server("VARDANE_MAIL_SERVER", "mail.example.com");
        Env port("VARDANE_MAIL_PORT", "465");
        Env security("VARDANE_MAIL_SECURITY", "TLS");
        Env password("VARDANE_MAIL_PASSWORD", "hunter2");
        // The directory does not exist, so no settings file can contribute and the values come
        // from the environment.
        ASSERT_TRUE(vardane::ReadMailSettings(vardane::IniSettings("/nonexistent/"), s, &error))
            << error;
        // With no timeout given the default is 60 seconds. The variable is added only after this
        // check, and the settings are then read again.
        EXPECT_EQ(s.timeout, 60s);
        Env timeout("VARDANE_MAIL_TIMEOUT", "15");
        ASSERT_TRUE(vardane::ReadMailSettings(vardane::IniSettings("/nonexistent/"), s, &error))
            << error;
        EXPECT_EQ(s.timeout, 15s);
        EXPECT_EQ(s.server, "mail.example.com");
        EXPECT_EQ(s.port, 465);
        EXPECT_EQ(s.security, MailSecurity::Tls);
        EXPECT_EQ(s.password, "hunter2");
    }
    // 65536 is one more than a 16-bit port can hold, and "25x" starts with a valid number, so a
    // parser that stops at the first odd character would accept it. Each bad value has to be
    // refused rather than replaced by a default.
    for (auto [name, value] : {std::pair{"VARDANE_MAIL_PORT", "65536"},
                               {"VARDANE_MAIL_PORT", "25x"},
                               {"VARDANE_MAIL_SECURITY", "ssl"},
                               {"VARDANE_MAIL_TIMEOUT", "0"},
                               {"VARDANE_MAIL_TIMEOUT", "9999"},
                               {"VARDANE_MAIL_TIMEOUT", "-5"}}) {
        Env bad(name, value);
        Env password("VARDANE_MAIL_PASSWORD", "hunter2");
        error.clear();
        EXPECT_FALSE(vardane::ReadMailSettings(vardane::IniSettings("/nonexistent/"), s, &error))
            << value;
        // The message has to name the rejected value, so that the setting can be found, while the
        // password set alongside it must not appear.
        EXPECT_NE(error.find(value), std::string::npos);
        EXPECT_EQ(error.find("hunter2"), std::string::npos);
    }
}

// What the engine calls: the settings from the installation, the failure as
// "code text", never with the password.
TEST(AlertMail, SendAlertMailReportsTheFailure) {
    auto script = AcceptingScript();
    script[4] = "535 no\r\n";
    // The script ends with the refusal of the password, so any further command would go unanswered
    // but would still be recorded.
    script.resize(5);
    ScriptedPeer peer(script);
    struct Env {
        const char* name;
        // Takes a std::string because the port is built at run time; setenv copies the text, so
        // the temporary may go away afterwards.
        Env(const char* n, const std::string& value) : name(n) { setenv(n, value.c_str(), 1); }
        ~Env() { unsetenv(name); }
    };
    Env server("VARDANE_MAIL_SERVER", "127.0.0.1");
    Env port("VARDANE_MAIL_PORT", std::to_string(peer.port()));
    Env login("VARDANE_MAIL_LOGIN", "user");
    Env password("VARDANE_MAIL_PASSWORD", "pass");
    Env sender("VARDANE_MAIL_SENDER", "from@example.com");
    Env security("VARDANE_MAIL_SECURITY", "none");
    std::string error;
    EXPECT_FALSE(vardane::SendAlertMail(vardane::IniSettings("/nonexistent/"), "to@example.com",
                                        "百家乐提醒", "已达到预期流水金额", &error));
    EXPECT_EQ(error, "406 Bad login or password");
    // The dialogue ends after the password line: no sender, recipient or message text was sent to
    // a server that refused the login.
    EXPECT_EQ(peer.Received(), FirstCommands(4));
}

// The alert as composed for the engine, over a scripted peer: GBK texts, the
// two body lines, the sender as reply address.
TEST(AlertMail, ComposedAsEveryAlert) {
    ScriptedPeer peer(AcceptingScript());
    // The texts are given here in the source file's encoding, while the expected bytes below are
    // written as GBK escapes, so the conversion itself is tested. The title is used twice, as the
    // subject and as the first body line.
    vardane::SendAlert(SettingsFor(peer.port()), "me@example.com", "百家乐提醒", "已达到赢预期金额",
                       3s);
    const std::string expected =
        "HELO SERVER \r\nAUTH LOGIN\r\ndXNlcg==\r\ncGFzcw==\r\n"
        "MAIL FROM:<alerts@example.com>\r\nRCPT TO:<me@example.com>\r\nDATA\r\n"
        "Date: *\r\n"
        "From: \xb0\xd9\xbc\xd2\xc0\xd6 <alerts@example.com>\r\n"
        "X-Mailer: The Bat! (v3.02) Professional\r\n"
        "Reply-To: alerts@example.com\r\n"
        "X-Priority: 3 (Normal)\r\n"
        "To: <me@example.com>\r\n"
        "Subject: \xb0\xd9\xbc\xd2\xc0\xd6\xcc\xe1\xd0\xd1\r\n"
        "MIME-Version: 1.0\r\n"
        "Content-type: text/plain; charset=US-ASCII\r\n"
        "Content-Transfer-Encoding: 7bit\r\n\r\n"
        "\xb0\xd9\xbc\xd2\xc0\xd6\xcc\xe1\xd0\xd1\r\n"
        "\xd2\xd1\xb4\xef\xb5\xbd\xd3\xae\xd4\xa4\xc6\xda\xbd\xf0\xb6\xee\r\n"
        "\r\n.\r\nQUIT\r\n";
    EXPECT_EQ(MaskDate(peer.Received()), expected);
}

// The alert keeps to MailTimeout against a server that never finishes.
TEST(AlertMail, TheWholeDialogueKeepsToTheTimeout) {
    EndlessPeer peer("2", 200ms);
    MailSettings s = SettingsFor(peer.port());
    // The timeout of 1 second is shorter than the 5 second wait passed below, and a byte every 200
    // ms keeps any single wait from expiring. Only a limit on the dialogue as a whole can end
    // this.
    s.timeout = 1s;
    try {
        vardane::SendAlert(s, "me@example.com", "百家乐提醒", "已达到赢预期金额", 5s);
        // Reached only if SendAlert returns normally, which would mean it took the endless reply
        // for a success.
        ADD_FAILURE() << "sent";
    } catch (const ECSmtp& e) {
        EXPECT_EQ(e.Code(), ECSmtp::SERVER_NOT_RESPONDING);
    }
}

// The queue sends in order on its own thread and reports each failure once
// with its reason (on the worker when no poster is set).
TEST(AlertMail, QueueSendsInOrderAndReportsFailures) {
    // Guards the lists, which the queue's worker fills while the test's thread is still posting.
    std::mutex m;
    std::vector<std::string> sent, failures;
    std::vector<std::thread::id> failureThreads;
    {
        vardane::CAlertMailQueue mails([&](const std::string& to, const std::string&,
                                           const std::string& body, std::string* error) {
            std::lock_guard lock(m);
            sent.push_back(to + " " + body);
            *error = "406 Bad login or password";
            return body != "fails";
        });
        auto onFailure = [&](const std::string& error) {
            std::lock_guard lock(m);
            failures.push_back(error);
            failureThreads.push_back(std::this_thread::get_id());
        };
        for (const char* body : {"one", "fails", "three"}) mails.Post("a@b", "s", body, onFailure);
        // Post only queues the mail, so the test has to wait for the worker before it looks at the
        // results.
        ASSERT_TRUE(mails.WaitIdle(10s));
        EXPECT_EQ(mails.Pending(), 0u);
    }
    // The queue was destroyed at the end of the block above, so the lists are read here without
    // the lock.
    EXPECT_EQ(sent, (std::vector<std::string>{"a@b one", "a@b fails", "a@b three"}));
    EXPECT_EQ(failures, std::vector<std::string>{"406 Bad login or password"});
    ASSERT_EQ(failureThreads.size(), 1u);
    // Without a poster the callback runs on the worker, so a caller that passes one has to expect
    // another thread.
    EXPECT_NE(failureThreads[0], std::this_thread::get_id());
}

// Against a real SMTP server on loopback.
class RealServer : public ::testing::Test {
protected:
    // Within the fixture this hides the free function of the same name. The server's CA file is
    // set for the encrypted modes only, as a plain connection has no certificate to check.
    MailSettings SettingsFor(const LocalSmtpServer& server, MailSecurity security) {
        MailSettings s;
        s.server = "127.0.0.1";
        s.port = server.Port();
        s.login = "alice";
        s.password = "s3cret pass";
        s.sender = "alerts@example.com";
        s.security = security;
        s.caFile = security == MailSecurity::None ? "" : server.CaFile();
        return s;
    }
    // Like SendCode, but for a whole alert: 0 if it was delivered, otherwise the code of the
    // failure.
    static int AlertCode(const MailSettings& s, std::chrono::milliseconds wait = 5s) {
        try {
            vardane::SendAlert(s, "me@example.com", "百家乐提醒", "已达到输预期金额", wait);
            return 0;
        } catch (const ECSmtp& e) {
            return e.Code();
        }
    }
    // Holds the server's files, among them the delivered messages. As a fixture member it outlives
    // the server, which is a local of the test body.
    TempDir m_dir;
};

TEST_F(RealServer, PlainDialogueDelivers) {
    LocalSmtpServer server(m_dir.path(), "plain", "alice", "s3cret pass");
    // Port 0 means that the server did not start; its own error text then explains the failure.
    ASSERT_NE(server.Port(), 0) << server.Error();
    ASSERT_EQ(AlertCode(SettingsFor(server, MailSecurity::None)), 0);
    // Deliveries are numbered from 1. The envelope comes from the MAIL FROM and RCPT TO commands,
    // not from the headers.
    EXPECT_EQ(server.Envelope(1), "from alerts@example.com\nto me@example.com\n");
    const std::string message = server.Message(1);
    EXPECT_NE(message.find("Subject: \xb0\xd9\xbc\xd2\xc0\xd6\xcc\xe1\xd0\xd1\r\n"),
              std::string::npos);
    EXPECT_TRUE(
        MaskDate(message).starts_with("Date: *\r\nFrom: \xb0\xd9\xbc\xd2\xc0\xd6 <alerts@"));
    EXPECT_TRUE(message.ends_with(
        "\xd2\xd1\xb4\xef\xb5\xbd\xca\xe4\xd4\xa4\xc6\xda\xbd\xf0\xb6\xee\r\n\r\n"))
        << message;

    // Dot-stuffed lines arrive as they were written, and the mail goes on after them.
    CSmtp mail;
    // The mail is put together by hand because an alert's fixed body has no line that starts with
    // a dot.
    mail.SetServer("127.0.0.1", server.Port());
    mail.SetLogin("alice");
    mail.SetPassword("s3cret pass");
    mail.SetSenderAddress("alerts@example.com");
    mail.AddRecipient("me@example.com");
    mail.AddBodyLine("before");
    mail.AddBodyLine(".");
    mail.AddBodyLine("..two dots");
    mail.AddBodyLine("after");
    ASSERT_EQ(SendCode(mail), 0);
    // The server takes off the dot that the client added: "." travels as ".." and "..two dots"
    // with three dots, and both are stored as they were written.
    EXPECT_TRUE(server.Message(2).ends_with("\r\n\r\nbefore\r\n.\r\n..two dots\r\nafter\r\n\r\n"));

    MailSettings wrong = SettingsFor(server, MailSecurity::None);
    wrong.password = "guess";
    EXPECT_EQ(AlertCode(wrong), ECSmtp::BAD_LOGIN_PASS);
}

TEST_F(RealServer, StartTlsVerifiesTheServer) {
    LocalSmtpServer server(m_dir.path(), "starttls", "alice", "s3cret pass");
    ASSERT_NE(server.Port(), 0) << server.Error();
    const MailSettings good = SettingsFor(server, MailSecurity::StartTls);
    ASSERT_EQ(AlertCode(good), 0);
    EXPECT_NE(server.Message(1).find("Subject: \xb0\xd9\xbc\xd2\xc0\xd6\xcc\xe1\xd0\xd1\r\n"),
              std::string::npos);

    // Without the test's CA file the server's certificate leads to no known issuer, so the client
    // must break off rather than go on unverified.
    MailSettings untrusted = good;
    untrusted.caFile.clear();
    EXPECT_EQ(AlertCode(untrusted), ECSmtp::TLS_CERTIFICATE);
    // The certificate is for 127.0.0.1, not for the name "localhost".
    MailSettings otherName = good;
    otherName.server = "localhost";
    EXPECT_EQ(AlertCode(otherName), ECSmtp::TLS_CERTIFICATE);
    MailSettings noCaFile = good;
    // A CA file that cannot be read has its own code, which tells a wrong path from a certificate
    // that was rejected.
    noCaFile.caFile = m_dir.file("absent.pem");
    EXPECT_EQ(AlertCode(noCaFile), ECSmtp::TLS_CA_FILE);
    // Nothing was delivered by the refused attempts.
    EXPECT_FALSE(std::filesystem::exists(m_dir.file("message-2.eml")));
}

TEST_F(RealServer, ImplicitTlsDelivers) {
    LocalSmtpServer server(m_dir.path(), "tls", "alice", "s3cret pass");
    ASSERT_NE(server.Port(), 0) << server.Error();
    ASSERT_EQ(AlertCode(SettingsFor(server, MailSecurity::Tls)), 0);
    EXPECT_EQ(server.Envelope(1), "from alerts@example.com\nto me@example.com\n");
    // A plain client talking to a TLS port fails instead of hanging.
    MailSettings plain = SettingsFor(server, MailSecurity::None);
    // Each side waits for the other: the client for a greeting, the server for the start of a TLS
    // handshake. The client's wait ends this, so it is cut to 300 ms.
    EXPECT_EQ(AlertCode(plain, 300ms), ECSmtp::SERVER_NOT_RESPONDING);
}

TEST(Smtp, StartTlsRefused) {
    // The second reply has two lines and offers STARTTLS in the last one. The client must read
    // both before it sends the command, which is then refused.
    ScriptedPeer peer({"220 ready\r\n", "250-hello\r\n250 STARTTLS\r\n", "454 not now\r\n"});
    CSmtp mail;
    Configure(mail, peer.port());
    mail.SetSecurity(MailSecurity::StartTls);
    EXPECT_EQ(SendCode(mail), ECSmtp::COMMAND_STARTTLS);
    // With StartTls the client greets with EHLO. Nothing follows the refused STARTTLS: the client
    // does not fall back to a plain login, so login and password are never sent unencrypted.
    EXPECT_EQ(peer.Received(), "EHLO SERVER\r\nSTARTTLS\r\n");
    EXPECT_TRUE(peer.ClientClosed());
}
