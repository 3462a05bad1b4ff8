#include "engine/harlowserver.h"

#include <algorithm>
#include <cstdio>

#include "engine/enginelog.h"
#include "mail/alertmail.h"
#include "mail/alertqueue.h"
#include "util/textconv.h"

namespace vardane {

namespace {

// Events of the action points the engine clicks (the point file's numbering).
constexpr int kEventBanker = 6;
constexpr int kEventPlayer = 7;
constexpr int kEventConfirm = 9;

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = VFormat(format, args);
    va_end(args);
    return text;
}

bool IsBet(int32_t code) {
    return code == Banker || code == Player || code == Tie;
}

// Appends to a road whose room is used up; out of the round's way.
[[gnu::noinline]] void GrowRoad(Road& road, const CRoadInfo& added) {
    road.push_back(added);
}

// The bet at position `pos` of a line; out-of-range positions read as no bet.
int32_t BetAt(const CRuleDirectory& line, int32_t pos) {
    return pos >= 0 && pos < kMaxCodes ? line.eBuys[pos] : 0;
}

// The bet of the line's current step.
int32_t StepBet(const CRuleDirectory& line) {
    return BetAt(line, line.Pos);
}

// The rules of a settled bet, shared by the round that goes through the
// engine's state and the one that holds it in registers (PlayHeld). Whether
// the bet won costs no unpredictable branch: each is arithmetic on it.

// The change of profit as one exact product, stake times -1 (lost), 1
// (won), 0.95 (won on the banker with commission) or 0 (pushed). Adding +0
// leaves a profit unchanged (it is never -0).
inline double BetChange(uint32_t stake, int32_t bet, bool won, bool push, bool commission) {
    static constexpr double kDelta[4] = {-1.0, 1.0, 0.95, 0.0};
    const unsigned banker = commission & (bet == Banker);
    return double(stake) * kDelta[unsigned(won) * (1 + banker) + 3 * push];
}

// Whether a layered stake keeps its layer open after the bet (the counts
// include it): the stake then stays.
inline bool LayerOpen(bool layered, bool won, const CMoneryDirectory& stake, uint32_t winsInLayer,
                      uint32_t lossesInLayer) {
    return layered & ((won & (stake.SuccessNum > winsInLayer)) |
                      (!won & (stake.FaildNum > lossesInLayer)));
}

// Whether the step's profit after the bet jumps the strategy: a win that
// brings it to the step's win threshold, a loss that brings it to the loss
// threshold.
inline bool StepJumps(float stepProfit, bool won, double win, double loss) {
    const double step = stepProfit;
    const bool winJump = (step > 0) & (step >= win);
    const bool lossJump = (step < 0) & (-step >= loss);
    return (won & winJump) | (!won & lossJump);
}

// Recovery modes: a win (1) or a loss (2) ends the line being followed.
inline bool RecoveryEnds(int32_t backUp, bool won, bool lost) {
    return (won & (backUp == 1)) | (lost & (backUp == 2));
}

// What a round played by PlayRounds did, for its sink.
struct HeldRound {
    double change;       // the exact change of profit
    uint32_t turnover;   // the engine's Turnover after the round
    uint32_t antiKicks;  // its AntiKickCount
    bool settled, won, pushed, lost;
};

}  // namespace

std::string VFormat(const char* format, va_list args) {
    char buffer[512];
    va_list copy;
    va_copy(copy, args);
    const int n = std::vsnprintf(buffer, sizeof buffer, format, copy);
    va_end(copy);
    if (n < 0) return {};
    if (static_cast<size_t>(n) < sizeof buffer) return std::string(buffer, n);
    std::string text(static_cast<size_t>(n) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, args);
    text.resize(n);
    return text;
}

CHarlowServer::CHarlowServer(RuleBookPtr book) {
    SetRuleBook(std::move(book));
    StakeLoaded();
}

void CHarlowServer::SetRuleBook(RuleBookPtr book) {
    if (!book) book = std::make_shared<const CRuleBook>();
    if (book == m_book) return;
    m_book = std::move(book);
    m_loadedValid = false;  // the loaded rules came from another book
}

CHarlowServer::~CHarlowServer() {
    if (m_state.Running && m_timer) m_timer->Stop();
}

void CHarlowServer::ForgetRoads() {
    m_state.SessionRoad.clear();
    m_matcher.Rebuild(m_state.SessionRoad);
    m_state.LastReading.clear();
}

std::vector<float> CHarlowServer::TakeProfitHistory() {
    std::vector<float> history = std::move(m_state.ProfitHistory);
    m_state.ProfitHistory.clear();
    return history;
}

void CHarlowServer::Log(int level, const std::string& text) {
    if (m_state.Observer) m_state.Observer->OnLog(level, text);
}

void CHarlowServer::LogFormatted(int level, const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = VFormat(format, args);
    va_end(args);
    m_state.Observer->OnLog(level, text);
}

// ---------------------------------------------------------------- selection

