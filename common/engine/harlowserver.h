#pragma once
// The betting engine: one betting session on a road.
//
// A session starts with SelectStrategy; then, for every new result, the caller
// calls SettleRound (append the result, settle the previous bet, move the
// stake and the strategy step; it hands back what the round did) followed by
// DetectRule (pick the road-rule line and place the next bet). The back-test
// drives it with no observer and live limits off, both calls in one
// (PlayQuietRound, or PlayQuietRounds for a run of results); the live capture cycle
// (Start/Stop/CaptureOnce) drives it from a timer, reading the table's road
// from a game window of the attached desktop and clicking bets on it. What
// happens reaches the attached observer as typed events (engineobserver.h).
//
// Ownership: the engine reads its rules from a rule book (config/rulebook.h),
// an immutable snapshot it shares, and holds copies of the strategy and rules
// in force. The platform's points are copied in when a live session starts
// (SelectPlatform). The observer, the desktop and the timer are not owned and
// must outlive the engine (or their attachment).
//
// Threading: not thread-safe; one thread (the GUI thread) drives an engine.
// Engines on several threads may share one rule book.
//
// Live mode, in this order: SetObserver, SetDesktop, SetCaptureTimer,
// SetAlertSender, SelectPlatform, SelectStrategy (both with the session's
// settings), Start; each tick runs CaptureOnce and OnTick; a live limit passed
// calls Stop.
//
// Rooms: the road-rule matcher is CRuleMatcher (rulematcher.h); the capture
// cycle is in capture.cpp; selection, settlement and detection are here.
//
// Cost: with no observer attached, SettleRound and DetectRule format no text
// and allocate nothing beyond the amortised growth of SessionRoad and
// ProfitHistory (off with EngineSettings::KeepProfitHistory; SessionRoad stays
// bounded with TrimSessionRoad); each round costs O(lines of the road rule),
// independent of the road's length. Strategy jumps and RestartSession use
// the rules SelectStrategy loaded while the rule book stays the same.
// PlayQuietRounds holds a run's state in registers and writes it back once
// (the held round, beside the observed one in SettleBet and Detect; they
// share the settlement's rules, and the tests hold the two together).

#include <array>
#include <bit>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "config/msgmgr.h"
#include "config/rulebook.h"
#include "engine/capturetimer.h"
#include "engine/engineclock.h"
#include "engine/roundoutcome.h"
#include "engine/rulematcher.h"
#include "engine/desktophost.h"
#include "engine/engineobserver.h"
#include "engine/gamewindow.h"
#include "util/message.h"

namespace vardane {

// Sends one alert mail: recipient, subject, body, all UTF-8. True when the
// mail was sent; on false the engine logs "发送邮件失败".
// The log line (also the alert mail's body) of a live limit passed.
const char* LimitText(LiveLimit limit);

using AlertSender = std::function<bool(const std::string& recipient, const std::string& subject,
                                       const std::string& body)>;

// What a session runs with: given to SelectStrategy (and SelectPlatform), and
// fixed for the session.
struct EngineSettings {
    std::string PlatformName;
    std::string StrategyName;
    std::array<int, 5> ChipValues{};
    uint32_t AntiKickRounds = 0;
    uint32_t AntiKickStake = 0;
    uint32_t LossTarget = 0;
    uint32_t WinTarget = 0;
    uint32_t CapturePeriod = 0;  // milliseconds
    uint32_t TurnoverTarget = 0;
    std::string AlertRecipient;
    int ShoeMode = 0;          // new shoe clears: 1 road and stake, 2 everything
    int BankerCommission = 0;  // a won banker bet pays 0.95
    // Append TotalProfit to ProfitHistory after every settled bet. Off for
    // runs that only want figures (SettledCount still counts the bets).
    bool KeepProfitHistory = true;
    bool operator==(const EngineSettings&) const = default;
};

class CHarlowServer {
public:
    // An engine over `book` (null: an empty book, which every strategy
    // selection refuses).
    explicit CHarlowServer(RuleBookPtr book = nullptr);
    ~CHarlowServer();
    CHarlowServer(const CHarlowServer&) = delete;
    CHarlowServer& operator=(const CHarlowServer&) = delete;

