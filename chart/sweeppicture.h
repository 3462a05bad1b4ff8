#pragma once
// What a picture of a parameter sweep shows: one figure over a grid of one
// or two varied settings. Plain values, no Qt.

#include <cstdint>
#include <string>
#include <vector>

namespace vardane {

struct SweepPicture {
    std::string Strategy;
    std::string Objective;               // the figure shown: "mean", "ruined", ...
    std::vector<std::string> AxisNames;  // one or two
    std::vector<std::vector<double>> AxisValues;
    std::vector<double> Values;  // per point, the first axis outermost
    // One axis only, may be empty: a band around the curve per point, and
    // what it is.
    std::vector<double> BandLow, BandHigh;
    std::string BandLabel;
    int64_t Best = -1;  // the best point, or -1
};

}  // namespace vardane
