// What a hostile client can do to the service without an account: oversized,
// endless or ambiguous requests, many held connections, bytes meant for the
// log. Each is answered at once and costs the service no more than a bound.

#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "servicefixture.h"

namespace vardane::test {
namespace {

constexpr int kGenerousMs = 30000;  // for an answer that should come at once

// A value of /proc/self/status ("VmRSS", "Threads"), in its own unit.
long ProcStatus(const std::string& key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key + ":", 0) == 0) return std::stol(line.substr(key.size() + 1));
    return -1;
}

// A TCP connection to 127.0.0.1:port from the loopback address `from`.
class Raw {
public:
    Raw(int port, const char* from = "127.0.0.1") {
        m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        inet_pton(AF_INET, from, &local.sin_addr);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (bind(m_fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
            connect(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            close(m_fd);
            m_fd = -1;
        }
    }
    ~Raw() {
        if (m_fd >= 0) close(m_fd);
    }
    Raw(const Raw&) = delete;
    Raw& operator=(const Raw&) = delete;
    bool ok() const { return m_fd >= 0; }

    bool Send(const std::string& data) {
        size_t done = 0;
        while (done < data.size()) {
            const ssize_t n = send(m_fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
            if (n <= 0) return false;
            done += static_cast<size_t>(n);
        }
        return true;
    }

    // Sends `pattern` again and again until the service closes the
    // connection or `limit` bytes are sent; what it answered is kept. The
    // bytes sent (socket buffers included).
    size_t Flood(const std::string& pattern, size_t limit) {
        size_t sent = 0;
        while (!m_closed && sent < limit) {
            pollfd p{m_fd, static_cast<short>(POLLIN | (pattern.empty() ? 0 : POLLOUT)), 0};
            if (poll(&p, 1, kGenerousMs) != 1) break;
            if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
                Receive();
                continue;
            }
            const ssize_t n = send(m_fd, pattern.data(), pattern.size(), MSG_NOSIGNAL);
            if (n <= 0) {
                Receive();
                break;
            }
            sent += static_cast<size_t>(n);
        }
        return sent;
    }

    // Reads until the service closes the connection (true) or nothing comes
    // for `ms`.
    bool ReadToEnd(int ms = kGenerousMs) {
        while (!m_closed) {
            pollfd p{m_fd, POLLIN, 0};
            if (poll(&p, 1, ms) != 1) return false;
            Receive();
        }
        return true;
    }

    // Reads until `text` has arrived or the connection ends.
    bool ReadUntil(const std::string& text, int ms = kGenerousMs) {
        while (m_reply.find(text) == std::string::npos && !m_closed) {
            pollfd p{m_fd, POLLIN, 0};
            if (poll(&p, 1, ms) != 1) return false;
            Receive();
        }
        return m_reply.find(text) != std::string::npos;
    }

    const std::string& reply() const { return m_reply; }
    bool closed() const { return m_closed; }

private:
    void Receive() {
        char buffer[16384];
        const ssize_t n = recv(m_fd, buffer, sizeof buffer, 0);
        if (n > 0)
            m_reply.append(buffer, static_cast<size_t>(n));
        else
            m_closed = true;
    }

    int m_fd = -1;
    std::string m_reply;
    bool m_closed = false;
};

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

std::string Fields(int count, size_t valueBytes) {
    std::string out;
    for (int i = 0; i < count; ++i)
        out += "X-Field-" + std::to_string(i) + ": " + std::string(valueBytes, 'v') + "\r\n";
    return out;
}

// Each request is refused with its status as soon as its head is read, and
// the connection closed: nothing after the head (a body, more header lines,
// a request hidden behind a conflicting length) is read, buffered or served.
TEST(ServiceLimits, OversizedEndlessOrAmbiguousRequestsAreRefusedAtOnce) {
    LiveService service;
    const int port = service.service().Port();
    const std::string chunk = "ffff\r\n" + std::string(0xffff, 'x') + "\r\n";
    const struct {
        const char* what;
        std::string head;
        std::string flood;  // sent again and again after the head
        const char* status;
    } cases[] = {
        {"a Content-Length of 4 GB",
         "POST /corvane/tarn_share HTTP/1.1\r\nHost: x\r\nContent-Length: 4294967296\r\n\r\n",
         std::string(65536, 'x'), "413"},
        {"a Content-Length over RequestLimit",
         "POST /corvane/tarn_share HTTP/1.1\r\nHost: x\r\nContent-Length: 1048577\r\n\r\n",
         std::string(65536, 'x'), "413"},
        {"a body in chunks", "POST /corvane/tarn_share HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n",
         chunk, "411"},
        {"header lines without end", "GET /road/1 HTTP/1.1\r\nHost: x\r\n", "X-A: b\r\n", "431"},
        {"101 header fields", "GET /road/1 HTTP/1.1\r\nHost: x\r\n" + Fields(100, 1) + "\r\n", "",
         "431"},
        {"17 KiB of header fields", "GET /road/1 HTTP/1.1\r\nHost: x\r\n" + Fields(17, 1000) + "\r\n",
         "", "431"},
        {"a request line of 20 KiB",
         "GET /road/1?" + std::string(20000, 'a') + " HTTP/1.1\r\nHost: x\r\n\r\n", "", "431"},
        {"two different Content-Lengths",
         "POST /corvane/tarn_tableinfo HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n"
         "Content-Length: 50\r\n\r\nhelloGET /road/1 HTTP/1.1\r\nHost: x\r\n\r\n",
         "", "400"},
        {"Content-Length with chunks",
         "POST /corvane/tarn_tableinfo HTTP/1.1\r\nHost: x\r\nContent-Length: 40\r\n"
         "Transfer-Encoding: chunked\r\n\r\n0\r\n\r\nGET /road/1 HTTP/1.1\r\nHost: x\r\n\r\n",
         "", "400"},
    };
    const long rssBefore = ProcStatus("VmRSS");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Raw raw(port);
        ASSERT_TRUE(raw.ok());
        ASSERT_TRUE(raw.Send(c.head));
        // The kernel's socket buffers take some MiB; a service that read on
        // would take all 256.
        const size_t sent = raw.Flood(c.flood, 256u << 20);
        EXPECT_TRUE(raw.ReadToEnd());
        EXPECT_LT(sent, 32u << 20);
        EXPECT_EQ(raw.reply().rfind(std::string("HTTP/1.1 ") + c.status + " ", 0), 0u)
            << raw.reply().substr(0, 200);
        EXPECT_EQ(Count(raw.reply(), "HTTP/1.1 "), 1u) << raw.reply().substr(0, 400);
    }
    EXPECT_LT(ProcStatus("VmRSS") - rssBefore, 64 * 1024) << "KiB";
    // Still serving.
    Raw after(port);
    ASSERT_TRUE(after.Send("GET /road/1 HTTP/1.1\r\nHost: x\r\n\r\n"));
    EXPECT_TRUE(after.ReadUntil("200 OK"));
}

// Forms are read up to RequestLimit whatever their size or content type: a
// long Chinese description and a large strategy are shared.
TEST(ServiceLimits, FormsUpToRequestLimitAreRead) {
    LiveService service;
    service.AddUser("demo", "pw");
    ServiceClient client(service.url());
    ASSERT_EQ(client.Login("demo", "pw").code, 0);
    std::string describe;
    for (int i = 0; i < 400; ++i) describe += "跟";
    const std::string strategy =
        R"({"Name":"大策略","Directorys":[],"Notes":")" + std::string(200 * 1024, 'n') + "\"}";
    ASSERT_EQ(client.Publish(describe, strategy).code, 0);
    ASSERT_EQ(client.Shares().code, 0);
    ASSERT_EQ(client.cache.m_mapShare.size(), 1u);
    EXPECT_EQ(client.cache.m_mapShare.begin()->second.describe, describe);
    EXPECT_EQ(client.cache.m_mapShare.begin()->second.strategy, strategy);
}

