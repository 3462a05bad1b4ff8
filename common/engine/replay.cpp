#include "engine/replay.h"

#include <algorithm>
#include <cmath>

namespace vardane {

ReplayChart SampleChart(const std::vector<float>& history) {
    ReplayChart chart;
    const size_t s = history.size();
    if (s == 0) return chart;  // nothing settled: no curve
    // The curve starts at 0 and ends at the newest profit. A longer history is
    // sampled evenly over its whole length, keeping its first and last values.
    const size_t slots = kChartPoints - 1;  // after the starting 0
    const int n = static_cast<int>(std::min(s, slots)) + 1;
    chart.m_fProfit[0] = 0;
    for (int k = 1; k < n; ++k) {
        const size_t i = static_cast<size_t>(k - 1);
        chart.m_fProfit[k] = history[s <= slots ? i : i * (s - 1) / (slots - 1)];
    }
    chart.m_nCount = n;
    float range = 0;
    for (float v : history) range = std::max(range, std::fabs(v));
    chart.m_fProfitRange = range;
    return chart;
}

RoundOutcome ResultsWindow::PlayRound(CHarlowServer& engine, int32_t code) {
    if (code != 0 && engine.CanPlayQuietly()) [[likely]] {
        // The engine reads the newest result alone.
        m_road.clear();
        const RoundOutcome round = engine.PlayQuietRound(code);
        KeepSessionRoadBounded(engine);
        return round;
    }
    if (code != 0)
        m_road.push_back(CRoadInfo{code, 0, 0});
    else
        m_road.clear();  // a new shoe for the engine
    if (m_road.size() > kReplayWindow && (m_road.size() > kReplayWindow + kSlack ||
                                          engine.Observer() != nullptr || engine.SessionRoad().empty()))
        m_road.erase(m_road.begin(), m_road.end() - kReplayWindow);
    const RoundOutcome round = engine.SettleRound(m_road, false);
    (void)engine.DetectRule();
    KeepSessionRoadBounded(engine);
    return round;
}

ReplayResult Replay(CHarlowServer& engine, const std::string& strategyName,
                    std::string_view roadText, unsigned windowLen, const ReplaySettings& settings) {
    ReplayResult result;
    EngineSettings session = engine.Settings();
    session.StrategyName = strategyName;
    session.AntiKickRounds = settings.AntiKickRounds;
    session.AntiKickStake = settings.AntiKickStake;
    session.ShoeMode = settings.ShoeMode;
    session.BankerCommission = settings.BankerCommission;
    session.KeepProfitHistory = settings.KeepHistory;
    if (!engine.SelectStrategy(session)) return result;
    result.Selected = true;
    // The road of an earlier replay must not leak into this one's patterns.
    engine.ForgetRoads();

    ResultsWindow window;
    RoundMeter meter;
    RoadCharacterReader reader(roadText, windowLen);
    for (std::string_view character = reader.Next(); !character.empty();
         character = reader.Next()) {
        const int32_t code = RoadResultCode(character);
        ++result.Characters;
        if (code == 0) ++result.UnknownCharacters;
        const RoundOutcome round = window.PlayRound(engine, code);
        // A new shoe in shoe mode 2 restarted the session: the figures start
        // again with the engine's counters.
        if (round.Restarted) meter.Reset();
        meter.Add(round, engine.Turnover(), uint32_t(engine.AntiKickCount()));
    }

    if (settings.KeepHistory) {
        result.ProfitHistory = engine.TakeProfitHistory();
        result.Chart = SampleChart(result.ProfitHistory);
    }
    result.Figures = meter.Figures();
    result.Turnover = engine.Turnover();
    result.TotalProfit = engine.TotalProfit();
    return result;
}

}  // namespace vardane
