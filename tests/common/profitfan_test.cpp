// The fan chart's bands: samples at the same coups for every session, a
// finished session keeping its final profit, percentiles across sessions.

#include "sim/profitfan.h"

#include <gtest/gtest.h>

using namespace vardane::sim;

namespace {

TEST(ProfitFan, BandsArePercentilesAcrossSessionsAtTheSameCoups) {
    // Five sessions, 10 points over 18 coups: step 2. Session s wins s per
    // coup; session 0 plays only 3 coups and then keeps its final profit.
    CFanCollector fan(5, 18, 10);
    ASSERT_EQ(fan.Step(), 2u);
    for (uint64_t s = 0; s < 5; ++s) {
        std::vector<float> path(s == 0 ? 3 : 18);
        for (size_t i = 0; i < path.size(); ++i) path[i] = float(double(s) * double(i + 1) - 1);
        fan.Add(s, path);
    }
    const ProfitFan bands = fan.Bands();
    ASSERT_EQ(bands.Coups.size(), 10u);
    EXPECT_EQ(bands.Coups.front(), 0u);
    EXPECT_EQ(bands.Coups.back(), 18u);
    for (double v : bands.Bands[0]) EXPECT_EQ(v, 0);  // before the first coup
    // At coup 18: session 0 kept -1 (its profit after coup 3); the others s*18-1.
    const std::array<double, 5> last = bands.Bands.back();
    EXPECT_DOUBLE_EQ(last[2], 2 * 18 - 1);                        // median
    EXPECT_DOUBLE_EQ(last[1], 1 * 18 - 1);                        // p25
    EXPECT_DOUBLE_EQ(last[0], -1 + 0.2 * ((1 * 18 - 1) - (-1)));  // p5, interpolated
    EXPECT_DOUBLE_EQ(last[4], 3 * 18 - 1 + 0.8 * ((4 * 18 - 1) - (3 * 18 - 1)));  // p95
}

TEST(ProfitFan, StopsAtTheLongestSessionAndSkipsRowsNotAdded) {
    CFanCollector fan(4, 1000, 11);  // step 100
    fan.Add(1, std::vector<float>(250, 5.0f));
    fan.Add(2, std::vector<float>(120, -5.0f));
    fan.Add(9, std::vector<float>(999, 1e6f));  // beyond the rows kept: ignored
    const ProfitFan bands = fan.Bands();
    // Samples at 0, 100, 200, 300: the first at or past 250 coups ends it.
    ASSERT_EQ(bands.Coups.size(), 4u);
    EXPECT_EQ(bands.Coups.back(), 300u);
    // Two sessions only (rows 0 and 3 never added): median halfway.
    EXPECT_DOUBLE_EQ(bands.Bands[3][2], 0.0);
    EXPECT_DOUBLE_EQ(bands.Bands[3][4], 5.0 - 0.05 * 10);
}

}  // namespace
