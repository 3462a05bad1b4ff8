#pragma once
// The road replay behind the profit chart and the headless back-test: runs a
// road text through a strategy on an engine and samples the engine's profit
// history into the chart's series.
//
// Use from the chart view:
//
//     ReplayResult r = Replay(engine, strategy, roadText, m_nWindowLen);
//     if (!r.Selected) return;          // the engine has shown its message
//     doc.m_fCenter = 0;
//     std::copy(r.Chart.m_fProfit.begin(), r.Chart.m_fProfit.end(), doc.m_fProfit);
//     doc.m_nCount = r.Chart.m_nCount;
//     doc.m_fProfitRange = r.Chart.m_fProfitRange;
//     // set m_bRecalc and repaint
//
// Replay starts a new session on the engine with the back-test's settings
// (StrategyName, AntiKickRounds, AntiKickStake, ShoeMode, BankerCommission;
// the others as the engine's last session had them) and empties its road;
// it never attaches an observer, selects a platform or starts a capture, and
// settles with live limits off. The engine's counters hold the session
// afterwards, until its next session; its ProfitHistory is moved into the
// result (or not kept at all, without KeepHistory).
//
// Threading: whatever drives `engine`; the function holds no state.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "config/roadtext.h"
#include "engine/harlowserver.h"
#include "engine/replaychart.h"
#include "engine/roundoutcome.h"

namespace vardane {

// The settings a replay writes into the engine; the defaults are the chart's.
struct ReplaySettings {
    uint32_t AntiKickRounds = 2;
    uint32_t AntiKickStake = 0;
    int ShoeMode = 1;
    int BankerCommission = 1;
    // Keep the profit history and sample the chart from it. Off, the
    // statistics are still computed as the replay runs, in bounded memory.
    bool KeepHistory = true;
};

constexpr size_t kReplayWindow = 60;  // results the engine is shown at most
// The engine's session road is cut back to this many newest results once it
// holds twice as many (TrimSessionRoad): far beyond what a search reaches.
constexpr size_t kSessionRoadTail = 1024;
// Trims the engine's session road to kSessionRoadTail once it has grown to
// twice that: a replay or a session of any length keeps it bounded.
inline void KeepSessionRoadBounded(CHarlowServer& engine) {
    if (engine.SessionRoad().size() >= 2 * kSessionRoadTail) [[unlikely]]
        engine.TrimSessionRoad(kSessionRoadTail);
}
constexpr unsigned kDefaultWindowLen = kChartPoints;

struct ReplayResult {
    bool Selected = false;  // false: SelectStrategy refused; nothing else is set
    size_t Characters = 0;  // characters of the prepared text that were replayed
    ReplayChart Chart;
    std::vector<float> ProfitHistory;  // the engine's; empty unless KeepHistory
    // The figures of the session since its last restart (shoe mode 2): bets,
    // wins, losses, pushes, anti-kicks, turnover in 64 bits, the profit and
    // the largest fall of the profit curve (which starts at 0) in double
    // precision, the longest losing run.
    RoundFigures Figures;
    // The engine's own 32-bit figures, which drive the strategy.
    uint32_t Turnover = 0;
    float TotalProfit = 0;
    // Characters that are no result; each emptied the results window (a new
    // shoe for the engine). Counted over the whole replay, restarts included.
    size_t UnknownCharacters = 0;
};

// The back-test's results window and its rounds. The engine is shown the
// newest kReplayWindow results at most; since it reads only the newest entry
// unless it starts its session road from the window or hands the window to
// an observer (then the window is cut first), the window grows by a slack
// before its oldest entries are dropped at once. While nothing observes and
// the engine's session road is begun, the engine reads the newest result
// alone: a round is its one-pass PlayQuietRound, and the window is emptied
// (it is read again only once the engine's road was emptied, which a new
// shoe or a new session does after the window's own emptying).
class ResultsWindow {
public:
    ResultsWindow() { m_road.reserve(kReplayWindow + kSlack + 1); }
    // One round: `code` joins the window (0 empties it: a new shoe for the
    // engine), then SettleRound (live limits off) and DetectRule; the
    // engine's session road is kept to a bounded tail (TrimSessionRoad).
    RoundOutcome PlayRound(CHarlowServer& engine, int32_t code);
    void Clear() { m_road.clear(); }

private:
    static constexpr size_t kSlack = 4096;
    Road m_road;
};

// The chart series of a profit history.
ReplayChart SampleChart(const std::vector<float>& history);

// The whole replay; the road text is read with RoadReader's alphabet
// (config/roadtext.h). `windowLen` is how many trailing characters are replayed
// (the chart's is never below 240; 0 replays the whole text). The engine's
// SessionRoad is emptied first, so a replay depends only on its arguments and
// the stores.
ReplayResult Replay(CHarlowServer& engine, const std::string& strategyName,
                    std::string_view roadText, unsigned windowLen = kDefaultWindowLen,
                    const ReplaySettings& settings = {});

}  // namespace vardane
