/*
 * Answers GET and POST requests on a loopback port with replies a test sets per path, and records
 * what arrived. One mutex guards the replies, the records, the answer count and the stop flag,
 * which the test's thread shares with the server's handlers. One condition variable announces
 * changes, so waiting tests and delayed replies wake on the same notifications and check their own
 * condition again. A reply must be set before its request arrives, or that request gets a 404.
 */
#include "serviceserver.h"

#include <httplib.h>

#include <chrono>

namespace vardane::test {

ServiceServer::ServiceServer() : m_server(std::make_unique<httplib::Server>()) {
    auto handler = [this](const httplib::Request& req, httplib::Response& res) {
        Handle(req, res);
    };
    m_server->Get(".*", handler);
    m_server->Post(".*", handler);
    const int port = m_server->bind_to_any_port("127.0.0.1");
    m_url = "http://127.0.0.1:" + std::to_string(port);
    // The socket already listens: requests queue until the thread accepts them.
    m_thread = std::thread([this] { m_server->listen_after_bind(); });
    // stop() only ends a server that has started running: wait for that, so
    // a test that sends nothing cannot leave the thread listening forever.
    while (!m_server->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Delayed handlers are woken before the join, which waits for handlers still running: a reply with
// delayMs 5000 could otherwise hold the destructor for about five seconds.
ServiceServer::~ServiceServer() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_changed.notify_all();
    m_server->stop();
    m_thread.join();
}

void ServiceServer::Reply(const std::string& path, CannedReply reply) {
    std::lock_guard lock(m_mutex);
    m_replies[path] = std::move(reply);
}

std::vector<RecordedRequest> ServiceServer::requests() const {
    std::lock_guard lock(m_mutex);
    return m_requests;
}

size_t ServiceServer::count() const {
    std::lock_guard lock(m_mutex);
    return m_requests.size();
}

bool ServiceServer::WaitForRequests(size_t n, int ms) const {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(ms),
                              [&] { return m_requests.size() >= n; });
}

bool ServiceServer::WaitForAnswers(size_t n, int ms) const {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(ms), [&] { return m_answered >= n; });
}

void ServiceServer::Handle(const httplib::Request& req, httplib::Response& res) {
    RecordedRequest r;
    r.method = req.method;
    r.path = req.path;
    r.target = req.target;
    r.body = req.body;
    r.hasQuery = req.target.find('?') != std::string::npos;
    if (r.hasQuery) {
        // The query alone (the form body's fields are parsed into params too).
        httplib::Params query;
        httplib::detail::parse_query_text(req.target.substr(req.target.find('?') + 1), query);
        if (auto it = query.find("sign"); it != query.end()) r.sign = it->second;
    }
    r.cookie = req.get_header_value("Cookie");
    CannedReply reply;
    bool known = false;
    {
        std::unique_lock lock(m_mutex);
        // Recorded before any delay, so WaitForRequests can return while the reply is still held
        // back; WaitForAnswers covers the later moment.
        m_requests.push_back(r);
        m_changed.notify_all();
        // The lookup ignores the query: /road/1?sign=x finds the reply set for /road/1.
        if (auto it = m_replies.find(req.path); it != m_replies.end()) {
            reply = it->second;
            known = true;
        }
        // The wait releases the mutex, so other requests and the test's own calls go on during the
        // delay.
        if (reply.delayMs > 0)
            m_changed.wait_for(lock, std::chrono::milliseconds(reply.delayMs),
                               [&] { return m_stopping; });
    }
    if (!known) {
        res.status = 404;
    } else {
        res.status = reply.status;
        if (!reply.setCookie.empty()) res.set_header("Set-Cookie", reply.setCookie);
        if (!reply.location.empty()) res.set_header("Location", reply.location);
        res.set_content(reply.body, "application/json; charset=utf-8");
    }
    std::lock_guard lock(m_mutex);
    ++m_answered;
    m_changed.notify_all();
}

}  // namespace vardane::test