bool CHarlowServer::SelectPlatform(const EngineSettings& settings, const CMsgMgr& points) {
    m_state.Settings = settings;
    m_state.ReadPoints.clear();
    m_state.ActionPoints.clear();
    m_references.clear();
    ENGINE_LOG(0, "选择平台:%s", m_state.Settings.PlatformName.c_str());
    points.GetPoints(m_state.Settings.PlatformName, m_state.ReadPoints, Read);
    points.GetPoints(m_state.Settings.PlatformName, m_state.ActionPoints, Action);
    const auto platform = points.Platforms().find(m_state.Settings.PlatformName);
    if (platform != points.Platforms().end()) m_references = platform->second.ReferencePoints;
    if (m_state.ReadPoints.empty() || m_state.ActionPoints.empty()) {
        m_messages.Show(Format("平台(%s)配置出错", m_state.Settings.PlatformName.c_str()));
        return false;
    }
    for (int k = 1; k <= 5; ++k) {
        m_state.Chips[k - 1].Value = m_state.Settings.ChipValues[k - 1];
        const MsgPoint* point = FindActionPoint(k);
        if (point == nullptr) return false;
        m_state.Chips[k - 1].Point = *point;
    }
    return true;
}

void CHarlowServer::ResetCounters() {
    m_state.TotalProfit = 0;
    m_state.ExactProfit = 0;
    m_state.StepProfit = 0;
    m_state.IdleRounds = 0;
    m_state.Turnover = 0;
    m_state.InBetting = 0;
    m_state.WinCount = 0;
    m_state.LossCount = 0;
    m_state.AntiKickCount = 0;
    m_state.SettledCount = 0;
    m_state.LastTime = m_clock->NowSeconds();
    m_state.CurLine.Reset();
    m_state.CurStake.Reset();
    m_state.ProfitHistory.clear();
}

bool CHarlowServer::LoadedCurrent() const {
    return m_loadedValid;
}

bool CHarlowServer::SelectStrategy(const EngineSettings& settings) {
    m_state.Settings = settings;
    return Select();
}

bool CHarlowServer::Select() {
    ResetCounters();
    m_loadedValid = false;
    const CRuleBook& book = *m_book;

    ENGINE_LOG(0, "选择策略:%s", m_state.Settings.StrategyName.c_str());
    m_state.CurStrategy.Reset();
    if (const CStrategy* found = book.FindStrategy(m_state.Settings.StrategyName))
        m_state.CurStrategy = *found;
    if (m_state.CurStrategy.Directorys.empty()) {
        m_messages.Show(Format("策略(%s)配置出错", m_state.Settings.StrategyName.c_str()));
        return false;
    }
    m_loaded.resize(m_state.CurStrategy.Directorys.size());
    for (size_t i = 0; i < m_state.CurStrategy.Directorys.size(); ++i) {
        const CStrategyDirectory& step = m_state.CurStrategy.Directorys[i];
        ENGINE_LOG(0, "检测路单公式:%s", step.Rule.c_str());
        CRule& rule = m_loaded[i].Rule;
        rule.Reset();
        if (const CRule* found = book.FindRule(step.Rule)) rule = *found;
        if (rule.Directorys.empty()) {
            m_messages.Show(Format("路单规则(%s)配置出错", step.Rule.c_str()));
            return false;
        }
        ENGINE_LOG(0, "检测注码公式:%s", step.Monery.c_str());
        CMonery& monery = m_loaded[i].Monery;
        monery.Reset();
        if (const CMonery* found = book.FindMonery(step.Monery)) monery = *found;
        if (monery.Directorys.empty()) {
            m_messages.Show(Format("注码规则(%s)配置出错", step.Monery.c_str()));
            return false;
        }
    }
    m_state.CurStep = m_state.CurStrategy.Directorys.front();
    ENGINE_LOG(0, "默认路单公式:%s", m_state.CurStep.Rule.c_str());
    m_state.CurRule.Reset();
    if (const CRule* found = book.FindRule(m_state.CurStep.Rule)) m_state.CurRule = *found;
    m_matcher.Load(m_state.CurRule);
    if (m_state.CurRule.Directorys.empty()) {
        m_messages.Show(Format("默认路单公式(%s)配置出错", m_state.CurStep.Rule.c_str()));
        return false;
    }
    ENGINE_LOG(0, "默认注码公式:%s", m_state.CurStep.Monery.c_str());
    m_state.CurMonery.Reset();
    if (const CMonery* found = book.FindMonery(m_state.CurStep.Monery)) m_state.CurMonery = *found;
    StakeLoaded();
    if (m_state.CurMonery.Directorys.empty()) {
        m_messages.Show(Format("默认注码公式(%s)配置出错", m_state.CurStep.Monery.c_str()));
        return false;
    }
    RestartStake();
    m_loadedValid = true;
    return true;
}

bool CHarlowServer::RestartSession() {
    if (m_state.Observer || !LoadedCurrent() ||
        m_loaded.size() != m_state.CurStrategy.Directorys.size())
        return Select();
    // What SelectStrategy does, from what it loaded.
    ResetCounters();
    m_state.CurStep = m_state.CurStrategy.Directorys.front();
    m_state.CurRule = m_loaded.front().Rule;
    m_matcher.Load(m_state.CurRule);
    m_state.CurMonery = m_loaded.front().Monery;
    StakeLoaded();
    RestartStake();
    return true;
}

// --------------------------------------------------------------- settlement

