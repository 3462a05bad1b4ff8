#pragma once
// What one round did to a betting session, and the figures of many rounds.
//
// SettleRound hands back a RoundOutcome: whether a bet was settled on the
// round's result, which bet with which stake, won, lost or pushed, the change
// of profit, the strategy jump and the live limit it caused. A RoundMeter
// turns outcomes into every figure a caller shows (settled bets, wins,
// losses, pushes, turnover, profit, largest drawdown, longest losing run), the
// same way for the chart's replay, the simulation and the live page.
//
// Precision: the engine drives the strategy with a 32-bit float profit, as the
// design of its figures has always had it; every change is computed in double
// precision and handed back exact (ExactChange) beside what it did to the
// float (FloatChange). The meter sums the exact changes, so its profit and
// drawdown keep their cents where the float has lost them (beyond 2^23).

#include <algorithm>
#include <cstdint>

namespace vardane {

// The live limit a round passed; the session then stopped.
enum class LiveLimit : uint8_t { None, Turnover, Win, Loss };

struct RoundOutcome {
    // False when a live limit ended the session or the road was empty (a new
    // shoe): the capture then does not let the engine detect.
    bool Continues = true;
    bool NewShoe = false;    // the road was empty
    bool Restarted = false;  // the new shoe restarted the whole session (shoe mode 2)
    bool Settled = false;    // a bet was settled on this round's result
    bool Won = false;
    bool Pushed = false;  // a tie result on a banker or player bet: no money moved
    int32_t Bet = 0;      // the bet settled: 1 banker, 2 player, 3 tie; 0 when none
    int32_t Result = 0;   // the round's result; 0 for a new shoe
    uint32_t Stake = 0;
    double ExactChange = 0;  // stake times 1, 0.95, -1 or 0, in double precision
    double FloatChange = 0;  // what the engine's float TotalProfit moved by
    bool Jumped = false;     // the strategy jumped to another step
    uint32_t JumpedFrom = 0;  // the steps' Idx
    uint32_t JumpedTo = 0;
    LiveLimit Limit = LiveLimit::None;

    bool Lost() const { return Settled && !Won && !Pushed; }
};

// What a round played in a batch (CHarlowServer::PlayQuietRounds) did, for
// the figures: RoundOutcome's settlement and the engine's counters after it.
struct QuietRound {
    double ExactChange = 0;
    uint32_t Turnover = 0;   // the engine's Turnover after the round
    uint32_t AntiKicks = 0;  // its AntiKickCount
    bool Settled = false;
    bool Won = false;
    bool Pushed = false;
};

// Every figure of a run of rounds.
struct RoundFigures {
    uint64_t Settled = 0;  // bets settled: won, lost or pushed
    uint64_t Wins = 0;
    uint64_t Losses = 0;
    uint64_t Pushes = 0;
    uint64_t AntiKicks = 0;
    uint64_t Turnover = 0;  // counted in 64 bits: never wraps
    double Profit = 0;      // the exact changes summed
    double LargestDrawdown = 0;  // largest fall of Profit from an earlier peak (from 0)
    uint32_t LongestLosingRun = 0;  // lost bets in a row; pushes neither count nor break a run
    bool operator==(const RoundFigures&) const = default;
};

class RoundMeter {
public:
    // One round: what SettleRound settled, then the engine's Turnover and
    // AntiKickCount as DetectRule left them.
    void Add(const RoundOutcome& round, uint32_t turnover, uint32_t antiKicks) {
        Add(round);
        Count(turnover, antiKicks);
    }
    // What SettleRound settled. A session restart (shoe mode 2) sets the
    // engine's counters back to 0, and Count counts from there.
    void Add(const RoundOutcome& round) {
        if (round.Restarted) m_turnover = m_antiKicks = 0;
        Settle(round.Settled, round.Won, round.Pushed, round.ExactChange);
    }
    // A round of a batch (never a restart).
    void Add(const QuietRound& round) {
        Settle(round.Settled, round.Won, round.Pushed, round.ExactChange);
        Count(round.Turnover, round.AntiKicks);
    }
    // The engine's Turnover and AntiKickCount now: what they moved by since
    // the last count is added.
    void Count(uint32_t turnover, uint32_t antiKicks) {
        // A round adds far less than 2^32, so the wrapped difference is exact.
        m_figures.Turnover += uint32_t(turnover - m_turnover);
        m_figures.AntiKicks += uint32_t(antiKicks - m_antiKicks);
        m_turnover = turnover;
        m_antiKicks = antiKicks;
    }
    // A round of a batch the engine metered itself
    // (CHarlowServer::PlayQuietRounds): what the settlement did to the
    // profit, its peak, the drawdown and the losing run. The batch's counts
    // follow from the engine's counters (AddBets, Count).
    void Track(bool won, bool lost, double exactChange) {
        m_losingRun = (m_losingRun + lost) & (0u - uint32_t(!won));
        m_figures.LongestLosingRun = std::max(m_figures.LongestLosingRun, m_losingRun);
        m_figures.Profit += exactChange;
        m_peak = std::max(m_peak, m_figures.Profit);
        m_figures.LargestDrawdown = std::max(m_figures.LargestDrawdown, m_peak - m_figures.Profit);
    }
    // The bets a batch settled: `wins` won, `losses` lost, the rest pushed.
    void AddBets(uint64_t settled, uint64_t wins, uint64_t losses) {
        m_figures.Settled += settled;
        m_figures.Wins += wins;
        m_figures.Losses += losses;
        m_figures.Pushes += settled - wins - losses;
    }
    // Starts again from nothing, as a new session does.
    void Reset() { *this = RoundMeter{}; }

    const RoundFigures& Figures() const { return m_figures; }

private:
    // Whether a bet was settled, won, lost or pushed is a coin toss to the
    // processor: the counts and the run are arithmetic on it, not branches. A
    // round that settled nothing (won and pushed false, a change of +0) moves
    // nothing.
    void Settle(bool settled, bool won, bool pushed, double exactChange) {
        const uint32_t lost = settled & !won & !pushed;
        m_figures.Settled += settled;
        m_figures.Wins += won;
        m_figures.Pushes += pushed;
        m_figures.Losses += lost;
        Track(won, lost, exactChange);
    }

    RoundFigures m_figures;
    double m_peak = 0;
    uint32_t m_losingRun = 0;
    uint32_t m_turnover = 0;   // the engine's counters after the last round
    uint32_t m_antiKicks = 0;
};

}  // namespace vardane
