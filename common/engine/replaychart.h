#pragma once
// The profit series a replay hands to a chart: the one definition of how many
// points a chart shows, shared by the replay that samples the series and the
// chart that draws it. Plain values, no Qt.

#include <array>

namespace vardane {

constexpr int kChartPoints = 240;  // points a chart series holds

// The chart series of one replay.
struct ReplayChart {
    // Slot 0 is 0 (the start); slots 1 .. m_nCount - 1 are the history of S
    // values, all of it when it fits, else sampled evenly from its first to
    // its last value: the last point is always the newest profit.
    std::array<float, kChartPoints> m_fProfit{};
    int m_nCount = 0;          // points in use: 0 for S = 0, else min(S + 1, kChartPoints)
    float m_fProfitRange = 0;  // largest absolute value of the whole history
};

}  // namespace vardane
