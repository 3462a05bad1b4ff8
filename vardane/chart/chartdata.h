#pragma once
// The profit chart's data: up to 240 sampled profit values, the bar series of
// the lower band, the scales and the pixel points computed from them. Owned by
// the document (the app) or by a back-test run (the CLI); plain values, no Qt,
// used on one thread at a time.

#include <array>
#include <string>
#include <vector>

namespace vardane {

constexpr int kChartSlots = 240;

struct ChartPoint {
    int x = 0;
    int y = 0;
    bool operator==(const ChartPoint&) const = default;
};

class CChartData {
public:
    // Everything back to the state of a new document: series 0, range 0, bar range 1.
    void Reset() { *this = CChartData(); }

    // Samples a profit history into the profit series: slot 0 is 0, slot k the
    // history value at trunc((k - 1) * stride) with stride = size / 240 (at least 1);
    // at most 240 points. The profit range becomes the largest absolute value of the
    // whole history and the centre 0.
    void SetProfitHistory(const std::vector<float>& history);

    // Pixel positions for rows of height `cellHeight` and columns of width `cellWidth`.
    void CalcProfitPoints(int cellHeight, int cellWidth);
    void CalcMeanPoints(int cellHeight, int cellWidth);
    void CalcBarPoints(int cellHeight, int cellWidth);

    // x of point i: trunc((i + 1) * (W / 60.0) + 62).
    static int PointX(int i, int cellWidth);

    int m_nTableId = 0;
    std::string m_strTableName;
    float m_fCenter = 0;
    std::array<float, kChartSlots> m_fProfit{};
    int m_nCount = 0;
    float m_fProfitRange = 0;
    std::array<float, kChartSlots> m_fBars{};
    float m_fBarRange = 1.0f;
    std::array<ChartPoint, kChartSlots> m_ptProfit{};
    std::array<ChartPoint, kChartSlots> m_ptMean{};
    std::array<ChartPoint, kChartSlots> m_ptBars{};
};

}  // namespace vardane
