#pragma once
// The engine's clock and its waits between clicks, as a small interface like
// the capture timer's, so tests set the time and record the waits.
//
// Threading: called on the thread that drives the engine.

#include <chrono>
#include <cstdint>
#include <thread>

#include "util/timeutil.h"

namespace vardane {

class IEngineClock {
public:
    virtual ~IEngineClock() = default;
    // Seconds since 1970.
    virtual int64_t NowSeconds() const = 0;
    // Waits `ms` milliseconds (the game window's time between clicks).
    virtual void Sleep(int ms) = 0;
};

// The wall clock and a real wait.
class CSystemClock final : public IEngineClock {
public:
    int64_t NowSeconds() const override { return vardane::NowSeconds(); }
    void Sleep(int ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
};

}  // namespace vardane
