#pragma once
// What happens in a betting session, as typed events: the engine and its
// capture cycle tell an observer what a round did, a strategy jump, a live
// limit passed, a new shoe, an empty reading of the road, each capture tick,
// and every log line for a log view. A host learns what happened from the
// events, never from the text of a log line (the texts are for people).
//
// Threading: every call arrives on the thread that drives the engine (the GUI
// thread), synchronously inside the engine operation that makes it.

#include <cstdint>
#include <string>

#include "config/msgmgr.h"
#include "config/rule.h"
#include "engine/roundoutcome.h"

namespace vardane {

// Not owned by the engine; must outlive its attachment (SetObserver(nullptr)
// detaches). Every event has an empty default: an observer takes what it needs.
class IEngineObserver {
public:
    virtual ~IEngineObserver() = default;
    // One line for the log view. Level 0: selection and strategy jumps; 1:
    // per-round messages and errors; 2: the capture's per-point trace. UTF-8.
    virtual void OnLog(int /*level*/, const std::string& /*text*/) {}
    // What SettleRound did; `road` is the caller's road after its newest
    // entry's bet and amount were filled in (empty for a new shoe).
    virtual void OnRound(const RoundOutcome& /*round*/, const Road& /*road*/) {}
    // The strategy moved from step `from` to step `to` (their Idx).
    virtual void OnStrategyJump(uint32_t /*from*/, uint32_t /*to*/) {}
    // A live limit was passed: the alert went out and the capture stopped.
    virtual void OnLimitPassed(LiveLimit /*limit*/) {}
    // The road was emptied: a new shoe (`restarted`: the whole session
    // started again, shoe mode 2).
    virtual void OnNewShoe(bool /*restarted*/) {}
    // The engine bets `amount` on the bet area `area` (then clicks it onto the
    // table through the desktop, when one is attached).
    virtual void OnBetPlaced(const MsgPoint& /*area*/, uint32_t /*amount*/) {}
    // The capture read an empty road while bets were closed: no road cell
    // was recognised.
    virtual void OnEmptyReading() {}
    // The game window was found again (`seen`) or is gone (closed,
    // minimised); told when that changes.
    virtual void OnGameWindow(bool /*seen*/) {}
    // After every capture cycle.
    virtual void OnTick() {}
};

}  // namespace vardane
