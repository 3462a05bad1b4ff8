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

int32_t CodeOf(std::string_view character, const ReplaySettings& settings) {
    if (settings.LatinResults && character.size() == 1) {
        switch (character[0]) {
            case 'B':
                return Banker;
            case 'P':
                return Player;
            case 'T':
                return Tie;
            default:
                break;
        }
    }
    return TextToCode(character);
}

}  // namespace

size_t RoadCharacterLength(std::string_view text, size_t i) {
    return CharLength(text, i);
}

int32_t CharacterCode(std::string_view character) {
    return TextToCode(character);
}

RoadCharacterReader::RoadCharacterReader(std::string_view text, unsigned windowLen) : m_text(text) {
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
    m_pos = begin;
    m_end = end;
    if (windowLen == 0) return;
    // Start at the last windowLen characters.
    RoadCharacterReader counter = *this;
    size_t count = 0;
    while (!counter.Next().empty()) ++count;
    for (size_t skip = count > windowLen ? count - windowLen : 0; skip > 0; --skip) (void)Next();
}

std::string_view RoadCharacterReader::Next() {
    // The common cases first: a three-byte character (every result) or a
    // single byte that is not a line break.
    if (m_pos < m_end) {
        const auto lead = static_cast<unsigned char>(m_text[m_pos]);
        if ((lead >> 4) == 0xE && m_pos + 3 <= m_end &&
            (static_cast<unsigned char>(m_text[m_pos + 1]) & 0xC0) == 0x80 &&
            (static_cast<unsigned char>(m_text[m_pos + 2]) & 0xC0) == 0x80) {
            m_pos += 3;
            return m_text.substr(m_pos - 3, 3);
        }
        if (lead < 0x80 && lead != '\n' && lead != '\r') return m_text.substr(m_pos++, 1);
    }
    // Line breaks do not separate results: "\r\n" and a lone "\n" are left out.
    while (m_pos < m_end && IsBreak(m_pos)) ++m_pos;
    if (m_pos == m_end) return {};
    const size_t start = m_pos;
    const size_t n = CharLength(m_text.substr(0, m_end), start);
    if (n > 1 || static_cast<unsigned char>(m_text[start]) < 0x80) {
        m_pos += n;
        return m_text.substr(start, n);
    }
    // Not a whole character as it stands: decode the next bytes with the
    // line breaks among them left out, as in the prepared text.
    size_t got = 0, after[4] = {};
    for (size_t k = start; got < 4 && k < m_end; ++k) {
        if (IsBreak(k)) continue;
        m_joined[got] = m_text[k];
        after[got++] = k + 1;
    }
    const size_t joined = CharLength(std::string_view(m_joined, got), 0);
    m_pos = after[joined - 1];
    return std::string_view(m_joined, joined);
}

std::string PrepareRoadText(std::string_view text, unsigned windowLen) {
    std::string out;
    RoadCharacterReader reader(text, windowLen);
    for (std::string_view c = reader.Next(); !c.empty(); c = reader.Next()) out += c;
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

RoundOutcome ResultsWindow::PlayRound(CHarlowServer& engine, int32_t code) {
    if (code != 0)
        m_road.push_back(CRoadInfo{code, 0, 0});
    else
        m_road.clear();  // a new shoe for the engine
    if (m_road.size() > kReplayWindow && (m_road.size() > kReplayWindow + kSlack ||
                                          engine.Observer() != nullptr || engine.SessionRoad().empty()))
        m_road.erase(m_road.begin(), m_road.end() - kReplayWindow);
    const RoundOutcome round = engine.SettleRound(m_road, false);
    (void)engine.DetectRule();
    if (engine.SessionRoad().size() >= 2 * kSessionRoadTail) engine.TrimSessionRoad(kSessionRoadTail);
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
        const int32_t code = CodeOf(character, settings);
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
