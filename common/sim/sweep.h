#pragma once
// Parameter sweeps: one strategy over a grid of one or two varied settings,
// every grid point playing the same sessions on the same shoes.
//
// A grid point is the run's settings with the varied values put in. Session
// j of every point plays shoes j*K .. j*K+K-1 of the seed (K: the point's
// shoes per session), exactly as a simulate run of those settings does, so
// a point's figures are that run's, and differences between points are the
// parameters', not the shoes'. A shoe is dealt once and played by every point
// with the same K (the cost of dealing is shared).
//
// Use:
//
//     SweepAxis axis;
//     if (auto why = ParseSweepAxis("stop-win=100:500:100", axis); !why.empty()) fail(why);
//     SweepSettings sweep{run, {axis}};
//     if (auto why = CheckSweepSettings(sweep); !why.empty()) fail(why);
//     SweepResult result;
//     if (!RunSweep(book, sweep, WholeGrid(sweep), result, error)) fail(error);
//     RunSummary point0 = Summarize(result.Sessions[0]);
//
// Threading: RunSweep runs sweep.Base.Threads workers, each with its own
// dealer and one engine per grid point it plays; the rule books (the run's,
// and one per point that edits the strategy's records) are shared.

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "config/rulebook.h"
#include "sim/session.h"

namespace vardane::sim {

enum class SweepParam : uint8_t {
    StopWin,
    StopLoss,
    Bankroll,
    ShoesPerSession,
    AntiKickRounds,
    AntiKickStake,
    Commission,
    StepWin,     // stepN.win: the Nth step's profit threshold
    StepLoss,    // stepN.loss: its loss threshold
    StakeScale,  // every stake of the strategy's stake rules multiplied
};

struct SweepAxis {
    std::string Name;  // as given: "stop-win", "step2.loss"
    std::string Spec;  // the whole spec as given
    SweepParam Param = SweepParam::StopWin;
    uint32_t Step = 0;  // stepN: N, from 1
    std::vector<double> Values;
};

constexpr size_t kMaxSweepPoints = 10'000;

// Reads "NAME=FROM:TO:STEP" or "NAME=v1,v2,...". Empty when it parsed, else
// why not, quoting the text it was given.
std::string ParseSweepAxis(const std::string& spec, SweepAxis& out);

struct SweepSettings {
    RunSettings Base;  // the strategy, sessions, threads and unvaried settings
    std::vector<SweepAxis> Axes;  // one or two
};

// Empty when the sweep can start (one or two axes of different names, at
// most kMaxSweepPoints points, every point's settings runnable), else why.
// Whether stepN names a step of the strategy is known only when it runs.
std::string CheckSweepSettings(const SweepSettings& sweep);

// Points in grid order: the first axis outermost.
size_t PointCount(const SweepSettings& sweep);
// The varied values of point `point`, one per axis.
std::vector<double> PointValues(const SweepSettings& sweep, size_t point);
// The run settings of point `point` (its session settings with the varied
// values in; strategy edits aside).
RunSettings PointRun(const SweepSettings& sweep, size_t point);

// Part of a sweep: the sessions [FirstSession, FirstSession + Sessions) of one point.
struct SweepCell {
    size_t Point = 0;
    uint64_t FirstSession = 0;
    uint64_t Sessions = 0;
};
// Every session of every point.
std::vector<SweepCell> WholeGrid(const SweepSettings& sweep);
// Shard `index` (1..count) of the grid's points x sessions: a contiguous
// range of them in point order; the shards together are the whole grid.
std::vector<SweepCell> GridShard(const SweepSettings& sweep, uint64_t index, uint64_t count);

struct SweepResult {
    // Per cell, in session order: the sessions finished. When stopped, every
    // cell keeps the same sessions (a session is played by every point
    // before it counts as finished).
    std::vector<std::vector<SessionFigures>> Sessions;
    bool Partial = false;
    double Seconds = 0;
};

// Plays the cells. False with `error` when the engine refuses the strategy
// or a stepN names no step of it. `progress` gets the point-sessions
// finished. `fan`, for a sweep of one cell, collects its profit paths.
bool RunSweep(const RuleBookPtr& book, const SweepSettings& sweep, const std::vector<SweepCell>& cells,
              SweepResult& result, std::string& error,
              const std::atomic<bool>* stop = nullptr, const RunProgress& progress = {},
              CFanCollector* fan = nullptr);

// One CSV row per point (after a header): its number, its varied values
// and its figures.
std::string SweepPointsCsv(const SweepSettings& sweep, const std::vector<RunSummary>& points);

// A figure to choose the best point by.
struct SweepObjective {
    const char* Name;  // "mean", "ahead", "ruined", "p5", ...
    bool Lower;        // lower is better
    double (*Of)(const RunSummary&);
};
const std::vector<SweepObjective>& SweepObjectives();
const SweepObjective* FindObjective(const std::string& name);
// The first point with the best figure; none for no points.
std::optional<size_t> BestPoint(const std::vector<RunSummary>& points,
                                const SweepObjective& objective);

// The objective's standard error over `sessions` (its summary `s`) where it
// has a closed form (mean, ahead, ruined, edge); none for the others.
std::optional<double> ObjectiveStderr(const SweepObjective& objective, const RunSummary& s,
                                      const std::vector<SessionFigures>& sessions);

}  // namespace vardane::sim
