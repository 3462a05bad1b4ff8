/*
 * Samples each session's profit path at evenly spaced coups into its own row, then takes
 * percentiles down each column. Bands reads the samples without a lock, so the Add calls must be
 * finished first.
 */
#include "sim/profitfan.h"

#include <algorithm>

#include "sim/session.h"

namespace vardane::sim {

// The step rounds up so the last point reaches expectedCoups: 1001 coups with 101 points give step
// 11 and a last point at 1100. The minimum of 2 points keeps the divisor above zero.
CFanCollector::CFanCollector(uint64_t sessions, uint64_t expectedCoups, uint32_t points)
    : m_sessions(sessions),
      m_points(std::max<uint32_t>(points, 2)),
      m_step(std::max<uint64_t>(1, (expectedCoups + m_points - 2) / (m_points - 1))),
      m_samples(size_t(sessions) * m_points),
      m_added(size_t(sessions)) {}

void CFanCollector::Add(uint64_t row, const std::vector<float>& path) {
    if (row >= m_sessions) return;
    float* out = &m_samples[size_t(row) * m_points];
    out[0] = 0;  // before the first coup
    for (uint32_t k = 1; k < m_points; ++k) {
        const uint64_t coup = k * m_step;  // path[coup - 1] is the profit after it
        // A path that ended early holds its last profit: with 25 coups, coup 30 reads path[24].
        out[k] = path.empty() ? 0.0f : path[size_t(std::min<uint64_t>(coup, path.size()) - 1)];
    }
    m_added[size_t(row)] = 1;
    uint64_t longest = m_longest.load(std::memory_order_relaxed);
    // A failed exchange reloads longest, so the loop ends once the stored maximum is large enough.
    while (path.size() > longest && !m_longest.compare_exchange_weak(longest, path.size())) {
    }
}

ProfitFan CFanCollector::Bands() const {
    ProfitFan fan;
    std::vector<double> column;
    column.reserve(size_t(m_sessions));
    for (uint32_t k = 0; k < m_points; ++k) {
        column.clear();
        for (uint64_t r = 0; r < m_sessions; ++r)
            if (m_added[size_t(r)]) column.push_back(m_samples[size_t(r) * m_points + k]);
        if (column.empty()) break;
        std::sort(column.begin(), column.end());
        std::array<double, 5> band{};
        for (size_t i = 0; i < band.size(); ++i) band[i] = Percentile(column, kFanPercentiles[i]);
        fan.Coups.push_back(k * m_step);
        fan.Bands.push_back(band);
        // Later points would only repeat the final profits: longest 25 with step 10 stops at coup
        // 30.
        if (k * m_step >= m_longest.load()) break;
    }
    return fan;
}

}  // namespace vardane::sim
