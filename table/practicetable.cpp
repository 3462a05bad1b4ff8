/*
 * Runs the table as a state machine on elapsed time: Advance() uses up milliseconds and EndPhase()
 * steps from betting to dealing to result and on to the next coup or shoe. A click on a side takes
 * the stake from the balance at once and holds it as pending; a confirm moves it to the confirmed
 * stakes, which Reveal() settles. Stakes are whole units while the balance is in cents, so the
 * banker commission stays exact. Clicks, settlements and new shoes go to the sink as JSON records
 * through Emit().
 */
#include "practicetable.h"

#include <cjson/cJSON.h>

#include <algorithm>

#include "config/rule.h"
#include "util/jsonutil.h"

namespace vardane::table {

namespace {

constexpr int64_t kMaxPhaseMs = 3'600'000;
constexpr int kMaxChip = 1'000'000;
// In cents this is 10^14, far inside int64_t and below 2^53, up to which a double holds every
// whole number.
constexpr int64_t kMaxBalance = 1'000'000'000'000;

const char* ResultText(int result) {
    return result >= 1 && result <= 3 ? CodeToText(result) : "";
}

// Cents paid back on `stake` units put on `side` when the coup's result is
// `result`: stake and winnings, the stake alone on a push, else nothing.
int64_t PaidCents(Side side, int64_t stake, int result, bool commission) {
    if (SideResult(side) == result) {
        switch (side) {
            case Side::Banker:
                // Per unit, 100 cents of stake and 95 of winnings: 10 units give back 1950 cents.
                return stake * (commission ? 195 : 200);
            case Side::Player:
                return stake * 200;
            case Side::Tie:
                return stake * 900;
        }
    }
    // A tie returns banker and player stakes; a tie bet that missed gets nothing.
    const bool push = result == SideResult(Side::Tie) && side != Side::Tie;
    return push ? stake * 100 : 0;
}

// {"banker":a,...} with the sides whose amount is not 0.
cJSON* Amounts(const std::array<int64_t, kSides>& amounts) {
    cJSON* object = cJSON_CreateObject();
    for (int s = 0; s < kSides; ++s)
        if (amounts[s] != 0) cJSON_AddNumberToObject(object, SideName(Side(s)), double(amounts[s]));
    return object;
}

bool Any(const std::array<int64_t, kSides>& amounts) {
    return std::any_of(amounts.begin(), amounts.end(), [](int64_t a) { return a != 0; });
}

}  // namespace

std::string CheckTableOptions(const TableOptions& o) {
    if (o.BetMs < 1 || o.BetMs > kMaxPhaseMs) return "the betting period must be 1 ms to 1 hour";
    // At least 2, since dealing and result split this time and each needs 1 ms or more.
    if (o.CoupMs < 2 || o.CoupMs > kMaxPhaseMs) return "the coup time must be 2 ms to 1 hour";
    for (int chip : o.Chips)
        if (chip < 1 || chip > kMaxChip) return "chip values must be 1 to 1000000";
    if (o.Balance < 0 || o.Balance > kMaxBalance) return "the balance must be 0 to 1000000000000";
    return sim::CheckShoeSettings(o.Shoe);
}

// Options are taken as given, so they must have passed CheckTableOptions() first. The sink already
// gets the first shoe's record from in here.
CPracticeTable::CPracticeTable(const TableOptions& options, RecordSink sink)
    : m_options(options),
      m_sink(std::move(sink)),
      m_dealer(options.Seed, options.Shoe),
      m_balanceCents(options.Balance * 100) {
    m_shoeNumber = 0;
    NewShoe();
    OpenBetting();
}

void CPracticeTable::Emit(cJSON* object) {
    // Takes ownership before the sink is tested, so the object is freed without a sink too.
    // Callers must not touch it afterwards.
    CJsonPtr owned(object);
    if (!m_sink) return;
    CJsonString text(cJSON_PrintUnformatted(object));
    if (text) m_sink(text.get());
}

void CPracticeTable::NewShoe() {
    const sim::DealtShoe& shoe = m_dealer.Deal(m_shoeNumber);
    m_coups = shoe.Coups;
    // The road has room for more coups than a shoe of eight decks deals;
    // a shoe that would not fit ends when the road is full.
    if (m_coups.size() > size_t(TableLayout::kRoadCells)) m_coups.resize(TableLayout::kRoadCells);
    m_road.clear();
    // No coup is current until OpenBetting() raises this to 1; Reveal() must not run before that,
    // as it reads index m_next - 1.
    m_next = 0;
    cJSON* o = cJSON_CreateObject();
    cJSON_AddNumberToObject(o, "shoe", double(m_shoeNumber));
    cJSON_AddNumberToObject(o, "seed", double(m_options.Seed));
    cJSON_AddNumberToObject(o, "coups", double(m_coups.size()));
    Emit(o);
}

// From here m_next is one past the index of the coup being played. The coup number runs on across
// shoes.
void CPracticeTable::OpenBetting() {
    ++m_next;
    ++m_coupNumber;
    m_phase = Phase::Betting;
    m_left = m_options.BetMs;
}

void CPracticeTable::CloseBetting() {
    // Stakes never confirmed go back before the deal; confirmed ones stay for Reveal().
    if (Any(m_pending)) ReturnPending("returned");
    m_phase = Phase::Dealing;
    m_left = m_options.CoupMs / 2;
}

void CPracticeTable::Reveal() {
    const int result = m_coups[m_next - 1].Result;
    m_road.push_back(result);
    int64_t paid = 0, staked = 0;
    for (int s = 0; s < kSides; ++s) {
        paid += PaidCents(Side(s), m_confirmed[s], result, m_options.BankerCommission);
        staked += m_confirmed[s];
    }
    // The stake left the balance at the click, so the full payout is added. 100 units on a winning
    // banker with commission: 10000 cents out, 19500 back, a gain of 95 units.
    m_balanceCents += paid;
    m_lastPaidCents = paid;
    m_lastStaked = staked;
    cJSON* o = cJSON_CreateObject();
    cJSON_AddNumberToObject(o, "coup", double(m_coupNumber));
    cJSON_AddNumberToObject(o, "shoe", double(m_shoeNumber));
    cJSON_AddStringToObject(o, "result", ResultText(result));
    cJSON_AddItemToObject(o, "bets", Amounts(m_confirmed));
    cJSON_AddNumberToObject(o, "paid", double(paid) / 100);
    cJSON_AddNumberToObject(o, "balance", double(m_balanceCents) / 100);
    Emit(o);
    // Cleared only after the record above has read the stakes, and before the next coup can add to
    // them.
    m_confirmed = {};
    m_phase = Phase::Result;
    // The remainder, not a second half, so an odd time loses nothing: 5 ms gives 2 of dealing and
    // 3 of result.
    m_left = m_options.CoupMs - m_options.CoupMs / 2;
}

void CPracticeTable::EndPhase() {
    switch (m_phase) {
        case Phase::Betting:
            CloseBetting();
            break;
        case Phase::Dealing:
            Reveal();
            break;
        case Phase::Result:
            // m_next equals the number of coups once the last one has been shown.
            if (m_next >= int(m_coups.size())) {
                ++m_shoeNumber;
                NewShoe();
            }
            OpenBetting();
            break;
    }
}

void CPracticeTable::Advance(int64_t ms) {
    if (ms <= 0) return;
    // Time left over carries into the next phase, so one late call can pass through several. With
    // 8000 ms of betting and 6000 of coup time, Advance(12000) at the start of betting ends 1000
    // ms into the result, with 2000 left.
    while (ms >= m_left) {
        ms -= m_left;
        EndPhase();
    }
    m_left -= ms;
}

const sim::Coup* CPracticeTable::ShownCoup() const {
    // Null outside the result phase, so the outcome stays hidden while bets are open or cards are
    // dealt. The pointer holds only until NewShoe() replaces the coups.
    return m_phase == Phase::Result ? &m_coups[m_next - 1] : nullptr;
}

// True means the click came too late and its refusal is already recorded, so the caller must
// return without doing more.
bool CPracticeTable::Closed(const char* what, const std::string& detail) {
    if (BetsOpen()) return false;
    cJSON* o = cJSON_CreateObject();
    cJSON_AddNumberToObject(o, "coup", double(m_coupNumber));
    if (detail.empty())
        cJSON_AddItemToObject(o, what, cJSON_CreateObject());
    else
        cJSON_AddStringToObject(o, what, detail.c_str());
    cJSON_AddStringToObject(o, "refused", "bets closed");
    Emit(o);
    return true;
}

// Works in every phase, as choosing a chip moves no money; the choice stays for later coups.
void CPracticeTable::ClickChip(int index) {
    if (index < 0 || index >= kChips) return;
    m_chip = index;
    cJSON* o = cJSON_CreateObject();
    cJSON_AddNumberToObject(o, "coup", double(m_coupNumber));
    cJSON_AddNumberToObject(o, "chip", m_options.Chips[index]);
    Emit(o);
}

void CPracticeTable::ClickArea(Side side) {
    if (Closed("bet", SideName(side))) return;
    cJSON* o = cJSON_CreateObject();
    cJSON_AddNumberToObject(o, "coup", double(m_coupNumber));
    cJSON_AddStringToObject(o, "bet", SideName(side));
    if (m_chip < 0) {
        cJSON_AddStringToObject(o, "refused", "no chip");
    } else if (int64_t value = m_options.Chips[m_chip]; m_balanceCents < value * 100) {
        cJSON_AddNumberToObject(o, "amount", double(value));
        cJSON_AddStringToObject(o, "refused", "balance");
    } else {
        // Taking the money now makes the next click see what is left: with 120 units and a 100
        // chip, the second click is refused.
        m_pending[int(side)] += value;
        m_balanceCents -= value * 100;
        cJSON_AddNumberToObject(o, "amount", double(value));
    }
    Emit(o);
}

void CPracticeTable::ClickConfirm() {
    if (Closed("confirm", {})) return;
    cJSON* o = cJSON_CreateObject();
    cJSON_AddNumberToObject(o, "coup", double(m_coupNumber));
    // A confirm with nothing pending (the second of a double click) changes nothing.
    cJSON_AddItemToObject(o, "confirm", Amounts(m_pending));
    // Adds to what was confirmed earlier in the same coup instead of replacing it.
    for (int s = 0; s < kSides; ++s) m_confirmed[s] += m_pending[s];
    m_pending = {};
    Emit(o);
}

void CPracticeTable::ClickCancel() {
    if (Closed("cancel", {})) return;
    ReturnPending("cancel");
}

// The reason becomes the record's key: "cancel" for a click, "returned" when betting ends. The
// amounts are read before they are cleared.
void CPracticeTable::ReturnPending(const char* why) {
    cJSON* o = cJSON_CreateObject();
    cJSON_AddNumberToObject(o, "coup", double(m_coupNumber));
    cJSON_AddItemToObject(o, why, Amounts(m_pending));
    for (int64_t a : m_pending) m_balanceCents += a * 100;
    m_pending = {};
    Emit(o);
}

void CPracticeTable::ClickNothing(int x, int y) {
    cJSON* o = cJSON_CreateObject();
    cJSON_AddNumberToObject(o, "coup", double(m_coupNumber));
    cJSON* at = cJSON_AddArrayToObject(o, "click");
    cJSON_AddItemToArray(at, cJSON_CreateNumber(x));
    cJSON_AddItemToArray(at, cJSON_CreateNumber(y));
    Emit(o);
}

}  // namespace vardane::table
