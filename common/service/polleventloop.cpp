/*
 * Drives one command manager from a plain poll() loop with a single timer. WatchSocket keeps the
 * set of descriptors, and RunOnce turns it into a poll call whose wait is cut short by the timer,
 * then hands the ready sockets to the manager before running a due tick. RunUntil repeats RunOnce
 * under a time limit, and RunUntilIdle is RunUntil with the manager's queue as its condition.
 */
#include "service/polleventloop.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace vardane {

using Clock = std::chrono::steady_clock;

CPollEventLoop::~CPollEventLoop() {
    if (m_pManager) m_pManager->SetEventLoop(nullptr);
}

void CPollEventLoop::Attach(CHttpCMDManager& manager) {
    m_pManager = &manager;
    manager.SetEventLoop(this);
}

void CPollEventLoop::WatchSocket(int fd, bool read, bool write) {
    if (!read && !write) {
        m_watch.erase(fd);
        return;
    }
    m_watch[fd] = static_cast<short>((read ? POLLIN : 0) | (write ? POLLOUT : 0));
}

bool CPollEventLoop::Start(unsigned periodMs, std::function<void()> tick) {
    if (!tick) return false;
    m_period = std::chrono::milliseconds(periodMs);
    m_tick = std::move(tick);
    // The first tick comes one full period from now, not at once.
    m_timer = Clock::now() + m_period;
    return true;
}

void CPollEventLoop::Stop() {
    m_timer.reset();
}

bool CPollEventLoop::RunOnce(int maxWaitMs) {
    int wait = maxWaitMs;
    if (m_timer) {
        // Rounded up so that poll does not wake before the tick is due: 0.4 ms left waits 1 ms,
        // while an overdue timer is clamped to 0.
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(*m_timer - Clock::now()).count();
        const int timerWait = static_cast<int>(std::clamp<long long>(left, 0, INT32_MAX));
        wait = wait < 0 ? timerWait : std::min(wait, timerWait);
    }
    std::vector<pollfd> fds;
    fds.reserve(m_watch.size());
    for (const auto& [fd, events] : m_watch) fds.push_back({fd, events, 0});
    const int n = poll(fds.data(), fds.size(), wait);
    // An interrupted wait is not a failure: no socket is dispatched, as n is -1, but a due timer
    // still ticks.
    if (n < 0 && errno != EINTR) return false;

    bool dispatched = false;
    std::vector<HttpSocketEvent> ready;
    for (const pollfd& p : fds) {
        if (n <= 0 || p.revents == 0) continue;
        // A hang-up counts as readable, so the manager is told even when no data is waiting.
        ready.push_back({p.fd, (p.revents & (POLLIN | POLLHUP)) != 0, (p.revents & POLLOUT) != 0,
                         (p.revents & (POLLERR | POLLNVAL)) != 0});
    }
    if (!ready.empty() && m_pManager) {
        m_pManager->Perform(ready);
        dispatched = true;
    }
    // The next tick is set before this one runs, which may stop the timer or
    // start it again; the tick runs from a copy, as Start may replace it.
    if (m_timer && *m_timer <= Clock::now()) {
        // Counted from now, so missed ticks are not made up: with a 50 ms period, a tick due at
        // 100 that runs at 130 is followed by one at 180.
        m_timer = Clock::now() + m_period;
        const std::function<void()> tick = m_tick;
        tick();
        dispatched = true;
    }
    return dispatched;
}

bool CPollEventLoop::RunUntil(const std::function<bool()>& done, int limitMs) {
    const auto end = Clock::now() + std::chrono::milliseconds(limitMs);
    while (!done()) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now()).count();
        if (left <= 0) break;
        if (m_watch.empty() && !m_timer) break;
        RunOnce(static_cast<int>(left));
    }
    return done();
}

bool CPollEventLoop::RunUntilIdle(int limitMs) {
    return RunUntil([this] { return m_pManager == nullptr || m_pManager->QueuedCount() == 0; },
                    limitMs);
}

}  // namespace vardane
