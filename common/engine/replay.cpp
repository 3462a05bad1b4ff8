#include "engine/replay.h"

#include <algorithm>
#include <cmath>

namespace vardane {

namespace {

// Length of the UTF-8 character starting at text[i]; 1 for a byte that does
// not start a valid sequence.
size_t CharLength(std::string_view text, size_t i) {
    const auto lead = static_cast<unsigned char>(text[i]);
    size_t n = lead < 0x80           ? 1
               : (lead >> 5) == 0x6  ? 2
               : (lead >> 4) == 0xE  ? 3
               : (lead >> 3) == 0x1E ? 4
                                     : 0;
    if (n <= 1 || i + n > text.size()) return 1;
    for (size_t k = 1; k < n; ++k)
        if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return 1;
    return n;
}

bool IsSpaceAt(std::string_view text, size_t i, size_t& length) {
    const char c = text[i];
    if (c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r') {
        length = 1;
        return true;
    }
    if (text.substr(i, 3) == "\xE3\x80\x80") {  // ideographic space
        length = 3;
        return true;
    }
    return false;
}

}  // namespace

size_t RoadCharacterLength(std::string_view text, size_t i) {
    return CharLength(text, i);
}

int32_t CharacterCode(std::string_view character) {
    return TextToCode(character);
}

std::string PrepareRoadText(std::string_view text, unsigned windowLen) {
    // Trim.
    size_t begin = 0, length = 0;
    while (begin < text.size() && IsSpaceAt(text, begin, length)) begin += length;
    size_t end = text.size();
    while (end > begin) {
        if (IsSpaceAt(text, end - 1, length)) {
            --end;
        } else if (end - begin >= 3 && text.substr(end - 3, 3) == "\xE3\x80\x80") {
            end -= 3;
        } else {
            break;
        }
    }
    // Line breaks do not separate results: drop "\r\n" and a lone "\n".
    std::string out;
    out.reserve(end - begin);
    for (size_t i = begin; i < end; ++i) {
        if (text[i] == '\n') continue;
        if (text[i] == '\r' && i + 1 < end && text[i + 1] == '\n') continue;
        out += text[i];
    }
    if (windowLen == 0) return out;
    // Keep the last windowLen characters.
    std::vector<size_t> starts;
    starts.reserve(out.size());
    for (size_t i = 0; i < out.size(); i += CharLength(out, i)) starts.push_back(i);
    if (starts.size() > windowLen) out.erase(0, starts[starts.size() - windowLen]);
    return out;
}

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

ReplayResult Replay(CHarlowServer& engine, const std::string& strategyName,
                    std::string_view roadText, unsigned windowLen, const ReplaySettings& settings) {
    ReplayResult result;
    engine.Settings.StrategyName = strategyName;
    engine.Settings.AntiKickRounds = settings.AntiKickRounds;
    engine.Settings.AntiKickStake = settings.AntiKickStake;
    engine.Settings.ShoeMode = settings.ShoeMode;
    engine.Settings.BankerCommission = settings.BankerCommission;
    if (!engine.SelectStrategy()) return result;
    result.Selected = true;
    // The road of an earlier replay must not leak into this one's patterns.
    engine.SessionRoad.clear();

    const std::string text = PrepareRoadText(roadText, windowLen);
    Road window;
    window.reserve(kReplayWindow + 1);
    size_t settledBefore = 0;
    int winsBefore = 0, lossesBefore = 0, losingRun = 0;
    for (size_t i = 0; i < text.size();) {
        const size_t n = CharLength(text, i);
        const int32_t code = CharacterCode(std::string_view(text).substr(i, n));
        i += n;
        ++result.Characters;
        if (code != 0)
            window.push_back(CRoadInfo{code, 0, 0});
        else
            window.clear();  // a new shoe for the engine
        if (window.size() > kReplayWindow)
            window.erase(window.begin(), window.end() - kReplayWindow);
        (void)engine.SettleRound(window, false);
        (void)engine.DetectRule();

        // Classify what this round settled, for the statistics.
        const size_t settled = engine.ProfitHistory.size();
        if (settled < settledBefore) {  // a new shoe restarted the session
            losingRun = 0;
            result.LongestLosingRun = 0;
        } else if (settled > settledBefore) {
            if (engine.LossCount > lossesBefore)
                result.LongestLosingRun = std::max(result.LongestLosingRun, ++losingRun);
            else if (engine.WinCount > winsBefore)
                losingRun = 0;
        }
        settledBefore = settled;
        winsBefore = engine.WinCount;
        lossesBefore = engine.LossCount;
    }

    result.ProfitHistory = engine.ProfitHistory;
    result.Chart = SampleChart(engine.ProfitHistory);
    result.WinCount = engine.WinCount;
    result.LossCount = engine.LossCount;
    result.PushCount =
        static_cast<int>(engine.ProfitHistory.size()) - engine.WinCount - engine.LossCount;
    result.AntiKickCount = engine.AntiKickCount;
    result.Turnover = engine.Turnover;
    result.TotalProfit = engine.TotalProfit;
    return result;
}

}  // namespace vardane