// 140 connections held open, half in the middle of a request and half kept
// alive after one, from one address or from 140: another user's road GET is
// still answered, and holding them costs no thread. One address gets at most
// ConnectionsPerAddress of them.
TEST(ServiceLimits, HeldConnectionsNeitherBlockOthersNorCostThreads) {
    for (const bool spread : {false, true}) {
        SCOPED_TRACE(spread ? "from 140 addresses" : "from one address");
        LiveService service(ServiceSettings{{"RequestTimeout", "600"}, {"RequestDeadline", "600"}});
        const int port = service.service().Port();
        const long threadsBefore = ProcStatus("Threads");
        std::vector<std::unique_ptr<Raw>> held;
        for (int i = 0; i < 140; ++i) {
            const std::string from =
                spread ? "127.0.1." + std::to_string(10 + i) : std::string("127.0.0.1");
            held.push_back(std::make_unique<Raw>(port, from.c_str()));
            ASSERT_TRUE(held.back()->ok());
            // Refused connections may already be closed: sending may fail.
            held.back()->Send(i % 2 == 0 ? "GET /road/1 HTTP/1.1\r\nHost: x\r\nX-Slow: "
                                         : "GET /road/1 HTTP/1.1\r\nHost: x\r\n\r\n");
        }
        int served = 0;
        for (int i = 1; i < 140; i += 2) {
            held[i]->ReadUntil("200 OK");
            served += held[i]->reply().find("200 OK") != std::string::npos;
        }
        // One address: the first 16 connections, every other one kept alive.
        EXPECT_EQ(served, spread ? 70 : 8);
        EXPECT_LE(ProcStatus("Threads") - threadsBefore, 2);

        Raw victim(port, "127.0.0.2");
        ASSERT_TRUE(victim.Send("GET /road/1 HTTP/1.1\r\nHost: x\r\n\r\n"));
        EXPECT_TRUE(victim.ReadUntil("200 OK"));
    }
}

