#pragma once
// The periodic call that drives the live capture cycle. The application gives
// a QTimer-backed one; tests tick by hand.
//
// Threading: the callback must run on the thread that drives the engine.

#include <functional>

namespace vardane {

class ICaptureTimer {
public:
    virtual ~ICaptureTimer() = default;
    // Starts (or restarts) calling `tick` every `periodMs` milliseconds.
    // False when the timer cannot run; nothing is called then.
    [[nodiscard]] virtual bool Start(unsigned periodMs, std::function<void()> tick) = 0;
    // Stops the calls. Must be safe from inside `tick` (a live limit passed
    // during a cycle stops the capture).
    virtual void Stop() = 0;
};

}  // namespace vardane
