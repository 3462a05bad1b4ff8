/*
 * Turns the profit, running mean and bar values into pixel points for the chart. SetSeries stores
 * the values, and each Calc method then fills its own points for one cell size, so points go stale
 * when the values or the size change.
 */
#include "chartdata.h"

#include <algorithm>
#include <cmath>

namespace vardane {

namespace {

// 6H * value / range, truncated. A range of 0 (an all-zero history) has no
// scale; its points sit on the centre line instead of dividing by zero.
int ScaledOffset(int cellHeight, double value, double range) {
    // At cell height 40, value 50 of range 100 gives 120 pixels, three rows.
    if (range == 0 || !std::isfinite(value)) return 0;
    const double v = 6.0 * cellHeight * value / range;
    if (!std::isfinite(v)) return 0;
    // Converting a double outside int's range is undefined, so the bound comes before the cast.
    return static_cast<int>(std::clamp(v, -1e9, 1e9));
}

}  // namespace

void CChartData::SetSeries(const float* profit, int count, float profitRange) {
    m_fCenter = 0;
    m_nCount = std::clamp(count, 0, kChartPoints);
    m_fProfit.fill(0);
    std::copy(profit, profit + m_nCount, m_fProfit.begin());
    m_fProfitRange = profitRange;
}

int CChartData::PointX(int i, int cellWidth) {
    // Sixty points span one grid column: at width 240, point 0 sits at x 66 and point 239 at 1022,
    // which is 62 + 4 * 240.
    return static_cast<int>((i + 1) * (cellWidth / 60.0) + 62);
}

void CChartData::CalcProfitPoints(int cellHeight, int cellWidth) {
    for (int i = 0; i < m_nCount; ++i) {
        m_ptProfit[i].x = PointX(i, cellWidth);
        m_ptProfit[i].y = 6 * cellHeight -
                          ScaledOffset(cellHeight, m_fProfit[i] - m_fCenter, m_fProfitRange) + 35;
    }
}

void CChartData::CalcMeanPoints(int cellHeight, int cellWidth) {
    double sum = 0;
    for (int i = 0; i < m_nCount; ++i) {
        sum += m_fProfit[i];
        const double mean = sum / (i + 1);
        int y = 6 * cellHeight - ScaledOffset(cellHeight, mean - m_fCenter, m_fProfitRange) + 35;
        // Holds the mean inside the twelve profit rows; the profit curve has no such bound.
        y = std::min(y, 12 * cellHeight + 35);
        y = std::max(y, 35);
        m_ptMean[i] = {PointX(i, cellWidth), y};
    }
}

void CChartData::CalcBarPoints(int cellHeight, int cellWidth) {
    for (int i = 0; i < m_nCount; ++i) {
        m_ptBars[i].x = PointX(i, cellWidth);
        m_ptBars[i].y = 18 * cellHeight - ScaledOffset(cellHeight, m_fBars[i], m_fBarRange) + 35;
    }
}

}  // namespace vardane
