#pragma once
// A fake of the HTTP service for the tests: a real HTTP server on loopback,
// on a random port, in a thread of the test process. Each path answers with a
// status and body the test chose (or by a handler); every request is
// recorded.

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace vardane::test {

// The signing key every test service checks signatures with.
inline constexpr const char* kTestSignKey = "0123456789abcdef0123456789abcdef";

struct RecordedRequest {
    std::string method;
    std::string path;
    std::string target;  // path and query as sent
    std::string body;
    std::string sign;  // the "sign" query parameter; empty when absent
    bool hasQuery = false;
    std::string cookie;  // the Cookie header
};

struct CannedReply {
    CannedReply(int status_ = 200, std::string body_ = {}, std::string setCookie_ = {},
                std::string location_ = {}, int delayMs_ = 0)
        : status(status_),
          body(std::move(body_)),
          setCookie(std::move(setCookie_)),
          location(std::move(location_)),
          delayMs(delayMs_) {}
    int status = 200;
    std::string body;
    std::string setCookie;  // a Set-Cookie header, when not empty
    std::string location;   // a Location header, when not empty
    int delayMs = 0;        // wait before answering (cut short when the server stops)
};

class ServiceServer {
public:
    ServiceServer();
    ~ServiceServer();
    ServiceServer(const ServiceServer&) = delete;
    ServiceServer& operator=(const ServiceServer&) = delete;

    // "http://127.0.0.1:PORT"
    const std::string& url() const { return m_url; }
    // Answers GET and POST of `path` with `reply`; unknown paths give 404.
    void Reply(const std::string& path, CannedReply reply);
    std::vector<RecordedRequest> requests() const;
    size_t count() const;
    // Waits (real time, at most `ms`) until `n` requests have arrived.
    bool WaitForRequests(size_t n, int ms) const;
    // Waits until `n` handlers have returned their reply (the bytes follow
    // at once).
    bool WaitForAnswers(size_t n, int ms) const;

private:
    void Handle(const httplib::Request& req, httplib::Response& res);

    std::unique_ptr<httplib::Server> m_server;
    std::thread m_thread;
    std::string m_url;
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    bool m_stopping = false;
    std::map<std::string, CannedReply> m_replies;
    std::vector<RecordedRequest> m_requests;
    size_t m_answered = 0;
};

}  // namespace vardane::test
