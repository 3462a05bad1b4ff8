#pragma once
// The host's timer: the one seam through which core code asks for a call
// later, used by the live capture cycle (periodic) and by the command
// manager's transfers (re-armed after every tick). The application gives a
// QTimer-backed one (CQtTimer), the CLI and the tests a poll() loop
// (CPollEventLoop) or a hand-driven one.
//
// Threading: `tick` runs on the thread that drives the owner of the timer.

#include <functional>

namespace vardane {

class ITimer {
public:
    virtual ~ITimer() = default;
    // Starts (or restarts) calling `tick` every `periodMs` milliseconds (0: as
    // soon as the host's loop runs again, and again after each tick). False
    // when the timer cannot run; nothing is called then.
    [[nodiscard]] virtual bool Start(unsigned periodMs, std::function<void()> tick) = 0;
    // Stops the calls. Must be safe from inside `tick`, and so must Start():
    // an owner that wants one call stops the timer in its tick and may start
    // it again with another period.
    virtual void Stop() = 0;
};

}  // namespace vardane
