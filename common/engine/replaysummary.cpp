/*
 * Turns a finished replay into display text and a JSON tree. The small formatters fix how floats
 * and totals are written, and both summary builders call them, so a profit reads the same in
 * either form. Nothing is kept between calls.
 */
#include "engine/replaysummary.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace vardane {

std::string FloatText(float v) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.9g", double(v));
    return buffer;
}

cJSON* FloatJson(float v) {
    // A raw node is printed verbatim, so the nine digits survive; it is not a cJSON number, and
    // code reading the tree gets a string.
    return cJSON_CreateRaw(FloatText(v).c_str());
}

std::string ProfitText(double v) {
    // Below the limit -0.95 passes through a float and prints as -0.949999988.
    if (std::fabs(v) < 8388608.0) return FloatText(float(v));
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%.2f", v);
    return buffer;
}

cJSON* ProfitJson(double v) {
    return cJSON_CreateRaw(ProfitText(v).c_str());
}

double WinRate(const ReplayResult& r) {
    const uint64_t decided = r.Figures.Wins + r.Figures.Losses;
    return decided > 0 ? double(r.Figures.Wins) / double(decided) : 0;
}

std::vector<ReplayFigureText> ReplayFigureTexts(const ReplayResult& r) {
    char rate[32] = "-";
    const RoundFigures& f = r.Figures;
    // WinRate gives 0 when nothing was decided, which would read as "0.0%", like a run of losses,
    // so the dash stays.
    if (f.Wins + f.Losses > 0) std::snprintf(rate, sizeof rate, "%.1f%%", WinRate(r) * 100);
    return {
        {ReplayFigure::Characters, std::to_string(r.Characters)},
        {ReplayFigure::Settled, std::to_string(f.Settled)},
        {ReplayFigure::Wins, std::to_string(f.Wins)},
        {ReplayFigure::Losses, std::to_string(f.Losses)},
        {ReplayFigure::Pushes, std::to_string(f.Pushes)},
        {ReplayFigure::WinRate, rate},
        {ReplayFigure::Turnover, std::to_string(f.Turnover)},
        {ReplayFigure::FinalProfit, ProfitText(f.Profit)},
        {ReplayFigure::LargestDrawdown, ProfitText(f.LargestDrawdown)},
        {ReplayFigure::LongestLosingRun, std::to_string(f.LongestLosingRun)},
        {ReplayFigure::AntiKicks, std::to_string(f.AntiKicks)},
    };
}

cJSON* ReplaySummaryJson(const std::string& strategy, const ReplayResult& r) {
    // Turnover and profit come from these wide figures, not from the engine's 32-bit ones in r.
    const RoundFigures& f = r.Figures;
    cJSON* o = cJSON_CreateObject();
    cJSON_AddStringToObject(o, "strategy", strategy.c_str());
    cJSON_AddNumberToObject(o, "settled", double(f.Settled));
    cJSON_AddNumberToObject(o, "wins", double(f.Wins));
    cJSON_AddNumberToObject(o, "losses", double(f.Losses));
    cJSON_AddNumberToObject(o, "pushes", double(f.Pushes));
    cJSON_AddNumberToObject(o, "anti_kicks", double(f.AntiKicks));
    cJSON_AddNumberToObject(o, "turnover", double(f.Turnover));
    cJSON_AddItemToObject(o, "total_profit", ProfitJson(f.Profit));
    // A fraction, not a percentage: 1 win in 3 decided bets gives 0.333333343.
    cJSON_AddItemToObject(o, "win_rate", FloatJson(float(WinRate(r))));
    cJSON_AddItemToObject(o, "largest_drawdown", ProfitJson(f.LargestDrawdown));
    cJSON_AddNumberToObject(o, "longest_losing_run", f.LongestLosingRun);
    cJSON_AddNumberToObject(o, "characters", double(r.Characters));
    cJSON_AddNumberToObject(o, "unknown_characters", double(r.UnknownCharacters));
    // Already attached to o, so deleting o frees it; without KeepHistory it stays empty.
    cJSON* history = cJSON_AddArrayToObject(o, "profit_history");
    for (float v : r.ProfitHistory) cJSON_AddItemToArray(history, FloatJson(v));
    cJSON* chart = cJSON_AddObjectToObject(o, "chart");
    cJSON_AddNumberToObject(chart, "count", r.Chart.m_nCount);
    cJSON* profit = cJSON_AddArrayToObject(chart, "profit");
    // Slots past m_nCount are unused; three history values give four points, the first 0.
    for (int i = 0; i < r.Chart.m_nCount; ++i)
        cJSON_AddItemToArray(profit, FloatJson(r.Chart.m_fProfit[i]));
    // Can exceed every listed point, since sampling may pass over the extreme.
    cJSON_AddItemToObject(chart, "range", FloatJson(r.Chart.m_fProfitRange));
    return o;
}

}  // namespace vardane
