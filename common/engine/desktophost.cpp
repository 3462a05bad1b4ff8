/*
 * Passes window searches, stakes and clicks to the attached desktop, does nothing without one, and
 * reports trouble to the observer as an event or a level 1 line.
 */
#include "engine/desktophost.h"

namespace vardane {

namespace {

void Log(IEngineObserver* observer, const std::string& text) {
    if (observer) observer->OnLog(1, text);
}

}  // namespace

void CDesktopHost::FindWindows(std::vector<IGameWindow*>& out, const std::string& className,
                               IEngineObserver* observer) {
    if (!m_desktop) return;
    // The caller's list may already hold windows, so only growth counts as found.
    const size_t before = out.size();
    m_desktop->FindWindows(out, className);
    const bool seen = out.size() > before;
    // Attach sets m_seen to true, so a first search that finds nothing is reported and a
    // successful one is not.
    if (seen != m_seen && observer) observer->OnGameWindow(seen);
    m_seen = seen;
}

void CDesktopHost::PlaceChips(const MsgPoint& area, uint32_t amount, const ChipSlots& chips,
                              IEngineObserver* observer) {
    if (!m_desktop) return;
    // Checked first because the free PlaceChips returns false both for an impossible amount and
    // for a failed click.
    if (!ComposeChips(amount, chips)) {
        std::string values;
        for (const ChipSlot& chip : chips)
            values += (values.empty() ? "" : ",") + std::to_string(chip.Value);
        Log(observer, "筹码(" + values + ")凑不出金额" + std::to_string(amount) + "，本注未下");
        return;
    }
    if (!vardane::PlaceChips(*m_desktop, area, amount, chips))
        Log(observer, "下注点击失败：游戏窗口已不在");
}

void CDesktopHost::Click(const MsgPoint& point, IEngineObserver* observer) {
    if (!m_desktop) return;
    if (!m_desktop->Click(point.X, point.Y)) Log(observer, "点击失败：游戏窗口已不在");
}

}  // namespace vardane
