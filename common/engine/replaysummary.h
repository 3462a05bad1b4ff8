#pragma once
// The summary of one replay: its figures as text, as `vardane-cli backtest`
// prints them and the application shows them under the chart, and as JSON.

#include <cjson/cJSON.h>

#include <string>
#include <vector>

#include "engine/replay.h"

namespace vardane {

// Printed so that it reads back as the same 32-bit float ("%.9g").
std::string FloatText(float v);
cJSON* FloatJson(float v);

// A double-precision total: as the float it rounds to ("%.9g", so the text
// of a profit the engine's float still holds is unchanged) below 2^23, with
// its cents ("%.2f") from there on, where a float no longer holds them.
std::string ProfitText(double v);
cJSON* ProfitJson(double v);

// Won bets over decided ones (pushes excluded); 0 when none was decided.
double WinRate(const ReplayResult& result);

// The figures of a replay's summary, in the order they are shown.
enum class ReplayFigure {
    Characters,
    Settled,
    Wins,
    Losses,
    Pushes,
    WinRate,  // "-" when no bet was decided
    Turnover,
    FinalProfit,
    LargestDrawdown,
    LongestLosingRun,
    AntiKicks,
};

struct ReplayFigureText {
    ReplayFigure figure;
    std::string text;
};

// Every figure of `result` as text (win rate "33.3%"; profit and drawdown by ProfitText).
std::vector<ReplayFigureText> ReplayFigureTexts(const ReplayResult& result);

// The members of `backtest --json`: strategy, settled, wins, losses, pushes,
// anti_kicks, turnover, total_profit, win_rate, largest_drawdown,
// longest_losing_run, characters, profit_history and chart. Caller owns it.
cJSON* ReplaySummaryJson(const std::string& strategy, const ReplayResult& result);

}  // namespace vardane
