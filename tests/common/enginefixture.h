#pragma once
// Shared by the engine, replay and capture tests: rules in memory, rule
// builders from text, and a listener that records.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "config/msgmgr.h"
#include "config/rulebook.h"
#include "engine/desktop.h"
#include "engine/harlowserver.h"
#include "engineaccess.h"
#include "testutil.h"
#include "util/textconv.h"

namespace vardane::test {

// "庄闲和停" -> codes; any other character is skipped.
inline std::vector<int32_t> Codes(const std::string& text) {
    std::vector<int32_t> out;
    for (size_t i = 0; i + 3 <= text.size(); i += 3) {
        const int32_t c = TextToCode(text.substr(i, 3));
        if (c != 0) out.push_back(c);
    }
    return out;
}

// "庄庄=闲闲": pattern = bets.
inline CRuleDirectory Line(const std::string& text) {
    CRuleDirectory line;
    const size_t eq = text.find('=');
    const auto keys = Codes(text.substr(0, eq));
    const auto buys = Codes(text.substr(eq + 1));
    for (size_t i = 0; i < keys.size() && i < 10; ++i) line.eKeys[i] = keys[i];
    for (size_t i = 0; i < buys.size() && i < 10; ++i) line.eBuys[i] = buys[i];
    return line;
}

inline CRule Rule(const std::string& name, std::vector<std::string> lines, int ignoreHe = 0,
                  int backUp = 0) {
    CRule rule;
    rule.Name = name;
    rule.IgnoreHe = ignoreHe;
    rule.BackUp = backUp;
    for (const auto& l : lines) rule.Directorys.push_back(Line(l));
    return rule;
}

struct StakeLine {
    uint32_t idx, stake, winJump, lossJump, winNum = 0, lossNum = 0;
};
inline CMonery Monery(const std::string& name, std::vector<StakeLine> lines, int layer = 0) {
    CMonery m;
    m.Name = name;
    m.Layer = layer;
    for (const auto& l : lines) {
        CMoneryDirectory d;
        d.Idx = l.idx;
        d.Monery = l.stake;
        d.SuccessJump = l.winJump;
        d.FaildJump = l.lossJump;
        d.SuccessNum = l.winNum;
        d.FaildNum = l.lossNum;
        m.Directorys.push_back(d);
    }
    return m;
}

inline CStrategyDirectory Step(uint32_t idx, const std::string& rule, const std::string& monery,
                               uint32_t win, uint32_t winJump, uint32_t faild, uint32_t faildJump) {
    CStrategyDirectory s;
    s.Idx = idx;
    s.Rule = rule;
    s.Monery = monery;
    s.Win = win;
    s.WinJumpIdx = winJump;
    s.Faild = faild;
    s.FaildJumpIdx = faildJump;
    return s;
}

inline CStrategy Strategy(const std::string& name, std::vector<CStrategyDirectory> steps) {
    CStrategy s;
    s.Name = name;
    s.Directorys = std::move(steps);
    return s;
}

// A test's road rules, stake rules and strategies, and the book of them an
// engine reads; platforms' points in memory.
struct Stores {
    std::vector<CRule> rules;
    std::vector<CMonery> moneys;
    std::vector<CStrategy> strategies;
    RuleBookPtr book = MakeRuleBook({}, {}, {});
    CMsgMgr points;

