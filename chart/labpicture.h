#pragma once
// What a picture of a strategy-lab run shows: the final profits of its
// sessions (a histogram) and their profit path (a fan chart), with the run's
// headline figures. Plain values, no Qt.

#include <cstdint>
#include <string>
#include <vector>

#include "sim/profitfan.h"

namespace vardane {

struct LabPicture {
    std::string Name;             // the strategy
    std::vector<double> Profits;  // final profit of every session, any order
    sim::ProfitFan Fan;           // may be empty: the fan is then left out
    uint64_t Sessions = 0;
    double Mean = 0, Stderr = 0;   // of the final profit
    double Ahead = 0, Ruined = 0;  // shares, 0..1
    double Edge = 0;               // profit per unit of turnover
};

}  // namespace vardane