void CHarlowServer::RestartStake() {
    m_state.CurStake.Reset();
    // A half-reset session (a failed selection) may have no stake lines.
    if (!m_state.CurMonery.Directorys.empty()) m_state.CurStake = m_state.CurMonery.Directorys.front();
    m_state.CurStake.WinsInLayer = 0;
    m_state.CurStake.LossesInLayer = 0;
}

void CHarlowServer::StakeLoaded() {
    m_stakeByIdx.fill(-1);
    const std::vector<CMoneryDirectory>& lines = m_state.CurMonery.Directorys;
    for (size_t i = lines.size(); i > 0; --i)  // backwards: the first line of an Idx wins
        if (lines[i - 1].Idx < m_stakeByIdx.size()) m_stakeByIdx[lines[i - 1].Idx] = int16_t(i - 1);
    m_stakeLines = lines.size() <= size_t(INT16_MAX) ? lines.size() : 0;
}

inline void CHarlowServer::JumpStake(uint32_t idx) {
    // A table lookup: the target varies from bet to bet, and a scan that stops
    // at it would be mispredicted.
    const std::vector<CMoneryDirectory>& lines = m_state.CurMonery.Directorys;
    if (idx >= m_stakeByIdx.size() || m_stakeLines != lines.size()) return JumpStakeSlowly(idx);
    const int16_t i = m_stakeByIdx[idx];
    if (i < 0) return;
    m_state.CurStake = lines[size_t(i)];
    m_state.CurStake.WinsInLayer = 0;
    m_state.CurStake.LossesInLayer = 0;
}

void CHarlowServer::JumpStakeSlowly(uint32_t idx) {
    const std::vector<CMoneryDirectory>& lines = m_state.CurMonery.Directorys;
    if (m_stakeLines != lines.size()) {  // the caller replaced the stake rule
        StakeLoaded();
        if (idx < m_stakeByIdx.size() && m_stakeLines == lines.size()) return JumpStake(idx);
    }
    for (const CMoneryDirectory& line : lines) {
        if (line.Idx == idx) {
            m_state.CurStake = line;
            m_state.CurStake.WinsInLayer = 0;
            m_state.CurStake.LossesInLayer = 0;
            return;
        }
    }
}

bool CHarlowServer::JumpToStep(uint32_t target) {
    size_t at = 0;
    while (at < m_state.CurStrategy.Directorys.size() && m_state.CurStrategy.Directorys[at].Idx != target) ++at;
    if (at == m_state.CurStrategy.Directorys.size()) return false;
    m_state.StepProfit = 0;
    m_state.CurStep = m_state.CurStrategy.Directorys[at];
    // The step's rules as selection loaded them, while the book is the same:
    // what the lookups below would find.
    if (at < m_loaded.size() && LoadedCurrent() &&
        EqualsNoCase(m_loaded[at].Rule.Name, m_state.CurStep.Rule) &&
        EqualsNoCase(m_loaded[at].Monery.Name, m_state.CurStep.Monery)) {
        m_state.CurRule = m_loaded[at].Rule;
        m_matcher.Load(m_state.CurRule);
        ENGINE_LOG(0, "路单公式:%s", m_state.CurStep.Rule.c_str());
        m_state.CurMonery = m_loaded[at].Monery;
        StakeLoaded();
        ENGINE_LOG(0, "注码公式:%s", m_state.CurStep.Monery.c_str());
        RestartStake();
        return true;
    }
    if (const CRule* found = m_book->FindRule(m_state.CurStep.Rule)) m_state.CurRule = *found;
    m_matcher.Load(m_state.CurRule);
    ENGINE_LOG(0, "路单公式:%s", m_state.CurStep.Rule.c_str());
    bool keepStake = false;
    if (const CMonery* found = m_book->FindMonery(m_state.CurStep.Monery)) {
        if (found->Directorys.empty()) {
            keepStake = true;  // edited away since the session started: no first line to use
        } else {
            m_state.CurMonery = *found;
            StakeLoaded();
        }
    }
    ENGINE_LOG(0, "注码公式:%s", m_state.CurStep.Monery.c_str());
    if (keepStake) {
        ENGINE_LOG(1, "注码公式(%s)配置出错，保留当前注码:%s", m_state.CurStep.Monery.c_str(),
                   m_state.CurStake.ToText(m_state.CurMonery.Layer != 0).c_str());
        return true;
    }
    RestartStake();
    return true;
}

// --------------------------------------------------------------- settlement

[[gnu::always_inline]] inline void CHarlowServer::AppendResult(const CRoadInfo& added) {
    // Read field by field: the caller has usually just written the entry in
    // pieces, and one wide load across them stalls on store forwarding (a
    // third of the round's cost without this barrier).
    int32_t result = added.Result;
    asm volatile("" : "+r"(result));
    int32_t bet = added.Bet;
    asm volatile("" : "+r"(bet));
    const bool tracked = m_matcher.Tracks(m_state.SessionRoad);
    Road& road = m_state.SessionRoad;
    if (road.size() < road.capacity()) [[likely]]
        road.push_back(CRoadInfo{result, bet, added.Amount});
    else
        GrowRoad(road, CRoadInfo{result, bet, added.Amount});
    if (tracked) m_matcher.Append(road, result);
}

