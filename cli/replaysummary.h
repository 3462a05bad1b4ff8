#pragma once
// The summary of one replay as the CLI prints it, shared by `backtest` and
// `service road`.

#include <cjson/cJSON.h>

#include <string>
#include <vector>

#include "engine/replay.h"

namespace vardane::cli {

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

// The members of `backtest --json`: strategy, settled, wins, losses, pushes,
// anti_kicks, turnover, total_profit, win_rate, largest_drawdown,
// longest_losing_run, characters, profit_history and chart. Caller owns it.
cJSON* ReplaySummaryJson(const std::string& strategy, const ReplayResult& result);

}  // namespace vardane::cli
