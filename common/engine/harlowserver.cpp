#include "engine/harlowserver.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <thread>

#include "config/monerymanager.h"
#include "config/rulemanager.h"
#include "config/strategymanager.h"
#include "mail/alertmail.h"
#include "mail/alertqueue.h"
#include "util/message.h"
#include "util/timeutil.h"

// Formats and hands a log line to the listener; the arguments are not even
// evaluated when none is attached, so the round loop pays one test per line.
#define ENGINE_LOG(level, ...)                            \
    do {                                                  \
        if (Listener) LogFormatted((level), __VA_ARGS__); \
    } while (0)

namespace vardane {

namespace {

constexpr const char* kGameWindowClass = "NativeWindowClass";

// Events of the action points the engine uses (the point file's numbering).
constexpr int kEventColourEqual = 0;
constexpr int kEventBanker = 6;
constexpr int kEventPlayer = 7;
constexpr int kEventTie = 8;
constexpr int kEventConfirm = 9;
constexpr int kEventColourNotEqual = 10;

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

// The bet of the line's current step; out-of-range positions read as no bet.
int32_t StepBet(const CRuleDirectory& line) {
    return line.Pos >= 0 && line.Pos < kMaxCodes ? line.eBuys[line.Pos] : 0;
}

int ToBinary(int component) {
    return component >= 127 ? 255 : 0;
}

}  // namespace

Road& LastReading() {
    static Road reading;
    return reading;
}

CHarlowServer::CHarlowServer(CRuleManager& rules, CMoneryManager& moneys,
                             CStrategyManager& strategies, CMsgMgr& points)
    : m_rules(rules), m_moneys(moneys), m_strategies(strategies), m_points(points) {
    StakeLoaded();
}

CHarlowServer::~CHarlowServer() {
    if (Running && m_timer) m_timer->Stop();
}

void CHarlowServer::Log(int level, const std::string& text) {
    if (Listener) Listener->Log(level, text);
}

void CHarlowServer::LogFormatted(int level, const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = VFormat(format, args);
    va_end(args);
    Listener->Log(level, text);
}

// ---------------------------------------------------------------- selection

bool CHarlowServer::SelectPlatform() {
    ReadPoints.clear();
    ActionPoints.clear();
    ENGINE_LOG(0, "选择平台:%s", PlatformName.c_str());
    m_points.GetPoints(PlatformName, ReadPoints, Read);
    m_points.GetPoints(PlatformName, ActionPoints, Action);
    if (ReadPoints.empty() || ActionPoints.empty()) {
        ShowMessage(Format("平台(%s)配置出错", PlatformName.c_str()));
        return false;
    }
    for (int k = 1; k <= 5; ++k) {
        Chips[k - 1].Value = ChipValues[k - 1];
        const MsgPoint* point = FindActionPoint(k);
        if (point == nullptr) return false;
        Chips[k - 1].Point = *point;
    }
    return true;
}

bool CHarlowServer::SelectStrategy() {
    TotalProfit = 0;
    StepProfit = 0;
    IdleRounds = 0;
    Turnover = 0;
    InBetting = 0;
    WinCount = 0;
    LossCount = 0;
    AntiKickCount = 0;
    LastTime = NowSeconds();
    CurLine.Reset();
    CurStake.Reset();
    ProfitHistory.clear();

    ENGINE_LOG(0, "选择策略:%s", StrategyName.c_str());
    CurStrategy.Reset();
    m_strategies.FindByName(StrategyName, CurStrategy);
    if (CurStrategy.Directorys.empty()) {
        ShowMessage(Format("策略(%s)配置出错", StrategyName.c_str()));
        return false;
    }
    for (const CStrategyDirectory& step : CurStrategy.Directorys) {
        ENGINE_LOG(0, "检测路单公式:%s", step.Rule.c_str());
        CRule rule;
        m_rules.FindByName(step.Rule, rule);
        if (rule.Directorys.empty()) {
            ShowMessage(Format("路单规则(%s)配置出错", step.Rule.c_str()));
            return false;
        }
        ENGINE_LOG(0, "检测注码公式:%s", step.Monery.c_str());
        CMonery monery;
        m_moneys.FindByName(step.Monery, monery);
        if (monery.Directorys.empty()) {
            ShowMessage(Format("注码规则(%s)配置出错", step.Monery.c_str()));
            return false;
        }
    }
    CurStep = CurStrategy.Directorys.front();
    ENGINE_LOG(0, "默认路单公式:%s", CurStep.Rule.c_str());
    CurRule.Reset();
    m_rules.FindByName(CurStep.Rule, CurRule);
    RuleLoaded();
    if (CurRule.Directorys.empty()) {
        ShowMessage(Format("默认路单公式(%s)配置出错", CurStep.Rule.c_str()));
        return false;
    }
    ENGINE_LOG(0, "默认注码公式:%s", CurStep.Monery.c_str());
    CurMonery.Reset();
    m_moneys.FindByName(CurStep.Monery, CurMonery);
    StakeLoaded();
    if (CurMonery.Directorys.empty()) {
        ShowMessage(Format("默认注码公式(%s)配置出错", CurStep.Monery.c_str()));
        return false;
    }
    RestartStake();
    return true;
}

// --------------------------------------------------------------- settlement

void CHarlowServer::RestartStake() {
    CurStake.Reset();
    // A half-reset session (a failed selection) may have no stake lines.
    if (!CurMonery.Directorys.empty()) CurStake = CurMonery.Directorys.front();
    CurStake.WinsInLayer = 0;
    CurStake.LossesInLayer = 0;
}

void CHarlowServer::StakeLoaded() {
    m_stakeByIdx.fill(-1);
    const std::vector<CMoneryDirectory>& lines = CurMonery.Directorys;
    for (size_t i = lines.size(); i > 0; --i)  // backwards: the first line of an Idx wins
        if (lines[i - 1].Idx < m_stakeByIdx.size()) m_stakeByIdx[lines[i - 1].Idx] = int16_t(i - 1);
    m_stakeLines = lines.size() <= size_t(INT16_MAX) ? lines.size() : 0;
}

inline void CHarlowServer::JumpStake(uint32_t idx) {
    // A table lookup: the target varies from bet to bet, and a scan that stops
    // at it would be mispredicted.
    const std::vector<CMoneryDirectory>& lines = CurMonery.Directorys;
    if (idx >= m_stakeByIdx.size() || m_stakeLines != lines.size()) return JumpStakeSlowly(idx);
    const int16_t i = m_stakeByIdx[idx];
    if (i < 0) return;
    CurStake = lines[size_t(i)];
    CurStake.WinsInLayer = 0;
    CurStake.LossesInLayer = 0;
}

void CHarlowServer::JumpStakeSlowly(uint32_t idx) {
    const std::vector<CMoneryDirectory>& lines = CurMonery.Directorys;
    if (m_stakeLines != lines.size()) {  // the caller replaced the stake rule
        StakeLoaded();
        if (idx < m_stakeByIdx.size() && m_stakeLines == lines.size()) return JumpStake(idx);
    }
    for (const CMoneryDirectory& line : lines) {
        if (line.Idx == idx) {
            CurStake = line;
            CurStake.WinsInLayer = 0;
            CurStake.LossesInLayer = 0;
            return;
        }
    }
}

void CHarlowServer::JumpToStep(uint32_t target) {
    const CStrategyDirectory* step = nullptr;
    for (const CStrategyDirectory& s : CurStrategy.Directorys) {
        if (s.Idx == target) {
            step = &s;
            break;
        }
    }
    if (step == nullptr) return;
    StepProfit = 0;
    CurStep = *step;
    m_rules.FindByName(CurStep.Rule, CurRule);
    RuleLoaded();
    ENGINE_LOG(0, "路单公式:%s", CurStep.Rule.c_str());
    bool keepStake = false;
    if (m_moneys.FindByName(CurStep.Monery, m_scratchMonery)) {
        if (m_scratchMonery.Directorys.empty())
            keepStake = true;  // edited away since the session started: no first line to use
        else {
            std::swap(CurMonery, m_scratchMonery);
            StakeLoaded();
        }
    }
    ENGINE_LOG(0, "注码公式:%s", CurStep.Monery.c_str());
    if (keepStake) {
        ENGINE_LOG(1, "注码公式(%s)配置出错，保留当前注码:%s", CurStep.Monery.c_str(),
                   CurStake.ToText(CurMonery.Layer != 0).c_str());
        return;
    }
    RestartStake();
}

// The settlement of a bet without a listener and without live limits (the
// back-test): the same steps as SettleRound's win and loss branches, with
// nothing to log or report, written so that whether the bet won costs no
// unpredictable branch. The engine tests hold both forms to the same results.
[[gnu::always_inline]] inline int CHarlowServer::SettleQuietly(CRoadInfo& newest, int32_t bet,
                                                               uint32_t stake) {
    newest.Bet = bet;
    newest.Amount = static_cast<int32_t>(stake);
    const int32_t result = newest.Result;
    const bool won = bet == result;
    const bool push = !won && result == Tie;  // a tie pushes a banker or player bet
    const bool lost = !won && !push;
    // The change of profit as one exact product, stake times -1 (lost), 1
    // (won), 0.95 (won on the banker with commission) or 0 (pushed): the
    // same double as the logged path's stake * 0.95, double(stake) or
    // -stake. x - stake and x + (-stake) round alike; adding +0 leaves a
    // profit unchanged (it is never -0).
    static constexpr double kDelta[4] = {-1.0, 1.0, 0.95, 0.0};
    const unsigned commission = BankerCommission != 0 && bet == Banker;
    const double delta = double(stake) * kDelta[unsigned(won) * (1 + commission) + 3 * push];
    StepProfit = static_cast<float>(double(StepProfit) + delta);
    TotalProfit = static_cast<float>(double(TotalProfit) + delta);
    ProfitHistory.push_back(TotalProfit);
    WinCount += won;
    LossCount += lost;
    CurStake.WinsInLayer += won;
    CurStake.LossesInLayer += lost;
    const bool layerOpen =
        (CurMonery.Layer != 0) & ((won & (CurStake.SuccessNum > CurStake.WinsInLayer)) |
                                  (!won & (CurStake.FaildNum > CurStake.LossesInLayer)));
    const bool tieIgnored = (CurRule.IgnoreHe != 0) & (result == Tie);
    const uint32_t stakeTargets[2] = {CurStake.FaildJump, CurStake.SuccessJump};
    if (!layerOpen && !tieIgnored) JumpStake(stakeTargets[won]);
    const double step = StepProfit;
    const bool winJump = (step > 0) & (step >= double(CurStep.Win));
    const bool lossJump = (step < 0) & (-step >= double(CurStep.Faild));
    if ((won & winJump) | (!won & lossJump))
        JumpToStep(won ? CurStep.WinJumpIdx : CurStep.FaildJumpIdx);
    if ((won & (CurRule.BackUp == 1)) | (lost & (CurRule.BackUp == 2))) CurLine.Reset();
    return 1;
}

inline void CHarlowServer::AppendResult(const CRoadInfo& added) {
    // Read field by field: the caller has usually just written the entry in
    // pieces, and one wide load across them stalls on store forwarding (a
    // third of the round's cost without this barrier).
    int32_t result = added.Result;
    asm volatile("" : "+r"(result));
    int32_t bet = added.Bet;
    asm volatile("" : "+r"(bet));
    const bool tracked = std::to_address(SessionRoad.end()) == m_trackedEnd;
    SessionRoad.push_back(CRoadInfo{result, bet, added.Amount});
    if (tracked) TrackAppend(result);
}

int CHarlowServer::SettleRound(Road& road, bool live) {
    // The back-test's every round, with nothing to log and no limits: the
    // steps below that apply, kept out of the full routine's frame.
    if (Listener || live || road.empty() || SessionRoad.empty())
        return SettleRoundFully(road, live);
    AppendResult(road.back());
    const int32_t bet = StepBet(CurLine);
    if (!IsBet(bet)) return 1;
    return SettleQuietly(road.back(), bet, CurStake.Monery);
}

int CHarlowServer::SettleRoundFully(Road& road, bool live) {
    // 1. Append the new result.
    if (SessionRoad.empty()) {
        SessionRoad = road;
        TrackRebuild();
    } else if (!road.empty()) {
        AppendResult(road.back());
        ENGINE_LOG(1, "本轮开:%s", CodeToText(road.back().Result));
    }
    // 2. New shoe.
    if (road.empty()) {
        if (ShoeMode == 1) {
            SessionRoad.clear();
            TrackRebuild();
            CurLine.Reset();
            RestartStake();
            ENGINE_LOG(1, "分局请空路单和注码");
        } else if (ShoeMode == 2) {
            (void)SelectStrategy();
            SessionRoad.clear();
            TrackRebuild();
            ENGINE_LOG(1, "分局清空所有数据");
        }
    }
    // 3. Turnover limit.
    if (live && Turnover > TurnoverTarget) {
        ENGINE_LOG(1, "已达到预期流水金额");
        SendAlert(kAlertSubject, "已达到预期流水金额");
        Stop();
        return 0;
    }
    // 4. Empty road.
    if (road.empty()) {
        ENGINE_LOG(1, "路单为空，不处理");
        if (Listener) Listener->OnRoad(road);
        return 0;
    }
    // 5. Settle the bet DetectRule left in force.
    CRoadInfo& newest = road.back();
    const int32_t bet = StepBet(CurLine);
    const uint32_t stake = CurStake.Monery;
    if (!IsBet(bet)) {
        ENGINE_LOG(1, "本轮未下注");
        if (Listener) Listener->OnRoad(road);
        return 1;
    }
    if (!Listener && !live) return SettleQuietly(newest, bet, stake);
    newest.Bet = bet;
    newest.Amount = static_cast<int32_t>(stake);
    if (Listener) Listener->OnRoad(road);
    const bool layered = CurMonery.Layer != 0;
    const bool tieIgnored = CurRule.IgnoreHe != 0 && newest.Result == Tie;

    if (bet == newest.Result) {
        ENGINE_LOG(1, "本轮买:%s, 金额%d 中奖", CodeToText(bet), static_cast<int>(stake));
        const double gain = BankerCommission != 0 && bet == Banker ? stake * 0.95 : double(stake);
        StepProfit = static_cast<float>(double(StepProfit) + gain);
        TotalProfit = static_cast<float>(double(TotalProfit) + gain);
        ProfitHistory.push_back(TotalProfit);
        if (live && TotalProfit > 0 && double(TotalProfit) > double(WinTarget)) {
            ENGINE_LOG(1, "已达到赢预期金额");
            SendAlert(kAlertSubject, "已达到赢预期金额");
            Stop();
            return 0;
        }
        ++WinCount;
        ++CurStake.WinsInLayer;
        if (layered && CurStake.SuccessNum > CurStake.WinsInLayer) {
            ENGINE_LOG(1, "赢分层未结束，当前注码信息:%s", CurStake.ToText(true).c_str());
        } else if (tieIgnored) {
            ENGINE_LOG(1, "遇和不计，当前注码信息:%s", CurStake.ToText(layered).c_str());
        } else {
            if (layered)
                ENGINE_LOG(1, "赢分层结束，当前注码信息:%s", CurStake.ToText(true).c_str());
            JumpStake(CurStake.SuccessJump);
            ENGINE_LOG(1, "查找注码信息，获得新的注码信息:%s", CurStake.ToText(layered).c_str());
        }
        if (StepProfit > 0 && double(StepProfit) >= double(CurStep.Win)) {
            ENGINE_LOG(0, "赢利(%f) 启动策略跳转", double(StepProfit));
            JumpToStep(CurStep.WinJumpIdx);
        }
        if (CurRule.BackUp == 1) {
            CurLine.Reset();
            ENGINE_LOG(1, "启动中回揽模式,重新初始化路单规则");
        }
        return 1;
    }

    ENGINE_LOG(1, "本轮买:%s, 金额:%d 未中奖", CodeToText(bet), static_cast<int>(stake));
    const bool push = newest.Result == Tie;  // a tie pushes a banker or player bet
    if (!push) {
        TotalProfit = static_cast<float>(double(TotalProfit) - double(stake));
        StepProfit = static_cast<float>(double(StepProfit) - double(stake));
    }
    ProfitHistory.push_back(TotalProfit);
    if (live && TotalProfit < 0 && -double(TotalProfit) > double(LossTarget)) {
        ENGINE_LOG(1, "已达到输预期金额");
        SendAlert(kAlertSubject, "已达到输预期金额");
        Stop();
        return 0;
    }
    if (!push) {
        ++LossCount;
        ++CurStake.LossesInLayer;
    }
    if (layered && CurStake.FaildNum > CurStake.LossesInLayer) {
        ENGINE_LOG(1, "输分层未结束，当前注码信息:%s", CurStake.ToText(true).c_str());
    } else if (tieIgnored) {
        ENGINE_LOG(1, "遇和不计，当前注码信息:%s", CurStake.ToText(layered).c_str());
    } else {
        if (layered) ENGINE_LOG(1, "输分层结束，当前注码信息:%s", CurStake.ToText(true).c_str());
        JumpStake(CurStake.FaildJump);
        ENGINE_LOG(1, "查找注码信息，获得新的注码信息:%s", CurStake.ToText(layered).c_str());
    }
    if (StepProfit < 0 && -double(StepProfit) >= double(CurStep.Faild)) {
        ENGINE_LOG(0, "亏损(%f) 启动策略跳转", double(StepProfit));
        JumpToStep(CurStep.FaildJumpIdx);
    }
    if (!push && CurRule.BackUp == 2) {
        CurLine.Reset();
        ENGINE_LOG(1, "启动错回揽模式, 重新初始化路单规则");
    }
    return 1;
}

// ---------------------------------------------------------------- detection

namespace {
// One result or key as a 4-bit code: 0 to 14 as they are, anything else 15,
// which no packable key equals.
uint64_t Nibble(int32_t code) {
    return code >= 0 && code <= 14 ? uint64_t(code) : 15;
}

// The low 2 bits of each of the low 8 nibbles, side by side: 4-bit codes of
// 0 to 3 to 2-bit codes.
inline size_t CompressNibbles(uint64_t nibbles) {
    uint64_t x = nibbles & 0x33333333;
    x = (x | x >> 2) & 0x0F0F0F0F;
    x = (x | x >> 4) & 0x00FF00FF;
    x = (x | x >> 8) & 0x0000FFFF;
    return size_t(x);
}
}  // namespace

void CHarlowServer::RuleLoaded() {
    m_patterns.clear();
    m_patternsBegin = CurRule.Directorys.data();
    m_patternsEnd = std::to_address(CurRule.Directorys.end());
    m_packable = true;
    for (const CRuleDirectory& line : CurRule.Directorys) {
        int last = 0;  // index of the pattern's last key
        for (int i = kMaxCodes - 1; i >= 1; --i) {
            if (line.eKeys[i] != 0) {
                last = i;
                break;
            }
        }
        LinePattern p;
        // Key k (compared with the newest result) in the low 4 bits, key k-1 next, ...
        for (int j = 0; j <= last; ++j) {
            const int32_t key = line.eKeys[last - j];
            if (key < 0 || key > 14) m_packable = false;
            p.keys |= Nibble(key) << (4 * j);
        }
        p.mask = (uint64_t(1) << (4 * (last + 1))) - 1;
        m_patterns.push_back(p);
    }
    BuildFirstMatch();
}

void CHarlowServer::BuildFirstMatch() {
    m_tableDigits = 0;
    if (!m_packable || m_patterns.empty() || m_patterns.size() > 254) return;
    int digits = 0;
    for (const LinePattern& p : m_patterns) {
        if ((p.keys & ~uint64_t(0x3333333333333333)) != 0) return;  // a key above 3
        digits = std::max(digits, p.Last() + 1);
    }
    if (digits > kMaxTableDigits) return;
    const size_t entries = size_t(1) << (2 * digits);
    m_tableLow = 0x3333333333333333 & ((uint64_t(1) << (4 * digits)) - 1);
    m_tableHigh = 0xCCCCCCCCCCCCCCCC & ((uint64_t(1) << (4 * digits)) - 1);
    for (const BuiltTable& built : m_builtTables) {
        if (built.digits == digits && built.patterns == m_patterns) {
            std::copy_n(built.table.begin(), entries, m_firstMatch.begin());
            m_tableDigits = digits;
            return;
        }
    }
    std::fill_n(m_firstMatch.begin(), entries, uint8_t(0));
    // From the last line up, so an earlier line overwrites a later one: each
    // entry ends up naming the first line that matches. A line fixes its own
    // digits; the digits beyond its pattern take every value.
    for (size_t i = m_patterns.size(); i-- > 0;) {
        const LinePattern& p = m_patterns[i];
        const int own = p.Last() + 1;
        const size_t fixed = CompressNibbles(p.keys);
        for (size_t free = 0; free < (size_t(1) << (2 * (digits - own))); ++free)
            m_firstMatch[fixed | free << (2 * own)] = uint8_t(i + 1);
    }
    m_tableDigits = digits;
    BuiltTable& slot = m_builtTables[m_nextBuiltTable];
    m_nextBuiltTable ^= 1;
    slot.patterns = m_patterns;
    std::copy_n(m_firstMatch.begin(), entries, slot.table.begin());
    slot.digits = digits;
}

void CHarlowServer::TrackAppend(int32_t result) {
    m_trackedEnd = std::to_address(SessionRoad.end());
    m_packedAll = (m_packedAll << 4) | Nibble(result);
    if (result == Tie) return;
    m_packedNonTie = (m_packedNonTie << 4) | Nibble(result);
    if (m_nonTieCount < 16) ++m_nonTieCount;
}

void CHarlowServer::TrackRebuild() {
    // Walks back over the last 16 results and any ties before the last 16 others.
    m_packedAll = 0;
    m_packedNonTie = 0;
    m_nonTieCount = 0;
    const size_t size = SessionRoad.size();
    for (size_t i = size > 16 ? size - 16 : 0; i < size; ++i)
        m_packedAll = (m_packedAll << 4) | Nibble(SessionRoad[i].Result);
    int shift = 0;
    for (size_t i = size; i > 0 && m_nonTieCount < 16;) {
        const int32_t result = SessionRoad[--i].Result;
        if (result == Tie) continue;
        m_packedNonTie |= Nibble(result) << shift;
        shift += 4;
        ++m_nonTieCount;
    }
    m_trackedEnd = std::to_address(SessionRoad.end());
}

inline CHarlowServer::LineMatch CHarlowServer::MatchLine(const CRuleDirectory& line,
                                                         const LinePattern& pattern) const {
    int k = pattern.Last();
    const size_t size = SessionRoad.size();
    if (size < size_t(k) + 1) return LineMatch::Skipped;
    const bool skipTies = CurRule.IgnoreHe != 0;
    if (m_packable) {
        // The newest results, packed 4 bits each, against the packed keys.
        // With ties skipped only the results the walk reaches are compared:
        // a walk that runs out of road first (the length test counted the
        // ties) counts as a match on the keys it did compare.
        const int compared = skipTies ? std::min(k + 1, m_nonTieCount) : k + 1;
        const uint64_t mask = (uint64_t(1) << (4 * compared)) - 1;  // compared <= 10
        const uint64_t recent = skipTies ? m_packedNonTie : m_packedAll;
        return ((recent ^ pattern.keys) & mask) == 0 ? LineMatch::Match : LineMatch::NoMatch;
    }
    return WalkLine(line, k);
}

// Keys outside 0 to 14: the plain walk, newest result against the last key.
CHarlowServer::LineMatch CHarlowServer::WalkLine(const CRuleDirectory& line, int k) const {
    const bool skipTies = CurRule.IgnoreHe != 0;
    const CRoadInfo* const begin = SessionRoad.data();
    const CRoadInfo* entry = begin + SessionRoad.size();
    while (k >= 0 && entry != begin) {
        const int32_t result = (--entry)->Result;
        if (skipTies && result == Tie) continue;
        if (result != line.eKeys[k]) return LineMatch::NoMatch;
        --k;
    }
    return LineMatch::Match;
}

const MsgPoint* CHarlowServer::FindActionPoint(int event) const {
    for (const MsgPoint& p : ActionPoints)
        if (p.Event == event) return &p;
    return nullptr;
}

void CHarlowServer::Sleep(int ms) {
    // The waits only give the game window time between clicks.
    if (!Listener) return;
    if (m_sleep)
        m_sleep(ms);
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

int CHarlowServer::ClickConfirm() {
    // The confirm button is pressed twice, 10 ms apart.
    const MsgPoint* confirm = FindActionPoint(kEventConfirm);
    if (confirm == nullptr) return 0;
    if (Listener) Listener->Click(*confirm);
    Sleep(10);
    if (Listener) Listener->Click(*confirm);
    return 1;
}

int CHarlowServer::ClickBet(int32_t bet) {
    const int event = kEventBanker - Banker + bet;  // 庄, 闲, 和 are events 6, 7, 8
    const MsgPoint* area = FindActionPoint(event);
    if (area == nullptr) return 0;
    if (Listener) Listener->PlaceChips(*area, CurStake.Monery, Chips);
    Sleep(10);
    return ClickConfirm();
}

int CHarlowServer::PlaceAntiKick() {
    ++AntiKickCount;
    IdleRounds = 0;
    ENGINE_LOG(1, "启动防踢功能");
    Turnover += AntiKickStake;
    Turnover += AntiKickStake;
    const MsgPoint* banker = FindActionPoint(kEventBanker);
    if (banker == nullptr) return 0;
    if (Listener) Listener->PlaceChips(*banker, AntiKickStake, Chips);
    Sleep(10);
    const MsgPoint* player = FindActionPoint(kEventPlayer);
    if (player == nullptr) return 0;
    if (Listener) Listener->PlaceChips(*player, AntiKickStake, Chips);
    Sleep(10);
    return ClickConfirm();
}

void CHarlowServer::SearchLogged() {
    CurLine.Reset();
    if (Listener) {
        std::string text;
        const size_t n = SessionRoad.size();
        for (size_t i = n > 10 ? n - 10 : 0; i < n; ++i) text += CodeToText(SessionRoad[i].Result);
        ENGINE_LOG(1, "当前路单(%s), 检测本轮路单规则", text.c_str());
    }
    for (size_t i = 0; i < m_patterns.size(); ++i) {
        const CRuleDirectory& line = CurRule.Directorys[i];
        const LineMatch match = MatchLine(line, m_patterns[i]);
        if (match == LineMatch::Skipped) continue;
        if (match == LineMatch::NoMatch) {
            ENGINE_LOG(1, "未找到路单规则(%s)", line.ToText().c_str());
            continue;
        }
        CurLine = line;
        CurLine.Pos = 0;
        ENGINE_LOG(1, "找到路单规则(%s)，本轮路单:%s - 索引位置:%d", line.ToText().c_str(),
                   CodeToText(CurLine.eBuys[0]), CurLine.Pos);
        return;
    }
}

void CHarlowServer::LogRecoveryPending() {
    const char* format = CurRule.BackUp == 1 ? "中回揽模式未完成(%s)，本轮路单:%s - 索引位置:%d"
                                             : "错回揽模式未完成(%s)，本轮路单:%s - 索引位置:%d";
    ENGINE_LOG(1, format, CurLine.ToText().c_str(), CodeToText(StepBet(CurLine)), CurLine.Pos);
}

int CHarlowServer::DetectRule() {
    if (SessionRoad.empty()) {
        ENGINE_LOG(1, "路单为空，不处理");
        return 0;
    }
    ENGINE_LOG(0, "新的一轮开始");
    const CRoadInfo& last = SessionRoad.back();
    if (!(CurRule.IgnoreHe != 0 && last.Result == Tie)) ++CurLine.Pos;

    if (CurLine.Pos < 0 || CurLine.Pos >= kMaxCodes || CurLine.eBuys[CurLine.Pos] == 0) {
        // The line's bet sequence is over (or none is followed): search.
        if (CurRule.Directorys.data() != m_patternsBegin ||
            std::to_address(CurRule.Directorys.end()) != m_patternsEnd)
            RuleLoaded();  // the caller replaced the rule
        if (std::to_address(SessionRoad.end()) != m_trackedEnd) TrackRebuild();  // or the road
        const size_t lines = m_patterns.size();
        if (!Listener && m_packable && lines <= 64) {
            // Unlogged search: test every line without branching on the
            // outcome and take the first that matched, so a random road
            // costs one unpredictable branch per search, not one per line.
            const bool skipTies = CurRule.IgnoreHe != 0;
            const uint64_t recent = skipTies ? m_packedNonTie : m_packedAll;
            const uint64_t reach = !skipTies || m_nonTieCount >= 16
                                       ? ~uint64_t(0)
                                       : (uint64_t(1) << (4 * m_nonTieCount)) - 1;
            const size_t size = SessionRoad.size();
            const LinePattern* patterns = m_patterns.data();
            // Bit i of `found`: line i matched. Built from the last line
            // down, so each step shifts by one.
            size_t first;  // the first matching line's index + 1, 0 when none matched
            const int digits = m_tableDigits;
            if (digits != 0 && size >= size_t(digits) && (!skipTies || m_nonTieCount >= digits) &&
                (recent & m_tableHigh) == 0) {
                // Every pattern fits the road, the walk reaches every key, and
                // the results the keys meet are all 0 to 3: one lookup.
                first = m_firstMatch[CompressNibbles(recent & m_tableLow)];
            } else {
                uint64_t found = 0;
                if (size >= size_t(kMaxCodes)) {  // every pattern fits the road
                    for (size_t i = lines; i-- > 0;)
                        found =
                            found << 1 |
                            uint64_t(((recent ^ patterns[i].keys) & patterns[i].mask & reach) == 0);
                } else {
                    for (size_t i = lines; i-- > 0;) {
                        const LinePattern& p = patterns[i];
                        const bool match =
                            size > size_t(p.Last()) && ((recent ^ p.keys) & p.mask & reach) == 0;
                        found = found << 1 | uint64_t(match);
                    }
                }
                first = found != 0 ? size_t(std::countr_zero(found)) + 1 : 0;
            }
            if (first != 0) {
                CurLine = CurRule.Directorys[first - 1];
                CurLine.Pos = 0;
            } else {
                CurLine.Reset();
            }
        } else {
            SearchLogged();
        }
    } else if (Listener && (CurRule.BackUp == 1 || CurRule.BackUp == 2)) {
        LogRecoveryPending();
    }

    const int32_t bet = StepBet(CurLine);
    if (!IsBet(bet)) {  // no bet (0), a pause step (4), or a code no bet has
        ++IdleRounds;
        if (IdleRounds <= AntiKickRounds) {
            ENGINE_LOG(1, "未找到路单规则");
            return 1;
        }
        return PlaceAntiKick();
    }
    IdleRounds = 0;
    Turnover += CurStake.Monery;
    if (ActionPoints.empty()) return 0;  // no platform: nothing to click
    return ClickBet(bet);
}

// --------------------------------------------------------------- live mode

void CHarlowServer::SendAlert(const std::string& subject, const std::string& body) {
    if (m_alertSender && !m_alertSender(AlertRecipient, subject, body))
        ENGINE_LOG(1, "发送邮件失败");
}

bool CHarlowServer::Start() {
    if (m_timer == nullptr) return false;
    if (Running) {
        m_timer->Stop();
        Running = 0;
    }
    const unsigned period = CapturePeriod > 2 ? CapturePeriod : 2000;
    if (!m_timer->Start(period, [this] { OnTimer(); })) return false;
    Running = 1;
    return true;
}

bool CHarlowServer::Stop() {
    if (!Running) return true;
    if (m_timer) m_timer->Stop();
    Running = 0;
    return true;
}

void CHarlowServer::OnTimer() {
    (void)CaptureOnce();
    if (Listener) Listener->OnTick();
}

bool CHarlowServer::GetPointsByEvent(int event, std::vector<MsgPoint>& out) const {
    for (const MsgPoint& p : ActionPoints)
        if (p.Event == event) out.push_back(p);
    return true;
}

RgbColor CHarlowServer::SampleColor(const IGameWindow& window, int x, int y,
                                    const RgbColor* back) const {
    constexpr int kRadius = 5;
    constexpr int kSide = 2 * (kRadius - 1) + 1;
    uint32_t pixels[kSide * kSide];
    window.GetRegion(x - (kRadius - 1), y - (kRadius - 1), kSide, kSide, pixels);
    int sumR = 0, sumG = 0, sumB = 0, count = 0;
    for (uint32_t value : pixels) {
        const RgbColor c{int(value & 0xFF), int((value >> 8) & 0xFF), int((value >> 16) & 0xFF)};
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
    return {ToBinary(result.R), ToBinary(result.G), ToBinary(result.B)};
}

Road CHarlowServer::ReadRoad(const IGameWindow& window) const {
    Road road;
    for (const MsgPoint& r : ReadPoints) {
        const RgbColor c = SampleColor(window, r.X, r.Y, &r.Back);
        const EWORD word = m_points.ColorToWord(PlatformName, c);
        if (word == 0) break;
        road.push_back(CRoadInfo{word, 0, 0});
    }
    return road;
}

bool CHarlowServer::BettingOpen(const IGameWindow& window) {
    for (const int event : {kEventColourEqual, kEventColourNotEqual}) {
        for (const MsgPoint& p : ActionPoints) {
            if (p.Event != event) continue;
            ENGINE_LOG(2, "事件:%s", EventText(p.Event));
            ENGINE_LOG(2, "转换前信息 X:%d, Y:%d, R:%d, G:%d, B:%d", p.X, p.Y, p.Color.R, p.Color.G,
                       p.Color.B);
            const RgbColor c = SampleColor(window, p.X, p.Y, &p.Back);
            ENGINE_LOG(2, "转换后信息 X:%d, Y:%d, R:%d, G:%d, B:%d", p.X, p.Y, c.R, c.G, c.B);
            const int d = Distance(p.Color, c);
            if (event == kEventColourEqual ? d > 30 : d < 30) return false;
        }
    }
    return true;
}

int CHarlowServer::CaptureOnce() {
    std::vector<IGameWindow*> windows;
    if (Listener) Listener->FindWindows(windows, kGameWindowClass);
    if (windows.empty() || windows.front() == nullptr) return 0;
    const IGameWindow& window = *windows.front();
    const bool open = BettingOpen(window);
    const int64_t now = NowSeconds();
    // Unsigned, so a clock set back before LastTime also moves it.
    const bool refresh = static_cast<uint64_t>(now - LastTime) >= 600;
    Road& lastReading = LastReading();

    if (!open) {
        InBetting = 0;
        if (refresh) LastTime = now;
        Road road = ReadRoad(window);
        if (road.empty()) {
            ENGINE_LOG(1, "处在非下注时间区,检测路单为空，则读取路单错误");
            return 0;
        }
        if (road.size() != lastReading.size()) {
            ENGINE_LOG(1, "两次获取路单不一致，处理开奖结果");
            (void)SettleRound(road, true);
        }
        lastReading = std::move(road);
        return 0;
    }
    if (InBetting == 1) {
        if (refresh) LastTime = now;
        return 0;
    }
    InBetting = 1;
    LastTime = now;
    Road road = ReadRoad(window);
    bool go = true;
    if (road.size() != lastReading.size()) {
        ENGINE_LOG(1, "两次获取路单不一致，处理开奖结果");
        go = SettleRound(road, true) != 0;
    }
    if (go) (void)DetectRule();
    lastReading = std::move(road);
    return 1;
}

// ------------------------------------------------------------- process-wide

CHarlowServer& GetHarlowServer() {
    static CHarlowServer& engine = []() -> CHarlowServer& {
        static CHarlowServer e(GetRuleManager(), GetMoneryManager(), GetStrategyManager(),
                               GetMsgMgr());
        // Mailed from the queue's own thread: a live tick never waits on the server.
        e.SetAlertSender(GetAlertMailQueue().Sender([] { e.Log(1, "发送邮件失败"); }));
        return e;
    }();
    return engine;
}

}  // namespace vardane
