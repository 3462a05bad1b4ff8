#include "engine/replay.h"

#include <algorithm>
#include <cmath>

namespace vardane {

ReplayChart SampleChart(const std::vector<float>& history) {
    ReplayChart chart;
    const size_t s = history.size();
    float stride = static_cast<float>(s) / static_cast<float>(kChartPoints);
    if (stride < 1) stride = 1;
    const int n = static_cast<int>(std::min<size_t>(s, kChartPoints));
    chart.m_fProfit[0] = 0;
    for (int k = 1; k < n; ++k) {
        size_t index = static_cast<size_t>(std::trunc(static_cast<float>(k - 1) * stride));
        if (index >= s) index = s - 1;  // guards float rounding on huge histories
        chart.m_fProfit[k] = history[index];
    }
    chart.m_nCount = n;
    float range = 0;
    for (float v : history) range = std::max(range, std::fabs(v));
    chart.m_fProfitRange = range;
    return chart;
}

void ResultsWindow::PlayRound(CHarlowServer& engine, int32_t code) {
    if (code != 0)
        m_road.push_back(CRoadInfo{code, 0, 0});
    else
        m_road.clear();  // a new shoe for the engine
    if (m_road.size() > kReplayWindow && (m_road.size() > kReplayWindow + kSlack ||
                                          engine.Listener != nullptr || engine.SessionRoad.empty()))
        m_road.erase(m_road.begin(), m_road.end() - kReplayWindow);
    (void)engine.SettleRound(m_road, false);
    (void)engine.DetectRule();
    if (engine.SessionRoad.size() >= 2 * kSessionRoadTail) engine.TrimSessionRoad(kSessionRoadTail);
}

ReplayResult Replay(CHarlowServer& engine, const std::string& strategyName,
                    std::string_view roadText, unsigned windowLen, const ReplaySettings& settings) {
    ReplayResult result;
    engine.Settings.StrategyName = strategyName;
    engine.Settings.AntiKickRounds = settings.AntiKickRounds;
    engine.Settings.AntiKickStake = settings.AntiKickStake;
    engine.Settings.ShoeMode = settings.ShoeMode;
    engine.Settings.BankerCommission = settings.BankerCommission;
    engine.Settings.KeepProfitHistory = true;  // the statistics below read it
    if (!engine.SelectStrategy()) return result;
    result.Selected = true;
    // The road of an earlier replay must not leak into this one's patterns.
    engine.SessionRoad.clear();

    ResultsWindow window;
    size_t settledBefore = 0;
    int winsBefore = 0, lossesBefore = 0, losingRun = 0;
    double peak = 0;
    RoadCharacterReader reader(roadText, windowLen);
    for (std::string_view character = reader.Next(); !character.empty();
         character = reader.Next()) {
        const int32_t code = RoadResultCode(character);
        ++result.Characters;
        if (code == 0) ++result.UnknownCharacters;
        const uint32_t turnoverBefore = engine.Turnover;
        window.PlayRound(engine, code);

        // A new shoe in ShoeMode 2 restarted the session: the statistics
        // start again with the engine's counters.
        if (code == 0 && settings.ShoeMode == 2) {
            losingRun = 0;
            result.LongestLosingRun = 0;
            peak = 0;
            result.LargestDrawdown = 0;
            result.TurnoverTotal = engine.Turnover;
            result.Settled = 0;
            settledBefore = 0;
        } else {
            // One round adds far less than 2^32, so the wrapped difference is exact.
            result.TurnoverTotal += uint32_t(engine.Turnover - turnoverBefore);
        }
        // Classify what this round settled, for the statistics.
        const size_t settled = engine.ProfitHistory.size();
        if (settled > settledBefore) {
            ++result.Settled;
            if (engine.LossCount > lossesBefore)
                result.LongestLosingRun = std::max(result.LongestLosingRun, ++losingRun);
            else if (engine.WinCount > winsBefore)
                losingRun = 0;
            peak = std::max(peak, engine.ExactProfit);
            result.LargestDrawdown = std::max(result.LargestDrawdown, peak - engine.ExactProfit);
        }
        if (!settings.KeepHistory) engine.ProfitHistory.clear();
        settledBefore = engine.ProfitHistory.size();
        winsBefore = engine.WinCount;
        lossesBefore = engine.LossCount;
    }

    if (settings.KeepHistory) {
        result.ProfitHistory = std::move(engine.ProfitHistory);
        engine.ProfitHistory.clear();
        result.Chart = SampleChart(result.ProfitHistory);
    }
    result.WinCount = engine.WinCount;
    result.LossCount = engine.LossCount;
    result.PushCount = static_cast<int>(result.Settled) - engine.WinCount - engine.LossCount;
    result.AntiKickCount = engine.AntiKickCount;
    result.Turnover = engine.Turnover;
    result.TotalProfit = engine.TotalProfit;
    result.ExactProfit = engine.ExactProfit;
    return result;
}

}  // namespace vardane
