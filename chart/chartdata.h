#pragma once
// The profit chart's data: up to kChartPoints sampled profit values, the bar series of
// the lower band, the scales and the pixel points computed from them. Owned by
// the document (the app) or by a back-test run (the CLI); plain values, no Qt,
// used on one thread at a time.

#include <array>
#include <string>
#include <vector>

#include "engine/replaychart.h"

namespace vardane {

struct ChartPoint {
    int x = 0;
    int y = 0;
    bool operator==(const ChartPoint&) const = default;
};

class CChartData {
public:
    // Everything back to the state of a new document: series 0, range 0, bar range 1.
    void Reset() { *this = CChartData(); }

    // Takes a sampled profit series of `count` points (at most kChartPoints)
    // and its range; the centre becomes 0.
    void SetSeries(const float* profit, int count, float profitRange);
    // The same for a replay's series.
    void SetSeries(const ReplayChart& series) {
        SetSeries(series.m_fProfit.data(), series.m_nCount, series.m_fProfitRange);
    }

    // Pixel positions for rows of height `cellHeight` and columns of width `cellWidth`.
    void CalcProfitPoints(int cellHeight, int cellWidth);
    void CalcMeanPoints(int cellHeight, int cellWidth);
    void CalcBarPoints(int cellHeight, int cellWidth);

    // x of point i: trunc((i + 1) * (W / 60.0) + 62).
    static int PointX(int i, int cellWidth);

    int m_nTableId = 0;
    std::string m_strTableName;
    bool m_bLive = false;  // a live session: the name is its platform's, the id slot says 实盘
    float m_fCenter = 0;
    std::array<float, kChartPoints> m_fProfit{};
    int m_nCount = 0;
    float m_fProfitRange = 0;
    std::array<float, kChartPoints> m_fBars{};
    float m_fBarRange = 1.0f;
    std::array<ChartPoint, kChartPoints> m_ptProfit{};
    std::array<ChartPoint, kChartPoints> m_ptMean{};
    std::array<ChartPoint, kChartPoints> m_ptBars{};
};

}  // namespace vardane
