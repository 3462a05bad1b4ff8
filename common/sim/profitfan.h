#pragma once
// The profit path of many sessions as percentile bands over coups: what a fan
// chart draws. Each session's profit is sampled at the same coups (0, Step,
// 2·Step, …); a session that ended earlier (all its shoes, ruin or a stop)
// keeps its final profit from there on, as its bankroll would.
//
// Threading: Add for different sessions may run on different threads at once
// (each writes its own row); Bands after every Add has returned.

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

namespace vardane::sim {

constexpr double kFanPercentiles[5] = {5, 25, 50, 75, 95};

struct ProfitFan {
    std::vector<uint64_t> Coups;               // where each point lies, from 0
    std::vector<std::array<double, 5>> Bands;  // profit percentiles kFanPercentiles there
};

class CFanCollector {
public:
    // `sessions` rows of `points` samples each, Step apart; the step is
    // chosen so that `points` samples cover `expectedCoups` coups.
    CFanCollector(uint64_t sessions, uint64_t expectedCoups, uint32_t points = 64);

    uint64_t Step() const { return m_step; }

    // Session `row` (0 .. sessions-1): path[i] is its profit after coup i + 1.
    void Add(uint64_t row, const std::vector<float>& path);

    // The bands over the sessions added (rows never added are left out), up
    // to the first sample at or past the longest session's last coup.
    ProfitFan Bands() const;

private:
    uint64_t m_sessions;
    uint32_t m_points;
    uint64_t m_step;
    std::vector<float> m_samples;  // row-major, m_points per session
    std::vector<uint8_t> m_added;
    std::atomic<uint64_t> m_longest{0};  // coups of the longest session added
};

}  // namespace vardane::sim
