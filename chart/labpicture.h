#pragma once
// What a picture of a strategy-lab run shows: the final profits of its
// sessions (a histogram) and their profit path (a fan chart), with the run's
// headline figures. Plain values, no Qt.

#include <cstdint>
#include <string>
#include <vector>

#include "sim/profitfan.h"
#include "sim/session.h"

namespace vardane {

struct LabPicture {
    std::string Name;             // the strategy
    std::vector<double> Profits;  // final profit of every session, any order
    sim::ProfitFan Fan;           // may be empty: the fan is then left out
    uint64_t Sessions = 0;
    double Mean = 0, Stderr = 0;   // of the final profit
    double Ahead = 0, Ruined = 0;  // shares, 0..1
    bool RuinCounted = true;       // false: no bankroll, so no share ruined to show
    double Edge = 0;               // profit per unit of turnover
};

// The picture of one strategy's run: its sessions, their summary and fan.
inline LabPicture MakeLabPicture(const std::string& name,
                                 const std::vector<sim::SessionFigures>& sessions,
                                 const sim::RunSummary& summary, sim::ProfitFan fan) {
    LabPicture picture;
    picture.Name = name;
    picture.Profits.reserve(sessions.size());
    for (const sim::SessionFigures& f : sessions) picture.Profits.push_back(f.Profit);
    picture.Fan = std::move(fan);
    picture.Sessions = summary.Sessions;
    picture.Mean = summary.Mean;
    picture.Stderr = summary.Stderr;
    picture.Ahead = summary.Ahead;
    picture.Ruined = summary.Ruined;
    picture.Edge = summary.Edge;
    return picture;
}

}  // namespace vardane
