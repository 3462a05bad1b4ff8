#pragma once
// Sessions on exact shoes, and Monte Carlo runs over many sessions.
//
// A session is `ShoesPerSession` shoes played by one strategy on the betting
// engine, from a fresh session (RestartSession: what SelectStrategy starts,
// without looking the rules up again), with the engine's own stake rules and
// strategy jumps. Session j plays shoes j*K .. j*K+K-1 of the run's seed
// (K shoes per session), so it depends on nothing but its number. The coups
// reach the engine as they reach it in a back-test: each result appended to a
// road of at most kReplayWindow results, SettleRound (live limits off) then
// DetectRule, which on a road begun the engine plays a batch of results at a
// time (PlayQuietRounds); a new shoe is announced as a live table does, with
// an empty road. No listener is attached, so no text is formatted per round;
// the profit history is off and the session road bounded, so nothing grows
// with the session and nothing is allocated per shoe or coup.
//
// A session ends early at ruin, at the stop win (profit >= StopWin) or the
// stop loss (profit <= -StopLoss), checked after every coup. With a
// bankroll, a session never stakes more than is left (Bankroll + profit):
// it is ruined when nothing is left, or before a bet whose stake exceeds
// what is left; such a session ends at -Bankroll at the lowest. The bet
// placed for the coup after an early end is neither played nor turned over.
// Without a bankroll no session is ruined.
//
// Use:
//
//     RunSettings run;                       // strategy, seed, sessions, threads ...
//     if (auto why = CheckRunSettings(run); !why.empty()) fail(why);
//     RunResult result;
//     if (!RunSessions(book, run, result, error)) fail(error);   // book: config/rulebook.h
//     const RunSummary summary = Summarize(result.Sessions);
//
// Figures are a function of the sessions' numbers and the settings only:
// the same seed gives the same figures for any thread count, and the figures
// of a run equal those computed from its parts' sessions put together.
//
// Threading: RunSessions runs `Threads` workers, each with its own engine and
// dealer over the one rule book, which never changes; nothing else is shared.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/harlowserver.h"
#include "engine/replay.h"
#include "sim/dealer.h"
#include "sim/profitfan.h"

namespace vardane::sim {

struct SessionSettings {
    ShoeSettings Shoe;
    uint64_t Seed = 0;
    uint32_t ShoesPerSession = 1;
    double Bankroll = 0;    // 0: no bankroll, no ruin
    double StopWin = 0;     // 0: none
    double StopLoss = 0;    // 0: none
    ReplaySettings Engine;  // anti-kick, new-shoe mode, commission: the back-test's
};

enum class SessionEnd : uint8_t { AllShoes = 0, Ruin = 1, StopWin = 2, StopLoss = 3, Refused = 4 };

struct SessionFigures {
    double Profit = 0;           // final profit
    double LargestDrawdown = 0;  // largest fall of the profit from an earlier peak (from 0)
    uint64_t Turnover = 0;
    uint64_t Coups = 0;        // coups played (up to the end of the session)
    uint64_t Results[4] = {};  // coups by result code: [1] banker, [2] player, [3] tie
    uint32_t Bets = 0;         // bets settled
    uint32_t Wins = 0;
    uint32_t Losses = 0;
    uint32_t Pushes = 0;
    uint32_t AntiKicks = 0;
    uint32_t LongestLosingRun = 0;  // lost bets in a row; pushes neither count nor break
    uint64_t RuinCoup = 0;  // coup of the session (from 1) after which it ended early; 0 if not
    SessionEnd End = SessionEnd::AllShoes;
    bool Ruined() const { return End == SessionEnd::Ruin; }
};

// Plays sessions on one engine; reuses its buffers between sessions.
class CSessionPlayer {
public:
    CSessionPlayer(CHarlowServer& engine, std::string strategy, const SessionSettings& settings);

