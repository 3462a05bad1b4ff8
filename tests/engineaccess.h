#pragma once
// The engine's state, writable, for tests that set up a situation directly.

#include "engine/harlowserver.h"

namespace vardane {

// The engine's state, writable, to set up a situation a test needs.
struct EngineTestAccess {
    CHarlowServer& e;
    CRuleDirectory& CurLine() { return e.m_state.CurLine; }
    CStrategyDirectory& CurStep() { return e.m_state.CurStep; }
    CRule& CurRule() { return e.m_state.CurRule; }
    uint32_t& Turnover() { return e.m_state.Turnover; }
    float& StepProfit() { return e.m_state.StepProfit; }
    int& InBetting() { return e.m_state.InBetting; }
    int64_t& LastTime() { return e.m_state.LastTime; }
    std::vector<MsgPoint>& ReadPoints() { return e.m_state.ReadPoints; }
    std::vector<MsgPoint>& ActionPoints() { return e.m_state.ActionPoints; }
    Road& LastReading() { return e.m_state.LastReading; }
    // Settings changed in the middle of a session.
    EngineSettings& Settings() { return e.m_state.Settings; }
};

}  // namespace vardane

namespace vardane::test {

inline EngineTestAccess Poke(CHarlowServer& engine) {
    return EngineTestAccess{engine};
}

}  // namespace vardane::test