RoundOutcome CHarlowServer::SettleRound(Road& road, bool live) {
    RoundOutcome out;
    if (!m_state.Observer && !live && !road.empty() && !m_state.SessionRoad.empty()) [[likely]] {
        // The back-test's round: a result appended to a road begun, nothing
        // observing, no live limits. Steps 1 and 5 of Settle, the only ones
        // that act.
        AppendResult(road.back());
        SettleBet(road.back(), false, out);
        return out;
    }
    Settle(road, live, out);
    if (m_state.Observer) [[unlikely]]
        m_state.Observer->OnRound(out, road);
    return out;
}

inline void CHarlowServer::Settle(Road& road, bool live, RoundOutcome& out) {
    // 1. Append the new result; a session's first road is taken whole.
    if (m_state.SessionRoad.empty()) [[unlikely]] {
        m_state.SessionRoad = road;
        m_matcher.Rebuild(m_state.SessionRoad);
    } else if (!road.empty()) [[likely]] {
        AppendResult(road.back());
        ENGINE_LOG(1, "本轮开:%s", CodeToText(road.back().Result));
    }
    // 2. New shoe.
    if (road.empty()) [[unlikely]] {
        out.NewShoe = true;
        out.Restarted = m_state.Settings.ShoeMode == 2;
        NewShoe();
        if (m_state.Observer) m_state.Observer->OnNewShoe(out.Restarted);
    }
    // 3. Turnover limit.
    if (live && m_state.Turnover > m_state.Settings.TurnoverTarget) [[unlikely]] {
        StopAtLimit(LiveLimit::Turnover, out);
        return;
    }
    // 4. Empty road.
    if (road.empty()) [[unlikely]] {
        ENGINE_LOG(1, "路单为空，不处理");
        out.Continues = false;
        return;
    }
    // 5. Settle the bet DetectRule left in force.
    SettleBet(road.back(), live, out);
}

void CHarlowServer::TrimSessionRoad(size_t keep) {
    constexpr size_t kReach = 16;  // results the matcher keeps packed
    keep = std::max(keep, kReach);
    const size_t size = m_state.SessionRoad.size();
    if (size <= keep + kReach) return;
    const size_t tail = size - keep;
    // The newest kReach non-ties before the tail, oldest first, to the front.
    size_t first = tail, found = 0;
    while (first > 0 && found < kReach)
        if (m_state.SessionRoad[--first].Result != Tie) ++found;
    size_t out = 0;
    for (size_t i = first; i < tail; ++i)
        if (m_state.SessionRoad[i].Result != Tie) m_state.SessionRoad[out++] = m_state.SessionRoad[i];
    std::copy(m_state.SessionRoad.begin() + std::ptrdiff_t(tail), m_state.SessionRoad.end(),
              m_state.SessionRoad.begin() + std::ptrdiff_t(out));
    m_state.SessionRoad.resize(out + keep);
    m_matcher.Rebuild(m_state.SessionRoad);
}

void CHarlowServer::NewShoe() {
    if (m_state.Settings.ShoeMode == 1) {
        m_state.SessionRoad.clear();
        m_matcher.Rebuild(m_state.SessionRoad);
        m_state.CurLine.Reset();
        RestartStake();
        ENGINE_LOG(1, "分局请空路单和注码");
    } else if (m_state.Settings.ShoeMode == 2) {
        (void)RestartSession();
        m_state.SessionRoad.clear();
        m_matcher.Rebuild(m_state.SessionRoad);
        ENGINE_LOG(1, "分局清空所有数据");
    }
}

const char* LimitText(LiveLimit limit) {
    switch (limit) {
        case LiveLimit::Turnover:
            return "已达到预期流水金额";
        case LiveLimit::Win:
            return "已达到赢预期金额";
        case LiveLimit::Loss:
            return "已达到输预期金额";
        case LiveLimit::None:
            break;
    }
    return "";
}

void CHarlowServer::StopAtLimit(LiveLimit limit, RoundOutcome& out) {
    const char* text = LimitText(limit);
    ENGINE_LOG(1, "%s", text);
    SendAlert(kAlertSubject, text);
    Stop();
    out.Limit = limit;
    out.Continues = false;
    if (m_state.Observer) m_state.Observer->OnLimitPassed(limit);
}

