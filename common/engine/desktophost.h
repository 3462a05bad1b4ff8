#pragma once
// The engine's side of the desktop a live session runs on: it finds the game
// window (telling the observer when it comes or goes), puts a stake on a bet
// area with the chip buttons and clicks, and logs what could not be done. Every host of a live session (the live page, the practice
// table's tests, the capture benches) gives the engine its IDesktop and this
// does the rest.
//
// Threading: the engine's thread.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/desktop.h"
#include "engine/engineobserver.h"

namespace vardane {

class CDesktopHost {
public:
    // The desktop, not owned; null detaches.
    void Attach(IDesktop* desktop) {
        m_desktop = desktop;
        m_seen = true;
    }
    bool Attached() const { return m_desktop != nullptr; }

    // The game windows of `className` (the first is the table's). Tells the
    // observer (OnGameWindow) when the window disappears and when it is back.
    void FindWindows(std::vector<IGameWindow*>& out, const std::string& className,
                     IEngineObserver* observer);
    // `amount` on the bet area `area` with the chip buttons; a stake the chips
    // cannot make, or a window gone, is logged at level 1 and nothing is bet.
    void PlaceChips(const MsgPoint& area, uint32_t amount, const ChipSlots& chips,
                    IEngineObserver* observer);
    // One click; a window gone is logged at level 1.
    void Click(const MsgPoint& point, IEngineObserver* observer);

private:
    IDesktop* m_desktop = nullptr;
    bool m_seen = true;  // the last search found the game window
};

// A desktop of game windows the caller holds (a picture, a window drawn in
// memory): every search finds them, whatever the class; clicks are recorded.
class CWindowsDesktop : public IDesktop {
public:
    std::vector<IGameWindow*> windows;      // not owned
    std::vector<std::pair<int, int>> clicks;  // client points, in order

    std::string Unavailable() const override { return {}; }
    void FindWindows(std::vector<IGameWindow*>& out, const std::string&) override {
        out.insert(out.end(), windows.begin(), windows.end());
    }
    bool Click(int x, int y) override {
        clicks.emplace_back(x, y);
        return !windows.empty();
    }
    std::vector<DesktopWindow> ListWindows(const std::string&) override { return {}; }
    std::optional<WindowPicture> Picture(uint64_t) override { return std::nullopt; }
};

}  // namespace vardane