    // Plays session `number`. False (End = Refused) when the engine refuses
    // the strategy. `path`, when given, receives the profit after every coup.
    bool Play(uint64_t number, SessionFigures& out, std::vector<float>* path = nullptr);

private:
    CHarlowServer& m_engine;
    std::string m_strategy;
    SessionSettings m_settings;
    CDealer m_dealer;
    ResultsWindow m_window;
    EngineSettings m_session;  // what the engine runs the sessions with
};

// Plays one session as CSessionPlayer::Play does, from the results of its
// shoes already dealt (`shoes`: ShoesPerSession of them, in order), so that
// a shoe dealt once can be played by several engines. `window` is the
// caller's scratch. False (End = Refused) when the engine refuses the
// strategy or the shoes are not ShoesPerSession.
bool PlaySession(CHarlowServer& engine, const std::string& strategy,
                 const SessionSettings& settings, std::span<const std::vector<uint8_t>> shoes,
                 ResultsWindow& window, SessionFigures& out, std::vector<float>* path = nullptr);

struct RunSettings {
    std::string Strategy;
    SessionSettings Session;
    uint64_t FirstSession = 0;
    uint64_t Sessions = 1;
    unsigned Threads = 1;
    // When set, also collects every session's profit path (row: the
    // session's place in the run) for a fan chart. Not owned.
    CFanCollector* Fan = nullptr;
};

// Empty when the run can start, else why not.
std::string CheckRunSettings(const RunSettings& run);

// Fan-chart rows are kept for at most this many sessions (the first ones):
// 64 samples of 4 bytes each.
constexpr uint64_t kFanSessions = 1'000'000;

// About how many coups a session of `session` plays when it runs to the end:
// 4.94 cards a coup, the burn and the cut card left out.
uint64_t ExpectedCoups(const SessionSettings& session);

// A fan collector for `run`: its samples cover the coups of a full session,
// its rows the first `maxSessions` sessions.
std::unique_ptr<CFanCollector> FanFor(const RunSettings& run,
                                      uint64_t maxSessions = kFanSessions);

struct RunResult {
    std::vector<SessionFigures> Sessions;  // in session order, finished ones only
    bool Partial = false;                  // stopped before every session was played
    double Seconds = 0;
};

// Called now and then from the workers with the sessions finished so far.
using RunProgress = std::function<void(uint64_t finished)>;

// Runs the sessions. False with `error` set when the engine refuses the
// strategy (its own words, e.g. "策略(x)配置出错"). When `stop` becomes true the workers stop after their session in
// play; the sessions finished so far are returned, Partial set.
bool RunSessions(const RuleBookPtr& book, const RunSettings& run, RunResult& result, std::string& error,
                 const std::atomic<bool>* stop = nullptr, const RunProgress& progress = {});

struct RunSummary {
    uint64_t Sessions = 0;
    uint64_t Coups = 0;
    uint64_t Results[4] = {};
    uint64_t Bets = 0, Wins = 0, Losses = 0, Pushes = 0, AntiKicks = 0;
    uint64_t Turnover = 0;
    double Mean = 0, Stdev = 0, Stderr = 0;  // of the final profit (sample stdev)
    // Profit percentiles 1, 5, 25, 50, 75, 95, 99 (linear between order statistics).
    double Profit[7] = {};
    double Ahead = 0;         // share of sessions that ended above 0
    double Ruined = 0;        // share ruined
    double Edge = 0;          // total profit / total turnover
    double Drawdown[3] = {};  // percentiles 50, 95, 99 of the largest drawdown
    uint32_t LongestLosingRun = 0;
};
constexpr double kProfitPercentiles[7] = {1, 5, 25, 50, 75, 95, 99};
constexpr double kDrawdownPercentiles[3] = {50, 95, 99};

// Keeps the sessions whose done[i] is set, in order, compacted in place (no
// second copy); the number kept.
uint64_t KeepFinished(std::vector<SessionFigures>& figures, const uint8_t* done);

// The figures of `sessions`, summed in their order (so the same list gives
// the same bytes).
RunSummary Summarize(const std::vector<SessionFigures>& sessions);

// Percentile p (0..100) of sorted values, linear between order statistics.
double Percentile(const std::vector<double>& sorted, double p);
// Percentile of `values` at each of `ps` (ascending) into out[i], exactly as
// on the sorted values, without sorting them all: `values` is reordered.
void SelectPercentiles(std::vector<double>& values, std::span<const double> ps, double* out);

}  // namespace vardane::sim