// The one settlement of a bet, for the back-test and for live mode alike. The
// log lines and the live limits are branches that a back-test (no observer,
// live off) always passes by; whether the bet won costs no unpredictable
// branch: the change of profit, the counters and the jumps are arithmetic on
// it.
[[gnu::always_inline]] inline void CHarlowServer::SettleBet(CRoadInfo& newest, bool live,
                                                            RoundOutcome& out) {
    const int32_t bet = StepBet(m_state.CurLine);
    const uint32_t stake = m_state.CurStake.Monery;
    out.Result = newest.Result;
    if (!IsBet(bet)) {
        ENGINE_LOG(1, "本轮未下注");
        return;
    }
    newest.Bet = bet;
    newest.Amount = static_cast<int32_t>(stake);
    const int32_t result = newest.Result;
    const bool won = bet == result;
    const bool push = !won && result == Tie;  // a tie pushes a banker or player bet
    const bool lost = !won && !push;
    if (m_state.Observer) [[unlikely]]
        LogBet(bet, stake, won);
    const double delta = BetChange(stake, bet, won, push, m_state.Settings.BankerCommission != 0);
    const float totalBefore = m_state.TotalProfit;
    m_state.StepProfit = static_cast<float>(double(m_state.StepProfit) + delta);
    m_state.TotalProfit = static_cast<float>(double(m_state.TotalProfit) + delta);
    m_state.ExactProfit += delta;
    ++m_state.SettledCount;
    if (m_state.Settings.KeepProfitHistory) m_state.ProfitHistory.push_back(m_state.TotalProfit);
    out.Settled = true;
    out.Won = won;
    out.Pushed = push;
    out.Bet = bet;
    out.Stake = stake;
    out.ExactChange = delta;
    out.FloatChange = double(m_state.TotalProfit) - double(totalBefore);
    if (live) [[unlikely]] {
        if (won && m_state.TotalProfit > 0 && double(m_state.TotalProfit) > double(m_state.Settings.WinTarget))
            return StopAtLimit(LiveLimit::Win, out);
        if (!won && m_state.TotalProfit < 0 && -double(m_state.TotalProfit) > double(m_state.Settings.LossTarget))
            return StopAtLimit(LiveLimit::Loss, out);
    }
    m_state.WinCount += won;
    m_state.LossCount += lost;
    m_state.CurStake.WinsInLayer += won;
    m_state.CurStake.LossesInLayer += lost;
    // The stake: a layer still open or an ignored tie keeps it.
    const bool layered = m_state.CurMonery.Layer != 0;
    const bool layerOpen = LayerOpen(layered, won, m_state.CurStake, m_state.CurStake.WinsInLayer,
                                     m_state.CurStake.LossesInLayer);
    const bool tieIgnored = (m_state.CurRule.IgnoreHe != 0) & (result == Tie);
    const uint32_t stakeTargets[2] = {m_state.CurStake.FaildJump, m_state.CurStake.SuccessJump};
    if (!layerOpen && !tieIgnored) {
        if (m_state.Observer) [[unlikely]]
            LogStakeJump(won, layered, true);
        JumpStake(stakeTargets[won]);
        if (m_state.Observer) [[unlikely]]
            LogStakeJump(won, layered, false);
    } else if (m_state.Observer) [[unlikely]] {
        LogStake(won, layered, layerOpen);
    }
    // The strategy step, on the step's profit.
    if (StepJumps(m_state.StepProfit, won, m_state.CurStep.Win, m_state.CurStep.Faild)) {
        ENGINE_LOG(0, won ? "赢利(%f) 启动策略跳转" : "亏损(%f) 启动策略跳转", double(m_state.StepProfit));
        const uint32_t from = m_state.CurStep.Idx;
        const uint32_t target = won ? m_state.CurStep.WinJumpIdx : m_state.CurStep.FaildJumpIdx;
        if (JumpToStep(target)) {
            out.Jumped = true;
            out.JumpedFrom = from;
            out.JumpedTo = target;
            if (m_state.Observer) m_state.Observer->OnStrategyJump(from, target);
        }
    }
    if (RecoveryEnds(m_state.CurRule.BackUp, won, lost)) {
        m_state.CurLine.Reset();
        ENGINE_LOG(
            1, "%s",
            won ? "启动中回揽模式,重新初始化路单规则" : "启动错回揽模式, 重新初始化路单规则");
    }
}

void CHarlowServer::LogBet(int32_t bet, uint32_t stake, bool won) {
    if (won)
        ENGINE_LOG(1, "本轮买:%s, 金额%d 中奖", CodeToText(bet), static_cast<int>(stake));
    else
        ENGINE_LOG(1, "本轮买:%s, 金额:%d 未中奖", CodeToText(bet), static_cast<int>(stake));
}

void CHarlowServer::LogStake(bool won, bool layered, bool layerOpen) {
    if (layerOpen)
        ENGINE_LOG(1, won ? "赢分层未结束，当前注码信息:%s" : "输分层未结束，当前注码信息:%s",
                   m_state.CurStake.ToText(true).c_str());
    else
        ENGINE_LOG(1, "遇和不计，当前注码信息:%s", m_state.CurStake.ToText(layered).c_str());
}

void CHarlowServer::LogStakeJump(bool won, bool layered, bool before) {
    if (!before)
        ENGINE_LOG(1, "查找注码信息，获得新的注码信息:%s", m_state.CurStake.ToText(layered).c_str());
    else if (layered)
        ENGINE_LOG(1, won ? "赢分层结束，当前注码信息:%s" : "输分层结束，当前注码信息:%s",
                   m_state.CurStake.ToText(true).c_str());
}

// ---------------------------------------------------------------- detection

const MsgPoint* CHarlowServer::FindActionPoint(int event) const {
    for (const MsgPoint& p : m_state.ActionPoints)
        if (p.Event == event) return &p;
    return nullptr;
}

void CHarlowServer::Sleep(int ms) {
    // The waits only give the game window time between clicks.
    if (!m_host.Attached()) return;
    m_clock->Sleep(ms);
}

