#pragma once
// The desktop that live mode runs on: where the game windows are found, read
// and clicked. The engine's capture and bets use it directly (FindWindows,
// Click, through CDesktopHost); the calibration page lists windows and takes
// their picture. An X11 desktop implements it for Linux; tests use a
// scripted one.
//
// Threading: one thread (the GUI thread), the engine's.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "config/msgmgr.h"
#include "engine/gamewindow.h"

namespace vardane {

// An open top-level window, as the calibration page lists it.
struct DesktopWindow {
    uint64_t Id = 0;     // the desktop's own handle; stable while the window lives
    std::string Title;   // UTF-8; may be empty
    int Width = 0, Height = 0;  // of the client area
};

// A picture of a window's client area: Width x Height pixels, row by row, in
// the engine's colour values (R in bits 0-7, G 8-15, B 16-23).
struct WindowPicture {
    int Width = 0, Height = 0;
    std::vector<uint32_t> Pixels;
};

class IDesktop {
public:
    virtual ~IDesktop() = default;

    // Empty when live mode can run here, else one line saying why not (no
    // display, a Wayland session without XWayland windows, ...).
    virtual std::string Unavailable() const = 0;

    // The open windows whose class is `className`, top of the stacking order
    // first. Each pointer holds a picture of the window's client area taken
    // by this call (one read per capture tick), stays owned by the desktop and
    // is valid until the next FindWindows. A window that cannot be read
    // (gone, unmapped, off screen) reads kPixelUnreadable.
    virtual void FindWindows(std::vector<IGameWindow*>& out, const std::string& className) = 0;

    // One left click at client point (x, y) of the window FindWindows last
    // put first. False when there is no such window any more.
    virtual bool Click(int x, int y) = 0;

    // The windows of `className` for the calibration page, top first.
    virtual std::vector<DesktopWindow> ListWindows(const std::string& className) = 0;
    // A picture of window `id`'s client area taken now; nullopt when it is gone.
    virtual std::optional<WindowPicture> Picture(uint64_t id) = 0;
};

// The chips that make up `amount`, as indexes into `chips` (one entry per chip
// to place, larger values first): as few chips as possible, ties going to
// the larger chips. Slots of value 0 or less are not used. nullopt when the
// chips cannot make the amount (or it is 0).
std::optional<std::vector<int>> ComposeChips(uint32_t amount, const ChipSlots& chips);

// Puts `amount` on the bet area at `area` (client coordinates of the game
// window): for each chip of ComposeChips, larger first, one click on its chip
// button and then one on the area. False, with nothing clicked, when the chips
// cannot make the amount; the caller logs that at level 1.
bool PlaceChips(IDesktop& desktop, const MsgPoint& area, uint32_t amount, const ChipSlots& chips);

}  // namespace vardane
