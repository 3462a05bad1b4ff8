// The engine's live capture cycle: the timer, the reading of the game
// window's road and betting period, and what each tick does with them.

#include <cstdint>

#include "engine/enginelog.h"
#include "engine/harlowserver.h"

namespace vardane {

namespace {

constexpr const char* kGameWindowClass = "NativeWindowClass";

// Events of the detection points (the point file's numbering).
constexpr int kEventColourEqual = 0;
constexpr int kEventColourNotEqual = 10;

// Reduces a component to off or full, so (200, 100, 127) becomes (255, 0, 255).
int ToBinary(int component) {
    return component >= 127 ? 255 : 0;
}

}  // namespace

bool CHarlowServer::Start() {
    if (m_timer == nullptr) return false;
    // Calling Start while running stops the timer first, so a changed CapturePeriod takes effect.
    if (m_state.Running) {
        m_timer->Stop();
        m_state.Running = 0;
    }
    // Periods of 0, 1 and 2 fall back to 2000; 3 is the smallest value used as given.
    const unsigned period = m_state.Settings.CapturePeriod > 2 ? m_state.Settings.CapturePeriod : 2000;
    if (!m_timer->Start(period, [this] { OnTimer(); })) return false;
    m_state.Running = 1;
    return true;
}

bool CHarlowServer::Stop() {
    if (!m_state.Running) return true;
    if (m_timer) m_timer->Stop();
    m_state.Running = 0;
    return true;
}

void CHarlowServer::OnTimer() {
    (void)CaptureOnce();
    // Runs after each capture whatever its result, so the observer gets its tick even when no
    // window was found.
    if (m_state.Observer) m_state.Observer->OnTick();
}

bool CHarlowServer::GetPointsByEvent(int event, std::vector<MsgPoint>& out) const {
    // Appends to `out` without clearing it, and the result is true even if no point matches.
    for (const MsgPoint& p : m_state.ActionPoints)
        if (p.Event == event) out.push_back(p);
    return true;
}

RgbColor CHarlowServer::SampleColor(const IGameWindow& window, int x, int y,
                                    const RgbColor* back) const {
    constexpr int kRadius = 5;
    // 2 * (5 - 1) + 1 = 9, so the sample is a 9 by 9 square of 81 pixels with (x, y) at its
    // centre.
    constexpr int kSide = 2 * (kRadius - 1) + 1;
    uint32_t pixels[kSide * kSide];
    window.GetRegion(x - (kRadius - 1), y - (kRadius - 1), kSide, kSide, pixels);
    int sumR = 0, sumG = 0, sumB = 0, count = 0;
    for (uint32_t value : pixels) {
        // Red is in the lowest byte, then green, then blue.
        const RgbColor c{int(value & 0xFF), int((value >> 8) & 0xFF), int((value >> 16) & 0xFF)};
        // Pixels near the background are left out, so the average describes only what is drawn on
        // it. If none remain, the background colour is the result.
        if (back != nullptr && Distance(c, *back) < 255) continue;
        sumR += ToBinary(c.R);
        sumG += ToBinary(c.G);
        sumB += ToBinary(c.B);
        ++count;
    }
    RgbColor result;
    if (count > 0)
        result = {sumR / count, sumG / count, sumB / count};
    else if (back != nullptr)
        result = *back;
    // Makes each component a majority vote. With 9 pixels counted, 5 at full give 1275 / 9 = 141
    // and so 255; 4 give 113 and so 0.
    return {ToBinary(result.R), ToBinary(result.G), ToBinary(result.B)};
}

Road CHarlowServer::ReadRoad(const IGameWindow& window) const {
    Road road;
    for (const MsgPoint& r : m_state.ReadPoints) {
        const RgbColor c = SampleColor(window, r.X, r.Y, &r.Back);
        const EWORD word = ColorToWord(m_references, c);
        // The first point without a known colour ends the road, so ReadPoints must be in road
        // order and later points are not looked at.
        if (word == 0) break;
        road.push_back(CRoadInfo{word, 0, 0});
    }
    return road;
}

bool CHarlowServer::BettingOpen(const IGameWindow& window) {
    for (const int event : {kEventColourEqual, kEventColourNotEqual}) {
        for (const MsgPoint& p : m_state.ActionPoints) {
            if (p.Event != event) continue;
            ENGINE_LOG(2, "事件:%s", EventText(p.Event));
            ENGINE_LOG(2, "转换前信息 X:%d, Y:%d, R:%d, G:%d, B:%d", p.X, p.Y, p.Color.R, p.Color.G,
                       p.Color.B);
            const RgbColor c = SampleColor(window, p.X, p.Y, &p.Back);
            ENGINE_LOG(2, "转换后信息 X:%d, Y:%d, R:%d, G:%d, B:%d", p.X, p.Y, c.R, c.G, c.B);
            const int d = Distance(p.Color, c);
            // Every point of both events must pass. A distance of exactly 30 passes either test,
            // and with no such points betting counts as open.
            if (event == kEventColourEqual ? d > 30 : d < 30) return false;
        }
    }
    return true;
}

int CHarlowServer::CaptureOnce() {
    std::vector<IGameWindow*> windows;
    m_host.FindWindows(windows, kGameWindowClass, m_state.Observer);
    if (windows.empty() || windows.front() == nullptr) return 0;
    const IGameWindow& window = *windows.front();
    const bool open = BettingOpen(window);
    const int64_t now = m_clock->NowSeconds();
    // Unsigned, so a clock set back before LastTime also moves it.
    const bool refresh = static_cast<uint64_t>(now - m_state.LastTime) >= 600;

    if (!open) {
        // Cleared so that the next open tick counts as the start of a new betting period.
        m_state.InBetting = 0;
        if (refresh) m_state.LastTime = now;
        Road road = ReadRoad(window);
        if (road.empty()) {
            ENGINE_LOG(1, "处在非下注时间区,检测路单为空，则读取路单错误");
            if (m_state.Observer) m_state.Observer->OnEmptyReading();
            // Leaves before LastReading is replaced, so the next reading is compared with the last
            // one that was not empty.
            return 0;
        }
        if (road.size() != m_state.LastReading.size()) {
            ENGINE_LOG(1, "两次获取路单不一致，处理开奖结果");
            (void)SettleRound(road, true);
        }
        m_state.LastReading = std::move(road);
        return 0;
    }
    // The road is read and rules are detected once per betting period; later open ticks stop here.
    if (m_state.InBetting == 1) {
        if (refresh) m_state.LastTime = now;
        return 0;
    }
    m_state.InBetting = 1;
    m_state.LastTime = now;
    Road road = ReadRoad(window);
    bool go = true;
    if (road.size() != m_state.LastReading.size()) {
        ENGINE_LOG(1, "两次获取路单不一致，处理开奖结果");
        // A result that no closed tick caught is settled here, before detection, and SettleRound
        // can call detection off.
        go = SettleRound(road, true).Continues;
    }
    if (go) (void)DetectRule();
    // Replaced last, so this function keeps the previous reading in place until settling and
    // detection are done.
    m_state.LastReading = std::move(road);
    return 1;
}

}  // namespace vardane