void CHarlowServer::PlaceChips(const MsgPoint& area, uint32_t amount) {
    if (m_state.Observer) m_state.Observer->OnBetPlaced(area, amount);
    m_host.PlaceChips(area, amount, m_state.Chips, m_state.Observer);
}

int CHarlowServer::ClickConfirm() {
    // The confirm button is pressed twice, 10 ms apart.
    const MsgPoint* confirm = FindActionPoint(kEventConfirm);
    if (confirm == nullptr) return 0;
    m_host.Click(*confirm, m_state.Observer);
    Sleep(10);
    m_host.Click(*confirm, m_state.Observer);
    return 1;
}

int CHarlowServer::ClickBet(int32_t bet) {
    const int event = kEventBanker - Banker + bet;  // 庄, 闲, 和 are events 6, 7, 8
    const MsgPoint* area = FindActionPoint(event);
    if (area == nullptr) return 0;
    PlaceChips(*area, m_state.CurStake.Monery);
    Sleep(10);
    return ClickConfirm();
}

int CHarlowServer::PlaceAntiKick() {
    ++m_state.AntiKickCount;
    m_state.IdleRounds = 0;
    ENGINE_LOG(1, "启动防踢功能");
    m_state.Turnover += m_state.Settings.AntiKickStake;
    m_state.Turnover += m_state.Settings.AntiKickStake;
    const MsgPoint* banker = FindActionPoint(kEventBanker);
    if (banker == nullptr) return 0;
    PlaceChips(*banker, m_state.Settings.AntiKickStake);
    Sleep(10);
    const MsgPoint* player = FindActionPoint(kEventPlayer);
    if (player == nullptr) return 0;
    PlaceChips(*player, m_state.Settings.AntiKickStake);
    Sleep(10);
    return ClickConfirm();
}

void CHarlowServer::SearchLogged() {
    m_state.CurLine.Reset();
    if (m_state.Observer) {
        std::string text;
        const size_t n = m_state.SessionRoad.size();
        for (size_t i = n > 10 ? n - 10 : 0; i < n; ++i) text += CodeToText(m_state.SessionRoad[i].Result);
        ENGINE_LOG(1, "当前路单(%s), 检测本轮路单规则", text.c_str());
    }
    const bool skipTies = m_state.CurRule.IgnoreHe != 0;
    for (size_t i = 0; i < m_matcher.Lines(); ++i) {
        const CRuleDirectory& line = m_state.CurRule.Directorys[i];
        const CRuleMatcher::LineMatch match = m_matcher.Match(line, i, m_state.SessionRoad, skipTies);
        if (match == CRuleMatcher::LineMatch::Skipped) continue;
        if (match == CRuleMatcher::LineMatch::NoMatch) {
            ENGINE_LOG(1, "未找到路单规则(%s)", line.ToText().c_str());
            continue;
        }
        m_state.CurLine = line;
        m_state.CurLine.Pos = 0;
        ENGINE_LOG(1, "找到路单规则(%s)，本轮路单:%s - 索引位置:%d", line.ToText().c_str(),
                   CodeToText(m_state.CurLine.eBuys[0]), m_state.CurLine.Pos);
        return;
    }
}

void CHarlowServer::LogRecoveryPending() {
    const char* format = m_state.CurRule.BackUp == 1 ? "中回揽模式未完成(%s)，本轮路单:%s - 索引位置:%d"
                                             : "错回揽模式未完成(%s)，本轮路单:%s - 索引位置:%d";
    ENGINE_LOG(1, format, m_state.CurLine.ToText().c_str(), CodeToText(StepBet(m_state.CurLine)), m_state.CurLine.Pos);
}

// DetectRule on a session road that is not empty.
[[gnu::always_inline]] inline int CHarlowServer::Detect() {
    ENGINE_LOG(0, "新的一轮开始");
    const CRoadInfo& last = m_state.SessionRoad.back();
    if (!(m_state.CurRule.IgnoreHe != 0 && last.Result == Tie)) ++m_state.CurLine.Pos;

    if (m_state.CurLine.Pos < 0 || m_state.CurLine.Pos >= kMaxCodes || m_state.CurLine.eBuys[m_state.CurLine.Pos] == 0) {
        // The line's bet sequence is over (or none is followed): search.
        if (m_matcher.Stale(m_state.CurRule)) m_matcher.Load(m_state.CurRule);  // the caller replaced the rule
        if (!m_matcher.Tracks(m_state.SessionRoad)) m_matcher.Rebuild(m_state.SessionRoad);  // or the road
        if (!m_state.Observer && m_matcher.CanSearchQuietly()) {
            const size_t first = m_matcher.FirstMatch(m_state.SessionRoad.size(), m_state.CurRule.IgnoreHe != 0);
            if (first != 0) {
                m_state.CurLine = m_state.CurRule.Directorys[first - 1];
                m_state.CurLine.Pos = 0;
            } else {
                m_state.CurLine.Reset();
            }
        } else {
            SearchLogged();
        }
    } else if (m_state.Observer && (m_state.CurRule.BackUp == 1 || m_state.CurRule.BackUp == 2)) {
        LogRecoveryPending();
    }

    const int32_t bet = StepBet(m_state.CurLine);
    if (!IsBet(bet)) {  // no bet (0), a pause step (4), or a code no bet has
        ++m_state.IdleRounds;
        if (m_state.IdleRounds <= m_state.Settings.AntiKickRounds) {
            ENGINE_LOG(1, "未找到路单规则");
            return 1;
        }
        return PlaceAntiKick();
    }
    m_state.IdleRounds = 0;
    m_state.Turnover += m_state.CurStake.Monery;
    if (m_state.ActionPoints.empty()) return 0;  // no platform: nothing to click
    return ClickBet(bet);
}

