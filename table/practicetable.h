#pragma once
// The practice table's game: real shoes from the strategy lab's dealer,
// dealt coup by coup on a clock, and the player's chips, bets and balance.
//
// Each coup runs three phases:
//   Betting  bets are open: pick a chip, click a bet area to put it there
//            (pending), confirm to make the pending chips count;
//   Dealing  bets are closed; pending chips that were not confirmed go back
//            to the balance; the cards are being dealt (half the coup time);
//   Result   the result is on the road and the confirmed bets are settled
//            (the other half). After the shoe's last coup a new shoe starts
//            with an empty road.
// Settlement: 庄 pays 1:1 less 5% commission (1:1 without commission), 闲
// pays 1:1, 和 pays 8:1 and pushes 庄 and 闲 bets.
//
// Every click and every settlement is reported as one JSON object (one line,
// UTF-8) to the record sink, e.g.
//   {"shoe":1,"seed":7,"coups":78}
//   {"coup":3,"chip":100}
//   {"coup":3,"bet":"banker","amount":100}
//   {"coup":3,"confirm":{"banker":100}}       ({} when nothing was pending)
//   {"coup":3,"result":"庄","bets":{"banker":100},"paid":195,"balance":10095}
// Refused clicks carry "refused" with the reason; clicks on no control
// carry "click":[x,y].
//
// The clock is driven by the caller (Advance); nothing here sleeps or reads
// the time. Not thread-safe: one thread drives a table.

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "sim/dealer.h"
#include "tablelayout.h"

struct cJSON;

namespace vardane::table {

struct TableOptions {
    uint64_t Seed = 1;
    int64_t BetMs = 8000;   // betting period
    int64_t CoupMs = 6000;  // dealing and showing the result, half each
    std::array<int, kChips> Chips{10, 50, 100, 500, 1000};
    int64_t Balance = 100000;      // starting balance, whole units
    bool BankerCommission = true;  // a won banker bet pays 0.95
    sim::ShoeSettings Shoe;
};

// Empty when the options can be played, else why not (one English line).
std::string CheckTableOptions(const TableOptions& options);

class CPracticeTable {
public:
    enum class Phase { Betting, Dealing, Result };
    using RecordSink = std::function<void(const std::string& line)>;

    // `options` must pass CheckTableOptions. Deals the first shoe and opens
    // the betting of its first coup.
    CPracticeTable(const TableOptions& options, RecordSink sink);

    // Moves the clock on by `ms` milliseconds, running every phase change
    // that falls within it, in order.
    void Advance(int64_t ms);
    // Milliseconds left in the current phase (at least 1).
    int64_t Left() const { return m_left; }
    // Advances to the end of the current phase.
    void FinishPhase() { Advance(m_left); }

    // The player's clicks.
    void ClickChip(int index);
    void ClickArea(Side side);
    void ClickConfirm();
    // Takes the pending chips back (not on the point file: for people).
    void ClickCancel();
    // A click that hit no control, recorded as it came.
    void ClickNothing(int x, int y);

    // ---- What the window shows ----
    Phase CurrentPhase() const { return m_phase; }
    bool BetsOpen() const { return m_phase == Phase::Betting; }
    uint64_t ShoeNumber() const { return m_shoeNumber; }  // 1-based
    int CoupInShoe() const { return m_next; }             // 1-based, the coup being played
    int CoupsInShoe() const { return static_cast<int>(m_coups.size()); }
    int64_t CoupNumber() const { return m_coupNumber; }  // 1-based, over all shoes
    // The results on the road: 1 庄, 2 闲, 3 和, oldest first.
    const std::vector<int>& RoadResults() const { return m_road; }
    // The coup on show in the Result phase (its cards and totals).
    const sim::Coup* ShownCoup() const;
    int SelectedChip() const { return m_chip; }  // index, -1 when none
    const std::array<int, kChips>& Chips() const { return m_options.Chips; }
    int64_t Pending(Side side) const { return m_pending[int(side)]; }
    int64_t Confirmed(Side side) const { return m_confirmed[int(side)]; }
    int64_t BalanceCents() const { return m_balanceCents; }
    // What the last settled coup paid back, in cents, and what was on it.
    int64_t LastPaidCents() const { return m_lastPaidCents; }
    int64_t LastStaked() const { return m_lastStaked; }
    const TableOptions& Options() const { return m_options; }

private:
    void EndPhase();
    void NewShoe();
    void OpenBetting();
    void CloseBetting();
    void Reveal();
    // Gives the pending chips back, recorded under `why`.
    void ReturnPending(const char* why);
    bool Closed(const char* what, const std::string& detail);
    void Emit(cJSON* object);  // consumed

    TableOptions m_options;
    RecordSink m_sink;
    sim::CDealer m_dealer;
    std::vector<sim::Coup> m_coups;
    std::vector<int> m_road;
    uint64_t m_shoeNumber = 0;
    int m_next = 0;  // coups of the shoe started
    int64_t m_coupNumber = 0;
    Phase m_phase = Phase::Betting;
    int64_t m_left = 1;
    int m_chip = -1;
    std::array<int64_t, kSides> m_pending{};
    std::array<int64_t, kSides> m_confirmed{};
    int64_t m_balanceCents = 0;
    int64_t m_lastPaidCents = 0;
    int64_t m_lastStaked = 0;
};

}  // namespace vardane::table
