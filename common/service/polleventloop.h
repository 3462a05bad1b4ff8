#pragma once
// A poll() event loop that drives one CHttpCMDManager, for the CLI and the
// tests (the application uses its own Qt event loop instead). Its one timer
// is the host timer of util/timer.h: the manager's, and it can drive an
// engine's capture cycle as well.
//
// Ownership: the loop does not own the manager; attach it with
// Attach(manager), which also makes the loop the manager's event loop. The
// loop must outlive the manager's Stop().
//
// Threading: single thread, the one that drives the manager.

#include <chrono>
#include <functional>
#include <map>
#include <optional>

#include "service/httpcmdmanager.h"

namespace vardane {

class CPollEventLoop : public IHttpEventLoop, public ITimer {
public:
    CPollEventLoop() = default;
    // Detaches from the manager, which may outlive the loop (and is stopped
    // again by its owner later).
    ~CPollEventLoop() override;
    CPollEventLoop(const CPollEventLoop&) = delete;
    CPollEventLoop& operator=(const CPollEventLoop&) = delete;

    void Attach(CHttpCMDManager& manager);

    void WatchSocket(int fd, bool read, bool write) override;
    ITimer& Timer() override { return *this; }
    void ManagerGone() override { m_pManager = nullptr; }
    // ITimer: calls `tick` from RunOnce every `periodMs`.
    [[nodiscard]] bool Start(unsigned periodMs, std::function<void()> tick) override;
    void Stop() override;

    // Waits until a watched socket is ready or the timer is due, but at most
    // `maxWaitMs` (negative: no limit, only sensible while something is
    // watched or the timer is armed), then drives the manager: one Perform
    // with every ready socket, then the tick of a due timer. Returns whether
    // anything was dispatched.
    bool RunOnce(int maxWaitMs);
    // Runs until `done()` holds or `limitMs` of real time have passed;
    // returns `done()`. Ends early when nothing is watched or timed (nothing
    // could change any more).
    bool RunUntil(const std::function<bool()>& done, int limitMs);
    // Runs until the manager has no queued command.
    bool RunUntilIdle(int limitMs);

    size_t WatchedCount() const { return m_watch.size(); }
    bool TimerArmed() const { return m_timer.has_value(); }

private:
    CHttpCMDManager* m_pManager = nullptr;
    std::map<int, short> m_watch;                                  // fd -> poll events
    std::optional<std::chrono::steady_clock::time_point> m_timer;  // the next tick
    std::chrono::milliseconds m_period{0};
    std::function<void()> m_tick;
};

}  // namespace vardane