// SettleRound's back-test round, then DetectRule on the road it leaves
// (never empty).
[[gnu::always_inline]] inline void CHarlowServer::PlayQuietly(int32_t result, RoundOutcome& out) {
    CRoadInfo newest{result, 0, 0};
    AppendResult(newest);
    SettleBet(newest, false, out);
    (void)Detect();
}

int CHarlowServer::DetectRule() {
    if (m_state.SessionRoad.empty()) {
        ENGINE_LOG(1, "路单为空，不处理");
        return 0;
    }
    return Detect();
}

RoundOutcome CHarlowServer::PlayQuietRound(int32_t result) {
    RoundOutcome out;
    if (!CanPlayQuietly() || result == 0) [[unlikely]] {
        Road road;  // a 0 is a new shoe: an empty road
        if (result != 0) road.push_back(CRoadInfo{result, 0, 0});
        out = SettleRound(road, false);
        (void)DetectRule();
        return out;
    }
    PlayQuietly(result, out);
    return out;
}

template <typename Sink>
size_t CHarlowServer::PlayRounds(std::span<const uint8_t> results, Sink&& sink) {
    if (!CanPlayQuietly()) [[unlikely]]
        return 0;
    if (m_state.ActionPoints.empty()) [[likely]]
        return PlayHeld(results, sink);
    for (size_t i = 0; i < results.size(); ++i) {  // a platform to click on
        if (results[i] == 0) return i;
        RoundOutcome out;
        PlayQuietly(results[i], out);
        sink(HeldRound{out.ExactChange, m_state.Turnover, uint32_t(m_state.AntiKickCount),
                       out.Settled, out.Won, out.Pushed, out.Lost()});
    }
    return results.size();
}