// Nothing a client sends can put a control byte into the log or make a line
// of its own; a request cut off still names its client.
TEST(ServiceLog, ClientBytesAreEscapedAndEveryRequestIsOneLine) {
    // The library may notice a client gone mid-body only at the idle timeout.
    LiveService service(ServiceSettings{{"RequestTimeout", "2"}});
    const int port = service.service().Port();
    for (const std::string& target :
         {std::string("/road/1%0d%0a127.0.0.1%20GET%20/forged%20200"), std::string("/x\x1b[31mred"),
          std::string("/x\x7f\\x0a"), std::string("/\xe5\xba\x84")}) {
        Raw raw(port);
        ASSERT_TRUE(raw.Send("GET " + target + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"));
        raw.ReadToEnd();
    }
    {
        Raw cut(port);
        ASSERT_TRUE(cut.Send("POST /corvane/tarn_share HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n\r\nabc"));
    }
    Raw last(port);
    ASSERT_TRUE(last.Send("GET /road/1 HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"));
    last.ReadToEnd();

    // The cut request is logged when the service sees the end of its
    // connection, which may come after the last answer.
    std::vector<std::string> log = service.log();
    const auto start = std::chrono::steady_clock::now();
    while (Count(::testing::PrintToString(log), "(cut: ") == 0 &&
           std::chrono::steady_clock::now() - start < std::chrono::milliseconds(kGenerousMs)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        log = service.log();
    }
    std::vector<std::string> requests;
    for (const std::string& line : log) {
        for (const char ch : line) {
            const auto b = static_cast<unsigned char>(ch);
            EXPECT_TRUE(b >= 0x20 && b < 0x7f) << line;
        }
        if (line.find(" GET ") != std::string::npos || line.find(" POST ") != std::string::npos)
            requests.push_back(line);
    }
    using ::testing::HasSubstr;
    ASSERT_EQ(requests.size(), 6u) << ::testing::PrintToString(log);
    EXPECT_THAT(requests, ::testing::Contains(HasSubstr(
                              "127.0.0.1 GET /road/1%0d%0a127.0.0.1%20GET%20/forged%20200 404 ")));
    EXPECT_THAT(requests, ::testing::Contains(HasSubstr("GET /x\\x1b[31mred 404")));
    EXPECT_THAT(requests, ::testing::Contains(HasSubstr("GET /x\\x7f\\x5cx0a 404")));
    EXPECT_THAT(requests, ::testing::Contains(HasSubstr("GET /\\xe5\\xba\\x84 404")));
    EXPECT_THAT(requests, ::testing::Contains(::testing::MatchesRegex(
                              "vardane-service: 127\\.0\\.0\\.1 POST /corvane/tarn_share - 0B "
                              "[0-9]+ms \\(cut: .*\\)")));
}

// A server that answers at 20 bytes a second, fast enough for any speed
// floor: the client gives up after ReplyTimeout seconds for the whole reply.
TEST(ServiceClientLimits, AReplyMustArriveWholeWithinReplyTimeout) {
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(listen(listener, 4), 0);
    socklen_t len = sizeof addr;
    getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
    std::atomic<bool> done{false};
    std::thread trickler([&] {
        const int fd = accept(listener, nullptr, nullptr);
        if (fd < 0) return;
        const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n{";
        bool open = send(fd, head.data(), head.size(), MSG_NOSIGNAL) > 0;
        while (open && !done) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 100) == 1) {  // the request, then the client's end
                char buffer[4096];
                open = recv(fd, buffer, sizeof buffer, 0) > 0;
            } else {
                open = send(fd, "  ", 2, MSG_NOSIGNAL) == 2;
            }
        }
        close(fd);
    });
    ServiceClient client("http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)), kServiceKey,
                         {}, ServiceSettings{{"ReplyTimeout", "1"}});
    const ClientReply r = client.Tables();
    done = true;
    trickler.join();
    close(listener);
    EXPECT_FALSE(r.transferOk);
    EXPECT_NE(r.transferError.find("timed out"), std::string::npos) << r.transferError;
}

}  // namespace
}  // namespace vardane::test