    // ---- Session state: read through these, written by the engine only ----
    IEngineObserver* Observer() const { return m_state.Observer; }
    int Running() const { return m_state.Running; }      // live capture running
    int InBetting() const { return m_state.InBetting; }  // live table in its betting period
    // Road cells (kind 1) and detection points and buttons (kind 0).
    const std::vector<MsgPoint>& ReadPoints() const { return m_state.ReadPoints; }
    const std::vector<MsgPoint>& ActionPoints() const { return m_state.ActionPoints; }
    const CStrategyDirectory& CurStep() const { return m_state.CurStep; }
    // The line being followed, with Pos; all zero when none.
    const CRuleDirectory& CurLine() const { return m_state.CurLine; }
    const CMoneryDirectory& CurStake() const { return m_state.CurStake; }
    const CRule& CurRule() const { return m_state.CurRule; }
    const CMonery& CurMonery() const { return m_state.CurMonery; }
    const CStrategy& CurStrategy() const { return m_state.CurStrategy; }
    uint32_t Turnover() const { return m_state.Turnover; }
    float StepProfit() const { return m_state.StepProfit; }
    float TotalProfit() const { return m_state.TotalProfit; }
    // TotalProfit summed in double precision and never rounded to float: the
    // figure a report shows once the float has lost the cents (past 2^23).
    double ExactProfit() const { return m_state.ExactProfit; }
    uint32_t IdleRounds() const { return m_state.IdleRounds; }
    int WinCount() const { return m_state.WinCount; }
    int LossCount() const { return m_state.LossCount; }
    int AntiKickCount() const { return m_state.AntiKickCount; }
    // Outlives sessions; only a new shoe (or ForgetRoads) empties it.
    const Road& SessionRoad() const { return m_state.SessionRoad; }
    int64_t LastTime() const { return m_state.LastTime; }
    // TotalProfit after every settled bet (with Settings().KeepProfitHistory).
    const std::vector<float>& ProfitHistory() const { return m_state.ProfitHistory; }
    // Bets settled in the session: ProfitHistory's length, kept or not.
    uint32_t SettledCount() const { return m_state.SettledCount; }
    const ChipSlots& Chips() const { return m_state.Chips; }
    // The road read at the previous capture reading; only its number of
    // entries is compared.
    const Road& LastReading() const { return m_state.LastReading; }
    // What the session runs with, as given to SelectStrategy (or SelectPlatform).
    const EngineSettings& Settings() const { return m_state.Settings; }

    // Empties SessionRoad and LastReading: the next round starts a road of
    // its own, and the next reading settles. Between sessions.
    void ForgetRoads();
    // Hands the profit history over (the engine's is left empty).
    std::vector<float> TakeProfitHistory();

    // ---- Operations ----
    // The rule book of the next selections (null: an empty one). The session
    // in play keeps the rules it loaded; a strategy jump that finds the
    // book replaced looks its rules up in the new one.
    void SetRuleBook(RuleBookPtr book);
    const CRuleBook& RuleBook() const { return *m_book; }
    // Where the session's events and log lines go; none by default.
    void SetObserver(IEngineObserver* observer) { m_state.Observer = observer; }
    // The desktop the capture reads and the bets are clicked on, not owned;
    // none by default (the capture then does nothing and nothing is clicked).
    void SetDesktop(IDesktop* desktop) { m_host.Attach(desktop); }
    // Hands the line to the observer; dropped when none is attached.
    void Log(int level, const std::string& text);

