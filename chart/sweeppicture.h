#pragma once
// What a picture of a parameter sweep shows: one figure over a grid of one
// or two varied settings. Plain values, no Qt.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/sweep.h"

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
    enum class BandKind { None, Profit, Share } Band = BandKind::None;
    int64_t Best = -1;  // the best point, or -1
};

// The objective's band along a curve: the sessions' final profit p5-p95 for
// a profit figure, a 5-95 % confidence band for a share; none for the rest.
inline void SweepBand(const sim::SweepObjective& objective,
                      const std::vector<sim::RunSummary>& points, SweepPicture& picture) {
    const std::string name = objective.Name;
    const bool profit = name == "mean" || (name.size() <= 3 && name[0] == 'p');
    const bool share = name == "ahead" || name == "ruined";
    if (!profit && !share) return;
    picture.BandLabel = profit ? "final profit p5-p95 of the sessions"
                               : "5-95 % confidence of the share";
    picture.Band = profit ? SweepPicture::BandKind::Profit : SweepPicture::BandKind::Share;
    for (const sim::RunSummary& s : points) {
        if (profit) {
            picture.BandLow.push_back(s.Profit[1]);
            picture.BandHigh.push_back(s.Profit[5]);
            continue;
        }
        const double v = objective.Of(s);
        const double se = std::sqrt(v * (1 - v) / double(std::max<uint64_t>(1, s.Sessions)));
        picture.BandLow.push_back(std::max(0.0, v - 1.645 * se));
        picture.BandHigh.push_back(std::min(1.0, v + 1.645 * se));
    }
}

inline SweepPicture MakeSweepPicture(const sim::SweepSettings& sweep,
                                     const sim::SweepObjective& objective,
                                     const std::vector<sim::RunSummary>& points,
                                     std::optional<size_t> best) {
    SweepPicture picture;
    picture.Strategy = sweep.Base.Strategy;
    picture.Objective = objective.Name;
    for (const sim::SweepAxis& axis : sweep.Axes) {
        picture.AxisNames.push_back(axis.Name);
        picture.AxisValues.push_back(axis.Values);
    }
    for (const sim::RunSummary& s : points) picture.Values.push_back(objective.Of(s));
    if (sweep.Axes.size() == 1) SweepBand(objective, points, picture);
    picture.Best = best ? int64_t(*best) : -1;
    return picture;
}

}  // namespace vardane
