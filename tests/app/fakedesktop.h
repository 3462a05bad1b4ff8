#pragma once
// A scripted desktop for the live pages' tests: one game window drawn in
// memory from a platform's point layout (the betting-period indicator lit or
// not, the road's cells in their results' colours), every click recorded, a
// hand-driven capture timer and a clock that does not wait.

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "config/msgmgr.h"
#include "engine/desktop.h"
#include "engine/engineclock.h"
#include "util/timer.h"

namespace vardane::test {

class ManualTimer : public ITimer {
public:
    bool Start(unsigned periodMs, std::function<void()> tick) override {
        period = periodMs;
        m_tick = std::move(tick);
        running = true;
        return true;
    }
    void Stop() override { running = false; }
    // One tick, as the host's timer would give it.
    void Fire() {
        if (!running || !m_tick) return;
        std::function<void()> tick = m_tick;
        tick();
    }
    bool running = false;
    unsigned period = 0;

private:
    std::function<void()> m_tick;
};

class QuickClock : public IEngineClock {
public:
    int64_t NowSeconds() const override { return 1'700'000'000; }
    void Sleep(int) override {}
};

// The table a game window shows.
struct FakeTable {
    static constexpr RgbColor kBackground{40, 40, 40};
    static constexpr RgbColor kClosed{90, 20, 20};  // the indicator while bets are closed
    CMsgData layout;  // where the indicator, the buttons and the road's cells are
    bool open = false;
    std::vector<int> road;  // results, oldest first
    int width = 480, height = 360;

    WindowPicture Paint() const {
        WindowPicture pic;
        pic.Width = width;
        pic.Height = height;
        pic.Pixels.assign(size_t(width) * size_t(height), Value(kBackground));
        for (const MsgPoint& p : layout.ActionPoints) {
            if (p.Event == 0)
                Fill(pic, p.X, p.Y, 7, open ? p.Color : kClosed);
            else
                Fill(pic, p.X, p.Y, 7, {200, 200, 200});  // a button
        }
        for (size_t i = 0; i < road.size() && i < layout.ReadPoints.size(); ++i)
            for (const MsgPoint& ref : layout.ReferencePoints)
                if (ref.Word == road[i])
                    Fill(pic, layout.ReadPoints[i].X, layout.ReadPoints[i].Y, 6, ref.Color);
        return pic;
    }
    static uint32_t Value(const RgbColor& c) {
        return uint32_t(c.R) | uint32_t(c.G) << 8 | uint32_t(c.B) << 16;
    }
    static void Fill(WindowPicture& pic, int cx, int cy, int half, const RgbColor& c) {
        for (int y = cy - half; y <= cy + half; ++y)
            for (int x = cx - half; x <= cx + half; ++x)
                if (x >= 0 && y >= 0 && x < pic.Width && y < pic.Height)
                    pic.Pixels[size_t(y) * size_t(pic.Width) + size_t(x)] = Value(c);
    }
};

// A layout with everything a session needs: the indicator (event 0), five
// chips, the three bet areas and confirm, twelve road cells and the colours
// of banker (red), player (blue) and tie (green).
inline CMsgData PracticeLayout() {
    CMsgData d;
    const auto add = [&d](int kind, int x, int y, RgbColor color, int event, int word) {
        MsgPoint p;
        p.Kind = kind;
        p.X = x;
        p.Y = y;
        p.Color = color;
        p.Back = FakeTable::kBackground;
        p.Event = event;
        p.Word = word;
        std::vector<MsgPoint>& list = kind == Read        ? d.ReadPoints
                                      : kind == Reference ? d.ReferencePoints
                                                          : d.ActionPoints;
        p.Id = ++d.LastId[size_t(kind)];
        list.push_back(p);
    };
    add(Action, 30, 30, {255, 255, 0}, 0, 0);
    for (int chip = 1; chip <= 5; ++chip)
        add(Action, 10 + 50 * chip, 320, {255, 255, 255}, chip, 0);
    add(Action, 100, 250, {255, 255, 255}, 6, 0);
    add(Action, 200, 250, {255, 255, 255}, 7, 0);
    add(Action, 300, 250, {255, 255, 255}, 8, 0);
    add(Action, 420, 320, {255, 255, 255}, 9, 0);
    for (int i = 0; i < 12; ++i) add(Read, 20 + 30 * i, 100, {}, 0, 0);
    add(Reference, 0, 0, {255, 0, 0}, 0, 1);
    add(Reference, 0, 0, {0, 0, 255}, 0, 2);
    add(Reference, 0, 0, {0, 255, 0}, 0, 3);
    return d;
}

class FakeGameWindow : public IGameWindow {
public:
    WindowPicture picture;
    uint32_t GetPixel(int x, int y) const override {
        if (x < 0 || y < 0 || x >= picture.Width || y >= picture.Height) return kPixelUnreadable;
        return picture.Pixels[size_t(y) * size_t(picture.Width) + size_t(x)];
    }
};

class FakeDesktop : public IDesktop {
public:
    static constexpr uint64_t kWindowId = 42;
    std::string unavailable;
    FakeTable table;
    bool present = true;  // the game window is open
    std::vector<std::pair<int, int>> clicks;

    std::string Unavailable() const override { return unavailable; }
    void FindWindows(std::vector<IGameWindow*>& out, const std::string& className) override {
        if (!present || className != "NativeWindowClass") return;
        m_window.picture = table.Paint();
        out.push_back(&m_window);
    }
    bool Click(int x, int y) override {
        if (!present) return false;
        clicks.emplace_back(x, y);
        return true;
    }
    std::vector<DesktopWindow> ListWindows(const std::string& className) override {
        if (!present || className != "NativeWindowClass") return {};
        return {DesktopWindow{kWindowId, "练习桌", table.width, table.height}};
    }
    std::optional<WindowPicture> Picture(uint64_t id) override {
        if (!present || id != kWindowId) return std::nullopt;
        return table.Paint();
    }

    // The events of the action points clicked, in order; -1 for a click on
    // no action point.
    std::vector<int> ClickedEvents() const {
        std::vector<int> events;
        for (const auto& [x, y] : clicks) {
            int event = -1;
            for (const MsgPoint& p : table.layout.ActionPoints)
                if (p.X == x && p.Y == y) event = p.Event;
            events.push_back(event);
        }
        return events;
    }

private:
    FakeGameWindow m_window;
};

}  // namespace vardane::test