    // Takes `settings`, copies its platform's read, action and reference
    // points from `points` (the capture uses these copies until the next
    // selection) and fills Chips. False (after a message for missing points)
    // when the platform cannot be used.
    [[nodiscard]] bool SelectPlatform(const EngineSettings& settings, const CMsgMgr& points);
    // Starts a session with `settings` (its StrategyName): they stay as they
    // are until the next selection. False, after a message, when the
    // strategy or one of its rules cannot be used; the session is then left
    // half reset and must not be driven.
    [[nodiscard]] bool SelectStrategy(const EngineSettings& settings);
    // Starts a new session with the settings of the last SelectStrategy,
    // exactly as SelectStrategy would, from the copies of its rules that the
    // engine kept: nothing is looked up and nothing is logged. Falls back to
    // SelectStrategy (lookups, log lines, messages) when an observer is
    // attached, the last selection failed or the rule book was replaced since.
    [[nodiscard]] bool RestartSession();
    // Appends road's newest entry (an empty road is a new shoe) and settles the
    // bet in force. Writes Bet and Amount of road's newest entry when a bet is
    // settled on it. What the round did; Continues is false when a live limit
    // ended the session or road is empty.
    RoundOutcome SettleRound(Road& road, bool live);
    // Decides and places the bet for the coming round. 0 when the road is
    // empty or a screen point needed for clicking is missing.
    int DetectRule();
    // Whether PlayQuietRound plays the next round in one pass: nothing
    // observes and the session road is begun.
    bool CanPlayQuietly() const { return !m_state.Observer && !m_state.SessionRoad.empty(); }
    // A back-test round in one call: `result` (1 banker, 2 player, 3 tie)
    // joins the session road, the bet in force is settled and the next bet
    // placed, exactly as SettleRound (live limits off) on a road ending in
    // `result` followed by DetectRule. One pass while CanPlayQuietly();
    // otherwise those two calls on a road of that one result (an empty road
    // for a 0: a new shoe).
    RoundOutcome PlayQuietRound(int32_t result);
    // PlayQuietRound for each of `results` in turn, while CanPlayQuietly();
    // what round i did goes to rounds[i] (room for results.size()). The
    // number of rounds played: fewer than results.size() only at a 0 (a new
    // shoe, for SettleRound) or when CanPlayQuietly() is false.
    size_t PlayQuietRounds(std::span<const uint8_t> results, QuietRound* rounds);
    // The same rounds, metered into `meter`: its figures end as RoundMeter::Add
    // of each round's outcome and counters would leave them.
    size_t PlayQuietRounds(std::span<const uint8_t> results, RoundMeter& meter);
    // Drops the oldest entries of SessionRoad, keeping the newest `keep`
    // (at least 16) and, before them, the newest 16 results other than ties,
    // which is all a later search of the road can reach: every later round
    // settles and detects as on the whole road. Between rounds, for replays
    // whose roads have no end.
    void TrimSessionRoad(size_t keep);

    // ---- Live mode ----
    // The timer that drives the capture; not owned. None: Start fails.
    void SetCaptureTimer(ICaptureTimer* timer) { m_timer = timer; }
    // Mail sender for the alerts; empty sends nothing.
    void SetAlertSender(AlertSender sender) { m_alertSender = std::move(sender); }
    // The clock of LastTime and of the waits between clicks (10 ms); not
    // owned. The engine's own wall clock until one is set.
    void SetClock(IEngineClock& clock) { m_clock = &clock; }
    // Where the selections' refusals ("策略(…)配置出错") are shown; default: stderr.
    void SetMessages(MessageSink messages) { m_messages = std::move(messages); }
    const MessageSink& Messages() const { return m_messages; }

    // Starts the capture timer: every Settings().CapturePeriod ms when above 2, else
    // every 2000 ms. On a running server the timer restarts with the period.
    [[nodiscard]] bool Start();
    // Stops the capture; always true.
    bool Stop();
    // One alert mail to Settings().AlertRecipient (UTF-8 texts); a failure is logged.
    void SendAlert(const std::string& subject, const std::string& body);

    // One timer tick: CaptureOnce, then the observer's OnTick.
    void OnTimer();
    // One capture cycle; 1 when it opened a betting period and let the engine
    // detect, else 0.
    int CaptureOnce();
    // Appends copies of the action points of `event`, in list order.
    bool GetPointsByEvent(int event, std::vector<MsgPoint>& out) const;
    // The colour around (x, y): 9 x 9 pixels, those within distance 254 of
    // `back` skipped, each component brought to 0 or 255, averaged, and
    // brought to 0 or 255 again. Falls back to `back` when every pixel was
    // skipped.
    RgbColor SampleColor(const IGameWindow& window, int x, int y, const RgbColor* back) const;
    // The table's road as drawn: read points in order up to the first cell
    // whose colour stands for no result.
    Road ReadRoad(const IGameWindow& window) const;
    // Whether the window shows the betting period open: every detection
    // point of event 0 within distance 30 of its colour and every one of
    // event 10 at 30 or more (traced at level 2). Open when there are none.
    bool BettingOpen(const IGameWindow& window);

private:
    friend struct EngineTestAccess;  // the tests' way to set up a situation

