#pragma once
// A game window as the capture reads it, and the chip buttons a bet is put
// together with.
//
// Threading: the thread that drives the engine (the GUI thread).

#include <array>
#include <cstdint>

#include "config/msgmgr.h"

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

}  // namespace vardane