    void Put(std::vector<CRule> r, std::vector<CMonery> m, std::vector<CStrategy> s) {
        rules = std::move(r);
        moneys = std::move(m);
        strategies = std::move(s);
        Publish();
    }
    // The record replaces the one of its name, or joins the list, as an
    // editor saves it; the book is made again.
    template <typename Record>
    void Replace(const Record& record) {
        std::vector<Record>& list = ListOf(record);
        std::erase_if(list, [&](const Record& r) { return EqualsNoCase(r.Name, record.Name); });
        list.push_back(record);
        Publish();
    }
    void Publish() {
        book = MakeRuleBook(rules, moneys, strategies);
        for (CHarlowServer* engine : m_followers) engine->SetRuleBook(book);
    }
    // `engine` gets every book made from now on, as an editor's save hands
    // the application's engine a new one.
    void Follow(CHarlowServer& engine) {
        m_followers.push_back(&engine);
        engine.SetRuleBook(book);
    }

private:
    std::vector<CHarlowServer*> m_followers;
    std::vector<CRule>& ListOf(const CRule&) { return rules; }
    std::vector<CMonery>& ListOf(const CMonery&) { return moneys; }
    std::vector<CStrategy>& ListOf(const CStrategy&) { return strategies; }
};

// The engine's observer and desktop at once: records every log line, round,
// bet and tick, hands out `windows` to a search and records the clicks.
class RecordingListener : public IEngineObserver, public IDesktop {
public:
    std::vector<std::pair<int, std::string>> logs;
    std::vector<Road> roads;
    std::vector<RoundOutcome> rounds;
    struct Chips {
        MsgPoint point;
        uint32_t amount;
    };
    std::vector<Chips> placed;
    std::vector<MsgPoint> clicks;  // X and Y of every click
    std::vector<IGameWindow*> windows;
    std::vector<std::string> classNames;
    int ticks = 0;
    int emptyReadings = 0;
    std::vector<LiveLimit> limits;
    std::vector<std::pair<uint32_t, uint32_t>> jumps;  // from, to
    std::vector<bool> newShoes;                        // restarted or not
    std::vector<bool> gameWindow;                      // seen or gone

    void OnLog(int level, const std::string& text) override { logs.emplace_back(level, text); }
    void OnRound(const RoundOutcome& round, const Road& road) override {
        rounds.push_back(round);
        roads.push_back(road);
    }
    void OnTick() override { ++ticks; }
    void OnBetPlaced(const MsgPoint& point, uint32_t amount) override {
        placed.push_back({point, amount});
    }
    void OnEmptyReading() override { ++emptyReadings; }
    void OnLimitPassed(LiveLimit limit) override { limits.push_back(limit); }
    void OnStrategyJump(uint32_t from, uint32_t to) override { jumps.emplace_back(from, to); }
    void OnNewShoe(bool restarted) override { newShoes.push_back(restarted); }
    void OnGameWindow(bool seen) override { gameWindow.push_back(seen); }

    std::string Unavailable() const override { return {}; }
    void FindWindows(std::vector<IGameWindow*>& out, const std::string& className) override {
        classNames.push_back(className);
        out.insert(out.end(), windows.begin(), windows.end());
    }
    bool Click(int x, int y) override {
        MsgPoint p;
        p.X = x;
        p.Y = y;
        clicks.push_back(p);
        return true;
    }
    std::vector<DesktopWindow> ListWindows(const std::string&) override { return {}; }
    std::optional<WindowPicture> Picture(uint64_t) override { return std::nullopt; }

    // Observer and desktop of `engine` (null: detached).
    static void Attach(CHarlowServer& engine, RecordingListener* host) {
        engine.SetObserver(host);
        engine.SetDesktop(host);
    }

    bool Logged(const std::string& text) const {
        for (const auto& l : logs)
            if (l.second == text) return true;
        return false;
    }
    bool Logged(int level, const std::string& text) const {
        for (const auto& l : logs)
            if (l.first == level && l.second == text) return true;
        return false;
    }
    std::vector<std::string> Texts() const {
        std::vector<std::string> out;
        for (const auto& l : logs) out.push_back(l.second);
        return out;
    }
    void Clear() {
        logs.clear();
        roads.clear();
        placed.clear();
        clicks.clear();
        rounds.clear();
        jumps.clear();
        newShoes.clear();
        limits.clear();
    }
};

// One round the way every caller feeds the engine: append (or empty the road
// for code 0), SettleRound, then DetectRule.
inline RoundOutcome FeedOne(CHarlowServer& engine, Road& road, int32_t code, bool live = false) {
    if (code == 0)
        road.clear();
    else
        road.push_back(CRoadInfo{code, 0, 0});
    const RoundOutcome round = engine.SettleRound(road, live);
    engine.DetectRule();
    return round;
}

inline void Feed(CHarlowServer& engine, Road& road, const std::string& results) {
    for (int32_t c : Codes(results)) FeedOne(engine, road, c);
}

}  // namespace vardane::test
