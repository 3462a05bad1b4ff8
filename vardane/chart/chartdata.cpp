/*
 * Reduces a profit history of any length to at most 240 slots, then turns the slots into pixel
 * positions for the profit line, its running mean and the bars. SetProfitHistory has to run first,
 * because it sets the count and range the profit and mean points are computed from. The count also
 * limits the bars; entries past it keep their old points.
 */
#include "chart/chartdata.h"

#include <algorithm>
#include <cmath>

namespace vardane {

namespace {

// 6H * value / range, truncated. A range of 0 (an all-zero history) has no
// scale; its points sit on the centre line instead of dividing by zero.
int ScaledOffset(int cellHeight, double value, double range) {
    if (range == 0 || !std::isfinite(value)) return 0;
    const double v = 6.0 * cellHeight * value / range;
    if (!std::isfinite(v)) return 0;
    // The clamp comes before the cast because converting a double outside the int range is
    // undefined.
    return static_cast<int>(std::clamp(v, -1e9, 1e9));
}

}  // namespace

void CChartData::SetProfitHistory(const std::vector<float>& history) {
    m_fCenter = 0;
    const size_t size = history.size();
    float stride = static_cast<float>(size) / static_cast<float>(kChartSlots);
    if (stride < 1) stride = 1;
    const int count = static_cast<int>(std::min<size_t>(size, kChartSlots));
    m_fProfit.fill(0);
    for (int k = 1; k < count; ++k) {
        // With 480 values the stride is 2, so slot 1 takes history[0] and slot 239 takes
        // history[476].
        size_t index = static_cast<size_t>(static_cast<float>(k - 1) * stride);
        m_fProfit[k] = history[std::min(index, size - 1)];
    }
    m_nCount = count;
    float range = 0;
    for (float v : history) range = std::max(range, std::fabs(v));
    m_fProfitRange = range;
}

int CChartData::PointX(int i, int cellWidth) {
    return static_cast<int>((i + 1) * (cellWidth / 60.0) + 62);
}

void CChartData::CalcProfitPoints(int cellHeight, int cellWidth) {
    for (int i = 0; i < m_nCount; ++i) {
        m_ptProfit[i].x = PointX(i, cellWidth);
        // With rows of 14, a value equal to the range lands at y 35, zero at 119 and the negative
        // range at 203.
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
        // The mean is held to the profit band, y 35 to 203 for rows of 14.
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