    // The session state, in the order the engine's fields have always had.
    struct State {
        IEngineObserver* Observer = nullptr;
        int Running = 0;
        int InBetting = 0;
        std::vector<MsgPoint> ReadPoints;
        std::vector<MsgPoint> ActionPoints;
        CStrategyDirectory CurStep;
        CRuleDirectory CurLine;
        CMoneryDirectory CurStake;
        CRule CurRule;
        CMonery CurMonery;
        CStrategy CurStrategy;
        uint32_t Turnover = 0;
        float StepProfit = 0;
        float TotalProfit = 0;
        double ExactProfit = 0;
        uint32_t IdleRounds = 0;
        int WinCount = 0;
        int LossCount = 0;
        int AntiKickCount = 0;
        Road SessionRoad;
        int64_t LastTime = 0;
        std::vector<float> ProfitHistory;
        uint32_t SettledCount = 0;
        ChipSlots Chips{};
        Road LastReading;
        EngineSettings Settings;
    };

    const MsgPoint* FindActionPoint(int event) const;
    int ClickBet(int32_t bet);
    int ClickConfirm();
    void PlaceChips(const MsgPoint& area, uint32_t amount);
    int PlaceAntiKick();
    void Sleep(int ms);
    void JumpStake(uint32_t idx);
    [[gnu::noinline]] void JumpStakeSlowly(uint32_t idx);
    void Settle(Road& road, bool live, RoundOutcome& out);
    void SettleBet(CRoadInfo& newest, bool live, RoundOutcome& out);
    int Detect();
    void PlayQuietly(int32_t result, RoundOutcome& out);
    template <typename Sink>
    size_t PlayRounds(std::span<const uint8_t> results, Sink&& sink);
    template <typename Sink>
    size_t PlayHeld(std::span<const uint8_t> results, Sink& sink);
    [[gnu::noinline]] void StopAtLimit(LiveLimit limit, RoundOutcome& out);
    [[gnu::noinline]] void NewShoe();
    [[gnu::noinline]] void LogBet(int32_t bet, uint32_t stake, bool won);
    [[gnu::noinline]] void LogStake(bool won, bool layered, bool layerOpen);
    [[gnu::noinline]] void LogStakeJump(bool won, bool layered, bool before);
    void AppendResult(const CRoadInfo& added);
    [[gnu::noinline]] void SearchLogged();
    [[gnu::noinline]] void LogRecoveryPending();
    // Indexes CurMonery's lines by Idx; called whenever the engine loads CurMonery.
    void StakeLoaded();
    // False when no step has that Idx (nothing changes).
    bool JumpToStep(uint32_t target);
    void ResetCounters();
    // SelectStrategy with the settings in force.
    bool Select();
    bool LoadedCurrent() const;
    void RestartStake();
    void LogFormatted(int level, const char* format, ...) __attribute__((format(printf, 3, 4)));

    State m_state;
    CDesktopHost m_host;
    RuleBookPtr m_book;                   // never null
    std::vector<MsgPoint> m_references;  // the platform's colours of results, for ReadRoad
    ICaptureTimer* m_timer = nullptr;
    AlertSender m_alertSender;
    MessageSink m_messages;
    CSystemClock m_systemClock;
    IEngineClock* m_clock = &m_systemClock;
    std::array<int16_t, 64> m_stakeByIdx{};  // first line of CurMonery per Idx below 64, or -1
    size_t m_stakeLines = 0;                 // lines indexed; another count means re-index
    CRuleMatcher m_matcher;                  // CurRule's lines against SessionRoad
    // The road and stake rule of every step of CurStrategy, as the last
    // successful SelectStrategy found them, for strategy jumps and
    // RestartSession while the rule book stays the one they came from.
    struct LoadedStep {
        CRule Rule;
        CMonery Monery;
    };
    std::vector<LoadedStep> m_loaded;
    bool m_loadedValid = false;
};

}  // namespace vardane