// PlayQuietly over a run of results (no platform to click on), with the
// round's state held in registers: the profits, the counters, the line
// followed, the stake in force and the newest results are read from m_state
// once and written back once. A line or a stake is held as a pointer to the
// rule's own line, not copied. Only what seldom happens (a strategy jump, a
// stake the index does not hold, a search the matcher cannot do quietly) goes
// through m_state between, by the engine's own functions.
template <typename Sink>
size_t CHarlowServer::PlayHeld(std::span<const uint8_t> results, Sink& sink) {
    static const CRuleDirectory kNoLine{};
    State& s = m_state;
    Road& road = s.SessionRoad;
    const bool keepHistory = s.Settings.KeepProfitHistory;
    const bool commission = s.Settings.BankerCommission != 0;
    const uint32_t antiKickRounds = s.Settings.AntiKickRounds;
    const uint32_t antiKickStake = s.Settings.AntiKickStake;
    if (m_matcher.Stale(s.CurRule)) m_matcher.Load(s.CurRule);
    if (!m_matcher.Tracks(road)) m_matcher.Rebuild(road);

    const CRuleDirectory* line;  // the line followed, at `pos`
    int32_t pos;
    const CMoneryDirectory* stake;  // the stake in force, with its layer's counts
    uint32_t winsInLayer, lossesInLayer;
    float stepProfit, totalProfit;
    double exactProfit;
    uint32_t turnover, idleRounds, settledCount;
    int winCount, lossCount, antiKicks;
    CRuleMatcher::Recent recent;
    // Of the step in force.
    const CRuleDirectory* ruleLines;
    const CMoneryDirectory* stakeLines;
    bool ignoreTies, layered, quietSearch, indexed;
    int32_t backUp;
    double stepWin, stepLoss;
    auto load = [&] {
        line = &s.CurLine;
        pos = s.CurLine.Pos;
        stake = &s.CurStake;
        winsInLayer = s.CurStake.WinsInLayer;
        lossesInLayer = s.CurStake.LossesInLayer;
        stepProfit = s.StepProfit;
        totalProfit = s.TotalProfit;
        exactProfit = s.ExactProfit;
        turnover = s.Turnover;
        idleRounds = s.IdleRounds;
        settledCount = s.SettledCount;
        winCount = s.WinCount;
        lossCount = s.LossCount;
        antiKicks = s.AntiKickCount;
        recent = m_matcher.RecentResults();
        ruleLines = s.CurRule.Directorys.data();
        stakeLines = s.CurMonery.Directorys.data();
        ignoreTies = s.CurRule.IgnoreHe != 0;
        backUp = s.CurRule.BackUp;
        layered = s.CurMonery.Layer != 0;
        quietSearch = m_matcher.CanSearchQuietly() && !m_matcher.Stale(s.CurRule);
        indexed = m_stakeLines == s.CurMonery.Directorys.size();
        stepWin = s.CurStep.Win;
        stepLoss = s.CurStep.Faild;
    };
    auto store = [&] {
        if (line != &s.CurLine) s.CurLine = *line;
        s.CurLine.Pos = pos;
        if (stake != &s.CurStake) s.CurStake = *stake;
        s.CurStake.WinsInLayer = winsInLayer;
        s.CurStake.LossesInLayer = lossesInLayer;
        s.StepProfit = stepProfit;
        s.TotalProfit = totalProfit;
        s.ExactProfit = exactProfit;
        s.Turnover = turnover;
        s.IdleRounds = idleRounds;
        s.SettledCount = settledCount;
        s.WinCount = winCount;
        s.LossCount = lossCount;
        s.AntiKickCount = antiKicks;
        m_matcher.Track(road, recent);
    };
    load();
    size_t i = 0;
    for (; i < results.size(); ++i) {
        const int32_t result = results[i];
        if (result == 0) [[unlikely]]
            break;  // a new shoe: SettleRound's
        road.push_back(CRoadInfo{result, 0, 0});
        recent.Append(result);

        // The bet in force, settled.
        const int32_t bet = BetAt(*line, pos);
        HeldRound round{0, 0, 0, false, false, false, false};
        if (IsBet(bet)) {
            const bool won = bet == result;
            const bool push = !won && result == Tie;
            const bool lost = !won && !push;
            const double delta = BetChange(stake->Monery, bet, won, push, commission);
            stepProfit = static_cast<float>(double(stepProfit) + delta);
            totalProfit = static_cast<float>(double(totalProfit) + delta);
            exactProfit += delta;
            ++settledCount;
            if (keepHistory) s.ProfitHistory.push_back(totalProfit);
            round = HeldRound{delta, 0, 0, true, won, push, lost};
            winCount += won;
            lossCount += lost;
            winsInLayer += won;
            lossesInLayer += lost;
            if (!LayerOpen(layered, won, *stake, winsInLayer, lossesInLayer) &&
                !(ignoreTies & (result == Tie))) {
                const uint32_t target = won ? stake->SuccessJump : stake->FaildJump;
                if (indexed & (target < m_stakeByIdx.size())) [[likely]] {
                    const int16_t k = m_stakeByIdx[target];
                    if (k >= 0) {
                        stake = stakeLines + k;
                        winsInLayer = lossesInLayer = 0;
                    }
                } else {
                    store();
                    JumpStakeSlowly(target);
                    load();
                }
            }
            if (StepJumps(stepProfit, won, stepWin, stepLoss)) [[unlikely]] {
                store();
                (void)JumpToStep(won ? s.CurStep.WinJumpIdx : s.CurStep.FaildJumpIdx);
                load();
            }
            if (RecoveryEnds(backUp, won, lost)) {
                line = &kNoLine;
                pos = 0;
            }
        }

        // The next bet (Detect).
        if (!(ignoreTies & (result == Tie))) ++pos;
        if (BetAt(*line, pos) == 0) {  // the line's bets are over, or none is followed
            if (quietSearch) [[likely]] {
                const size_t first = m_matcher.FirstMatch(recent, road.size(), ignoreTies);
                line = first != 0 ? ruleLines + (first - 1) : &kNoLine;
                pos = 0;
            } else {
                store();
                SearchLogged();
                load();
            }
        }
        const int32_t next = BetAt(*line, pos);
        if (!IsBet(next)) {  // no bet (0), a pause step (4), or a code no bet has
            if (++idleRounds > antiKickRounds) {  // PlaceAntiKick, with nothing to click
                ++antiKicks;
                idleRounds = 0;
                turnover += antiKickStake;
                turnover += antiKickStake;
            }
        } else {
            idleRounds = 0;
            turnover += stake->Monery;
        }
        round.turnover = turnover;
        round.antiKicks = uint32_t(antiKicks);
        sink(round);
    }
    store();
    return i;
}

size_t CHarlowServer::PlayQuietRounds(std::span<const uint8_t> results, QuietRound* rounds) {
    return PlayRounds(results, [&rounds](const HeldRound& r) {
        *rounds++ = QuietRound{r.change, r.turnover, r.antiKicks, r.settled, r.won, r.pushed};
    });
}

size_t CHarlowServer::PlayQuietRounds(std::span<const uint8_t> results, RoundMeter& meter) {
    const uint32_t settled = m_state.SettledCount;
    const uint32_t wins = uint32_t(m_state.WinCount), losses = uint32_t(m_state.LossCount);
    RoundMeter held = meter;  // a local the rounds update in registers
    const size_t played =
        PlayRounds(results, [&held](const HeldRound& r) { held.Track(r.won, r.lost, r.change); });
    held.AddBets(m_state.SettledCount - settled, uint32_t(m_state.WinCount) - wins,
                 uint32_t(m_state.LossCount) - losses);
    held.Count(m_state.Turnover, uint32_t(m_state.AntiKickCount));
    meter = held;
    return played;
}

// --------------------------------------------------------------- live mode

void CHarlowServer::SendAlert(const std::string& subject, const std::string& body) {
    if (m_alertSender && !m_alertSender(m_state.Settings.AlertRecipient, subject, body))
        ENGINE_LOG(1, "发送邮件失败");
}

// ------------------------------------------------------------- process-wide

}  // namespace vardane
