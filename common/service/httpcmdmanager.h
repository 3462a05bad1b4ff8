#pragma once
// The command manager: runs every queued transfer at the same time through
// libcurl's multi interface, and completes the commands whose transfers
// ended or ran out of time. It knows commands only through CBaseHttpCMD; the
// service commands, their factory and the typed requests are in
// servicecommands.h (send one with Send(manager, request)).
//
// Driving contract (how the GUI or a CLI loop runs the manager)
// --------------------------------------------------------------
// The manager never blocks and never polls on its own. The caller implements
// IHttpEventLoop and hands it over with SetEventLoop() before Start():
//   * WatchSocket(fd, read, write): watch `fd` for readability and/or
//     writability, replacing any earlier watch of that fd; read == write ==
//     false means stop watching it. When the fd is ready, call
//     Perform({{fd, readable, writable, error}}) from the event loop (several
//     ready fds may be given in one call). Called from inside the manager's
//     own calls (AddCMD, Perform, Stop): it must only record the request and
//     return, never call back into the manager.
//   * Timer(): the loop's host timer (util/timer.h, the seam the capture
//     cycle uses too). The manager starts it with the wait it needs and a
//     tick that stops it and performs, and stops it when nothing is queued.
// CPollEventLoop (polleventloop.h) is a poll() loop for the CLI and the
// tests. In Qt, one pair of QSocketNotifiers (Read, Write) per fd and the
// application's QTimer-backed timer:
//
//     void WatchSocket(int fd, bool read, bool write) override {
//         auto& n = m_notifiers[fd];          // created on first use
//         n.read->setEnabled(read);           // activated -> Perform({{fd, true, false, false}})
//         n.write->setEnabled(write);         // activated -> Perform({{fd, false, true, false}})
//         if (!read && !write) drop n with deleteLater() (it may be the one
//                                             // whose signal is running now)
//     }
//     ITimer& Timer() override { return m_timer; }
//
// While nothing is queued no socket is watched and the timer is cancelled, so
// an idle process does not wake up. While commands are queued the timer is
// armed at the earlier of libcurl's next timeout and the moment the oldest
// command passes the 300-second limit.
//
// Perform() may run again from inside a command's OnComplete() (a modal
// message loop that keeps serving the event loop): completion walks only its
// own list of finished commands, which are no longer queued, so the nested
// call never sees them.
//
// Ownership and lifetime: the manager owns every command AddCMD accepted
// until it has completed and been destroyed. The event loop, the data cache
// and the strategy store it is given are not owned and must outlive it (the
// event loop at least until Stop() returns). Stop() (also run by the
// destructor) destroys the queued commands without completing them.
//
// Threading: one thread creates, queues, drives, completes and destroys
// commands (libcurl may resolve host names on threads of its own).

#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "service/basehttpcmd.h"
#include "service/curlhandles.h"
#include "util/message.h"
#include "util/timer.h"

namespace vardane {

class CServiceDataCache;
class CStrategyManager;

struct HttpSocketEvent {
    int fd = -1;
    bool readable = false;
    bool writable = false;
    bool error = false;
};

class IHttpEventLoop {
public:
    virtual ~IHttpEventLoop() = default;
    virtual void WatchSocket(int fd, bool read, bool write) = 0;
    virtual ITimer& Timer() = 0;
    // The manager that used this loop is being destroyed: forget it.
    virtual void ManagerGone() {}
};

// What the commands of one manager read and write; a workspace fills it for
// its own stores. `cache` and `strategies` must be set and outlive the manager.
struct ServiceEnvironment {
    // Installation settings ("ServiceUrl", "SignKey"); none: every setting is empty.
    std::function<std::string(const std::string& key)> setting;
    // The clock of the time limit, seconds since 1970; default NowSeconds.
    std::function<int64_t()> clock;
    // libcurl's cookie file; default UserDataDirectory() + "cookies.txt".
    std::string cookieFile;
    CServiceDataCache* cache = nullptr;
    // The strategies the table-list reply chooses from.
    CStrategyManager* strategies = nullptr;
    // Where the commands show their messages for the user; default: stderr.
    MessageSink messages;
};

class CHttpCMDManager final : public IHttpCMDHost {
public:
    static constexpr int64_t kTimeLimitSeconds = 300;

    explicit CHttpCMDManager(ServiceEnvironment env = {});
    ~CHttpCMDManager() override;
    CHttpCMDManager(const CHttpCMDManager&) = delete;
    CHttpCMDManager& operator=(const CHttpCMDManager&) = delete;

    // Not owned; set before Start(). Without one no transfer makes progress.
    // Call Stop(), or SetEventLoop(nullptr), before the loop is destroyed.
    void SetEventLoop(IHttpEventLoop* loop) { m_pLoop = loop; }

    // libcurl's global initialisation, the multi handle, the cookie file
    // (created mode 0600 when missing, made 0600 when not). False on failure;
    // then every AddCMD is refused.
    [[nodiscard]] bool Start();
    // Destroys the queued commands without completing them and releases the
    // library. Safe to call twice; not from inside OnComplete().
    void Stop();

    // Queues `cmd`, which must have been prepared by Request(). On success
    // the manager takes it (`cmd` becomes null) and returns true; when the
    // manager is not started, the request could not be prepared or libcurl
    // refuses the handle, `cmd` stays with the caller and false is returned.
    // A request refused for missing settings shows its reason as a message.
    bool AddCMD(std::unique_ptr<CBaseHttpCMD>& cmd);
    // Destroys a command (null is ignored).
    void DeleteCMD(std::unique_ptr<CBaseHttpCMD> cmd) { cmd.reset(); }

    // The last steps of sending: Request, then AddCMD (the command is
    // destroyed when refused). True when queued.
    bool Submit(std::unique_ptr<CBaseHttpCMD> cmd) override;

    // One step of the transfers: the timer's (libcurl's timeouts) or the
    // given ready sockets'. Then the finished transfers and those over the
    // time limit are completed in order. False when nothing was queued (the
    // library is not called) or the library reported an error.
    bool Perform();
    bool Perform(const std::vector<HttpSocketEvent>& ready);

    size_t QueuedCount() const { return m_listCMD.size(); }
    // Commands completed so far, and how many of them with a failed transfer.
    uint64_t CompletedCount() const { return m_nCompleted; }
    uint64_t FailedCount() const { return m_nFailed; }

    // For the commands (IHttpCMDHost).
    std::string Setting(const std::string& key) const override;
    int64_t Now() const override;
    CServiceDataCache& Cache() const override;
    CStrategyManager& Strategies() const override;
    void ShowMessage(const std::string& text) const override { m_env.messages.Show(text); }
    const std::string& CookieFile() const override { return m_strCookieFile; }
    CURLSH* ShareHandle() const override { return m_hShare.get(); }

private:
    bool Step(const std::vector<HttpSocketEvent>* ready);
    void UpdateTimer();
    static int SocketCallback(CURL* easy, curl_socket_t fd, int what, void* self, void* socketp);
    static int TimerCallback(CURLM* multi, long timeoutMs, void* self);

    ServiceEnvironment m_env;
    std::string m_strCookieFile;
    IHttpEventLoop* m_pLoop = nullptr;
    bool m_bGlobalInit = false;
    CurlSharePtr m_hShare;  // the cookies every transfer of this manager sees
    CurlMultiPtr m_hMulti;
    std::list<std::unique_ptr<CBaseHttpCMD>> m_listCMD;
    std::optional<std::chrono::steady_clock::time_point> m_curlDeadline;
    uint64_t m_nCompleted = 0;
    uint64_t m_nFailed = 0;
};

}  // namespace vardane
