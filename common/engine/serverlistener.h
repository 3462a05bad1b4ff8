#pragma once
// The host interface of live mode: where the engine and its capture cycle send
// log lines, road updates and clicks, and how they find and read the
// platform's game window.
//
// Threading: every call arrives on the thread that drives the engine (the GUI
// thread), synchronously inside the engine operation that makes it.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "config/msgmgr.h"
#include "config/rule.h"
#include "engine/roundoutcome.h"

namespace vardane {

// One chip button: the chip's value and where its button is on screen.
struct ChipSlot {
    int Value = 0;
    MsgPoint Point;
    bool operator==(const ChipSlot&) const = default;
};
using ChipSlots = std::array<ChipSlot, 5>;

// A pixel as a colour value: R in bits 0-7, G in bits 8-15, B in bits 16-23.
// A pixel that cannot be read is kPixelUnreadable, which decodes to white.
constexpr uint32_t kPixelUnreadable = 0xFFFFFFFFu;

// A game window whose client area can be sampled, at client coordinates.
class IGameWindow {
public:
    virtual ~IGameWindow() = default;
    // The pixel at (x, y), or kPixelUnreadable (outside the window, a failed read).
    virtual uint32_t GetPixel(int x, int y) const = 0;
    // The w x h pixels whose top-left is (x, y), row by row, into `out`
    // (w * h values). A backend that can grab a region at once overrides this;
    // the result must equal w * h single GetPixel reads.
    virtual void GetRegion(int x, int y, int w, int h, uint32_t* out) const {
        for (int j = 0; j < h; ++j)
            for (int i = 0; i < w; ++i) out[j * w + i] = GetPixel(x + i, y + j);
    }
};

// Not owned by the engine; must outlive its attachment (SetListener(nullptr)
// detaches).
class IServerListener {
public:
    virtual ~IServerListener() = default;
    // Level 0: selection and strategy jumps; 1: per-round messages and errors;
    // 2: the capture's per-point trace. Texts are UTF-8.
    virtual void Log(int level, const std::string& text) = 0;
    // Appends the platform's open game windows of `className`. The pointers
    // stay owned by the listener and must remain valid until the capture tick
    // that asked for them has returned.
    virtual void FindWindows(std::vector<IGameWindow*>& out, const std::string& className) = 0;
    // A copy of the road given to SettleRound, after its newest entry's bet and
    // amount were filled in.
    virtual void OnRoad(const Road& road) = 0;
    // What every SettleRound did, after its log lines.
    virtual void OnRound(const RoundOutcome&) {}
    // After every capture cycle.
    virtual void OnTick() = 0;
    // Put `amount` on the bet area at `point`, composed from the chip buttons.
    virtual void PlaceChips(const MsgPoint& point, uint32_t amount, const ChipSlots& chips) = 0;
    // One click on a screen point.
    virtual void Click(const MsgPoint& point) = 0;
};

}  // namespace vardane
