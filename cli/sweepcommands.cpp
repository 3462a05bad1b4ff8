// sweep: one strategy over a grid of one or two varied settings, every point
// on the same sessions and shoes; and merge of a sweep's shards.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "cli.h"
#include "pictures.h"
#include "sim/sweep.h"
#include "simshared.h"
#include "util/fileutil.h"
#include "util/jsonutil.h"

namespace vardane::cli {

namespace {

// Every point's finished sessions, in grid order.
struct SweepOutcome {
    // The grid and the base settings that every figure below was played with. A merge rebuilds it
    // from the shards' own JSON.
    sim::SweepSettings Sweep;
    // The outer index is the grid point and the inner vectors hold that point's sessions.
    // PrintSweep and Validate rely on this order, since they pass the same index to
    // sim::PointValues and sim::PointRun.
    std::vector<std::vector<sim::SessionFigures>> Sessions;
    // True when a run stopped before all its sessions were played. The figures are still printed,
    // but the command then ends with kFailed.
    bool Partial = false;
    // Time spent on the grid. A merge of shards adds up their times here, and an MPI run replaces
    // that sum with the time that passed at rank 0.
    double Seconds = 0;
};

// The best point played again on fresh seeds.
struct Validation {
    // The number of seeds asked for, which after Ctrl-C can be more than were played; Partial
    // tells the two cases apart.
    uint64_t Seeds = 0;
    sim::RunSummary Out;  // all the fresh sessions together
    // The objective's figure for the same point: InSample from the sweep's own sessions, which
    // also chose the point, OutOfSample from the pooled fresh ones.
    double InSample = 0, OutOfSample = 0;
    // Empty when the objective has no standard error of its own and fewer than two seeds were
    // played, as no spread can then be measured.
    std::optional<double> Stderr;  // of the difference
    bool Partial = false;
};

// Fifteen significant digits keep a decimal as it was typed: 0.1 prints as 0.1, where seventeen
// digits would give 0.10000000000000001. %g also drops trailing zeros, so 2.0 prints as 2.
std::string ValueText(double v) {
    char text[40];
    std::snprintf(text, sizeof text, "%.15g", v);
    return text;
}

// One member per axis, named after it, with the value the axis takes at this point. PointValues
// gives the values in the order of Axes. The caller owns the returned object until it is added to
// a tree.
cJSON* ParamsJson(const sim::SweepSettings& sweep, size_t point) {
    cJSON* params = cJSON_CreateObject();
    const std::vector<double> values = sim::PointValues(sweep, point);
    for (size_t a = 0; a < sweep.Axes.size(); ++a)
        cJSON_AddNumberToObject(params, sweep.Axes[a].Name.c_str(), values[a]);
    return params;
}

// The same pairs as ParamsJson in one line for the table's closing text, as in "a 1, b 0.5" for
// axes named a and b.
std::string ParamsText(const sim::SweepSettings& sweep, size_t point) {
    const std::vector<double> values = sim::PointValues(sweep, point);
    std::string text;
    for (size_t a = 0; a < sweep.Axes.size(); ++a)
        text += (a ? ", " : "") + sweep.Axes[a].Name + " " + ValueText(values[a]);
    return text;
}

// Both the axis's spec and its expanded values are written. MergeSweepShards parses the spec again
// to rebuild the axis, while the values only count there as part of the text that must be equal in
// every shard. The caller owns the array.
cJSON* GridJson(const sim::SweepSettings& sweep) {
    cJSON* grid = cJSON_CreateArray();
    for (const sim::SweepAxis& axis : sweep.Axes) {
        cJSON* a = cJSON_CreateObject();
        cJSON_AddStringToObject(a, "name", axis.Name.c_str());
        cJSON_AddStringToObject(a, "spec", axis.Spec.c_str());
        cJSON_AddItemToObject(a, "values",
                              cJSON_CreateDoubleArray(axis.Values.data(), int(axis.Values.size())));
        cJSON_AddItemToArray(grid, a);
    }
    return grid;
}

// The base settings as simulate's "settings" object shows them.
cJSON* SettingsJson(const sim::SweepSettings& sweep) {
    // An empty summary is enough because only the settings are kept. The object has to be
    // detached, since the rest of the tree is freed when `run` goes out of scope; after that the
    // caller owns it.
    CJsonPtr run = RunJson(sweep.Base, sim::RunSummary{}, 1, 1, sweep.Base.Sessions, false);
    return cJSON_DetachItemFromObject(run.get(), "settings");
}

std::string ValidationText(const sim::SweepObjective& objective, const Validation& v,
                           const sim::SweepSettings& sweep) {
    std::ostringstream out;
    const uint64_t seed = sweep.Base.Session.Seed;
    // The fresh seeds follow the sweep's own: with seed 7 and three seeds this prints "(8 to 10)".
    out << "validation on " << v.Seeds << " fresh seed(s) (" << seed + 1 << " to " << seed + v.Seeds
        << ", " << sweep.Base.Sessions << " sessions each)" << (v.Partial ? ", PARTIAL" : "")
        << ": " << objective.Name << " in sample " << Fixed(v.InSample, 4) << ", out of sample "
        << Fixed(v.OutOfSample, 4) << ", difference " << Fixed(v.InSample - v.OutOfSample, 4);
    // The difference is also given in units of its standard error: 0.6 with an error of 0.2 prints
    // as 3.0 of them. An error of zero prints 0.0 instead of dividing by it.
    if (v.Stderr)
        out << " ± " << Fixed(*v.Stderr, 4) << " (standard error; "
            << Fixed(*v.Stderr > 0 ? (v.InSample - v.OutOfSample) / *v.Stderr : 0.0, 1)
            << " of them)";
    else
        out << " (no standard error: give --validate 2 or more)";
    out << "\nout of sample: mean " << Fixed(v.Out.Mean) << " ± " << Fixed(v.Out.Stderr)
        << ", edge " << Fixed(100 * v.Out.Edge, 3) << "% of turnover, ahead "
        << Fixed(100 * v.Out.Ahead) << "%, ruined " << Fixed(100 * v.Out.Ruined) << "%\n";
    return out.str();
}

// What one process prints for the whole grid: the points' CSV file, the
// picture, then --json or the table.
int PrintSweep(const SweepOutcome& outcome, const sim::SweepObjective& objective,
               const std::optional<Validation>& validation, const std::optional<std::string>& csv,
               bool json, const PictureOptions& picture, Io& io) {
    const sim::SweepSettings& sweep = outcome.Sweep;
    std::vector<sim::RunSummary> points;
    // Counts the coups of the grid only. Those played in validation are left out of the speed
    // printed at the end.
    uint64_t coups = 0;
    for (const auto& sessions : outcome.Sessions) {
        points.push_back(sim::Summarize(sessions));
        coups += points.back().Coups;
    }
    // Empty when no point can be called best. The table then leaves out the "best by" line, and
    // the JSON keeps a "best" object that names only the objective.
    const std::optional<size_t> best = sim::BestPoint(points, objective);
    // The CSV file and the picture are written before anything goes to io.out, so a failed write
    // ends the command with no report on standard output. A picture that fails leaves the CSV file
    // already written.
    if (csv && !WriteFileAtomic(*csv, sim::SweepPointsCsv(sweep, points))) {
        io.err << "vardane-cli: cannot write " << *csv << "\n";
        return kFailed;
    }
    if (picture.file) {
        std::string error;
        // `error` serves both steps: it holds the reason whether no writer could be had or the
        // writing itself failed.
        IPngWriter* writer = PngWriter(&error);
        if (!writer || !writer->WriteSweep(MakeSweepPicture(sweep, objective, points, best),
                                           picture.width, picture.height, *picture.file, &error)) {
            io.err << "vardane-cli: cannot write the picture: " << error << "\n";
            return kFailed;
        }
    }
    const double seconds = outcome.Seconds;
    if (json) {
        CJsonPtr root(cJSON_CreateObject());
        cJSON_AddStringToObject(root.get(), "strategy", sweep.Base.Strategy.c_str());
        cJSON_AddItemToObject(root.get(), "grid", GridJson(sweep));
        cJSON* list = cJSON_AddArrayToObject(root.get(), "points");
        for (size_t p = 0; p < points.size(); ++p) {
            // Each point is shown as simulate would show a run with that point's settings, as
            // shard 1 of 1.
            CJsonPtr point = RunJson(sim::PointRun(sweep, p), points[p], 1, 1, sweep.Base.Sessions,
                                     outcome.Partial);
            cJSON* item = cJSON_CreateObject();
            cJSON_AddItemToObject(item, "params", ParamsJson(sweep, p));
            // Moves the members of the run's JSON up beside "params" instead of nesting them. The
            // next pointer is read first because detaching clears it, and the name is copied
            // because adding a member under a key replaces its key string.
            for (cJSON* member = point->child; member;) {
                cJSON* next = member->next;
                const std::string name = member->string;
                cJSON_AddItemToObject(item, name.c_str(),
                                      cJSON_DetachItemViaPointer(point.get(), member));
                member = next;
            }
            cJSON_AddItemToArray(list, item);
        }
        cJSON* b = cJSON_AddObjectToObject(root.get(), "best");
        cJSON_AddStringToObject(b, "objective", objective.Name);
        if (best) {
            cJSON_AddNumberToObject(b, "point", double(*best));
            cJSON_AddItemToObject(b, "params", ParamsJson(sweep, *best));
            cJSON_AddNumberToObject(b, objective.Name, objective.Of(points[*best]));
        }
        if (validation) {
            const Validation& v = *validation;
            cJSON* o = cJSON_AddObjectToObject(root.get(), "validation");
            cJSON_AddNumberToObject(o, "seeds", double(v.Seeds));
            // Written as text because a JSON number read as a double is exact only up to 2^53, and
            // a seed may be any 64-bit value.
            cJSON_AddStringToObject(o, "first_seed",
                                    std::to_string(sweep.Base.Session.Seed + 1).c_str());
            cJSON_AddNumberToObject(o, "in_sample", v.InSample);
            cJSON_AddNumberToObject(o, "out_of_sample", v.OutOfSample);
            cJSON_AddNumberToObject(o, "difference", v.InSample - v.OutOfSample);
            // An explicit null keeps the member present for readers when no standard error could
            // be worked out.
            if (v.Stderr)
                cJSON_AddNumberToObject(o, "stderr", *v.Stderr);
            else
                cJSON_AddNullToObject(o, "stderr");
            CJsonPtr figures = RunJson(sim::PointRun(sweep, *best), v.Out, 1, 1,
                                       v.Out.Sessions, v.Partial);
            // These settings come from the sweep's own run and not from the fresh seeds, so they
            // would mislead beside the validation figures.
            cJSON_DeleteItemFromObject(figures.get(), "settings");
            // release() hands the tree over to `o`; otherwise both `figures` and `root` would free
            // it.
            cJSON_AddItemToObject(o, "figures", figures.release());
            if (v.Partial) cJSON_AddTrueToObject(o, "partial");
        }
        if (outcome.Partial) cJSON_AddTrueToObject(root.get(), "partial");
        cJSON* timing = cJSON_AddObjectToObject(root.get(), "timing");
        cJSON_AddNumberToObject(timing, "seconds", seconds);
        // After a merge the seconds are the sum over the shards, so this is the speed per second
        // of shard time, not of elapsed time.
        cJSON_AddNumberToObject(timing, "coups_per_second",
                                seconds > 0 ? double(coups) / seconds : 0);
        cJSON_AddNumberToObject(timing, "threads", sweep.Base.Threads);
        io.out << PrintJson(root.get()) << "\n";
    } else {
        const sim::RunSettings& base = sweep.Base;
        io.out << "strategy " << base.Strategy << ", seed " << base.Session.Seed << ", "
               << base.Session.Shoe.Decks << " decks, cut card " << base.Session.Shoe.CutCard
               << ", " << base.Sessions
               << " sessions per point: every point plays the same sessions on the same shoes\n";
        for (const sim::SweepAxis& axis : sweep.Axes)
            io.out << "varied: " << axis.Spec << " (" << axis.Values.size() << " values)\n";
        if (outcome.Partial)
            io.out << "PARTIAL: stopped before every session was played; every point shows the "
                      "same sessions finished\n";
        // Row 0 is the header: the axis names, then the fixed columns. The pushes in the loop
        // below must keep the same order and number, since nothing else ties a cell to its
        // heading.
        std::vector<std::vector<std::string>> rows(1);
        for (const sim::SweepAxis& axis : sweep.Axes) rows[0].push_back(axis.Name);
        for (const char* h : {"mean", "stdev", "stderr", "p1", "p5", "p25", "p50", "p75", "p95",
                              "p99", "ahead", "ruined", "dd50", "dd95", "turnover", "edge"})
            rows[0].push_back(h);
        for (size_t p = 0; p < points.size(); ++p) {
            const sim::RunSummary& s = points[p];
            std::vector<std::string> row;
            for (double v : sim::PointValues(sweep, p)) row.push_back(ValueText(v));
            for (double v : {s.Mean, s.Stdev, s.Stderr}) row.push_back(Fixed(v));
            // Fills the columns p1 to p99, so Profit has to hold its values in the order of those
            // seven headings.
            for (double v : s.Profit) row.push_back(Fixed(v));
            row.push_back(Fixed(100 * s.Ahead) + "%");
            row.push_back(Fixed(100 * s.Ruined) + "%");
            row.push_back(Fixed(s.Drawdown[0]));
            row.push_back(Fixed(s.Drawdown[1]));
            row.push_back(std::to_string(s.Turnover));
            row.push_back(Fixed(100 * s.Edge, 3) + "%");
            rows.push_back(std::move(row));
        }
        // With 0 left columns every column is aligned to the right, the varied values included.
        io.out << TextTable(rows, 0);
        if (best)
            io.out << "best by " << objective.Name << ": " << ParamsText(sweep, *best) << ": "
                   << Fixed(objective.Of(points[*best]), 4) << "\n";
        if (validation) io.out << ValidationText(objective, *validation, sweep);
        char line[128];
        std::snprintf(line, sizeof line, "%.2f s, %.0f coups/s\n", seconds,
                      seconds > 0 ? double(coups) / seconds : 0.0);
        io.out << line;
        if (picture.file) io.out << "Picture written to " << *picture.file << "\n";
    }
    // A partial sweep or a partial validation is printed in full but still returns kFailed, so a
    // script can tell it from a finished one.
    return outcome.Partial || (validation && validation->Partial) ? kFailed : kOk;
}

// Plays the given cells with one progress line over all of them; returns false with `error` set
// when sim::RunSweep refuses. The caller must hold an InterruptScope for Ctrl-C to stop the run
// early. The progress line is local, so it is cleared before the caller prints anything.
bool RunGrid(CWorkspace& ws, const sim::SweepSettings& sweep,
             const std::vector<sim::SweepCell>& cells, Io& progressIo, sim::SweepResult& result,
             std::string& error) {
    uint64_t total = 0;
    // The total covers only the cells given, so a shard or an MPI rank shows progress through its
    // own part.
    for (const sim::SweepCell& c : cells) total += c.Sessions;
    ProgressLine progress(progressIo, total);
    return sim::RunSweep(ws.RuleBook(), sweep, cells, result, error, &g_interrupted,
                         progress.For(0));
}

// The best point again on seeds seed+1 .. seed+count, as many sessions each.
bool Validate(CWorkspace& ws, const SweepOutcome& outcome, const sim::SweepObjective& objective,
              uint64_t count, Io& io, Validation& v, std::string& error) {
    // The best point is worked out from the sessions here just as PrintSweep does it, so both
    // settle on the same one.
    const sim::SweepSettings& sweep = outcome.Sweep;
    std::vector<sim::RunSummary> points;
    for (const auto& sessions : outcome.Sessions) points.push_back(sim::Summarize(sessions));
    const std::optional<size_t> best = sim::BestPoint(points, objective);
    if (!best) return true;
    v.Seeds = count;
    v.InSample = objective.Of(points[*best]);
    sim::SweepSettings one = sweep;
    const std::vector<double> values = sim::PointValues(sweep, *best);
    // Cuts each axis down to the best point's value, which turns a grid of, say, 3 x 4 = 12 points
    // into one of a single point. Its sessions are then all in result.Sessions[0]. Only Values
    // changes; the axis's Spec still names the full range.
    for (size_t a = 0; a < one.Axes.size(); ++a) one.Axes[a].Values = {values[a]};
    std::vector<sim::SessionFigures> pooled;
    std::vector<double> perSeed;
    for (uint64_t k = 1; k <= count && !g_interrupted; ++k) {
        // Other seeds than the sweep's are needed because the best point was picked for its result
        // on the sweep's sessions, and so tends to look better there than it is.
        one.Base.Session.Seed = sweep.Base.Session.Seed + k;
        sim::SweepResult result;
        if (!RunGrid(ws, one, sim::WholeGrid(one), io, result, error)) return false;
        v.Partial = v.Partial || result.Partial;
        // The figure for each seed is kept beside the pooled sessions, as the spread between seeds
        // is needed below when the objective has no standard error of its own.
        perSeed.push_back(objective.Of(sim::Summarize(result.Sessions[0])));
        pooled.insert(pooled.end(), result.Sessions[0].begin(), result.Sessions[0].end());
    }
    // Ctrl-C between two seeds leaves no partial result behind, so a count of seeds that falls
    // short marks it here.
    v.Partial = v.Partial || perSeed.size() < count;
    v.Out = sim::Summarize(pooled);
    v.OutOfSample = objective.Of(v.Out);
    const auto inError = sim::ObjectiveStderr(objective, points[*best], outcome.Sessions[*best]);
    const auto outError = sim::ObjectiveStderr(objective, v.Out, pooled);
    if (inError && outError) {
        // The two samples are independent, so their errors add as squares: 0.3 and 0.4 give 0.5.
        v.Stderr = std::hypot(*inError, *outError);
    } else if (perSeed.size() >= 2) {
        // No closed form: the spread of the figure from seed to seed.
        double mean = 0, squares = 0;
        // For figures 1 and 3 from two seeds the mean is 2, the squares add up to 2 and sd is the
        // root of 2/1, about 1.41. Dividing by size - 1 is why at least two seeds are needed.
        for (double x : perSeed) mean += x / double(perSeed.size());
        for (double x : perSeed) squares += (x - mean) * (x - mean);
        const double sd = std::sqrt(squares / double(perSeed.size() - 1));
        // The in-sample figure comes from one seed and varies by sd; the out-of-sample one rests
        // on n seeds and varies by about sd/sqrt(n). Their difference so varies by sd * sqrt(1 +
        // 1/n): for sd 2 and n 4, about 2.24.
        v.Stderr = sd * std::sqrt(1 + 1 / double(perSeed.size()));
    }
    return true;
}

// A shard's --json: the grid, the settings, and each of its cells' session rows.
std::string ShardJson(const sim::SweepSettings& sweep, const sim::SweepObjective& objective,
                      uint64_t index, uint64_t count, const std::vector<sim::SweepCell>& cells,
                      const sim::SweepResult& result) {
    CJsonPtr root(cJSON_CreateObject());
    cJSON* place = cJSON_AddObjectToObject(root.get(), "sweep_shard");
    cJSON_AddNumberToObject(place, "index", double(index));
    cJSON_AddNumberToObject(place, "count", double(count));
    // Strategy, objective, grid and settings are repeated in every shard. The merge compares them
    // to see that the shards belong together, and rebuilds the sweep from the first one.
    cJSON_AddStringToObject(root.get(), "strategy", sweep.Base.Strategy.c_str());
    cJSON_AddStringToObject(root.get(), "objective", objective.Name);
    cJSON_AddItemToObject(root.get(), "grid", GridJson(sweep));
    cJSON_AddItemToObject(root.get(), "settings", SettingsJson(sweep));
    cJSON* list = cJSON_AddArrayToObject(root.get(), "cells");
    for (size_t c = 0; c < cells.size(); ++c) {
        cJSON* cell = cJSON_CreateObject();
        // The cell states its place so that the merge can check it against the cell it expects
        // there.
        cJSON_AddNumberToObject(cell, "point", double(cells[c].Point));
        cJSON_AddNumberToObject(cell, "first_session", double(cells[c].FirstSession));
        cJSON* rows = cJSON_AddArrayToObject(cell, "session_rows");
        // A run that was stopped may give fewer rows than the cell has sessions; the "partial"
        // mark below lets a merge accept that.
        for (const sim::SessionFigures& f : result.Sessions[c])
            cJSON_AddItemToArray(rows, SessionRow(f));
        cJSON_AddItemToArray(list, cell);
    }
    if (result.Partial) cJSON_AddTrueToObject(root.get(), "partial");
    cJSON* timing = cJSON_AddObjectToObject(root.get(), "timing");
    cJSON_AddNumberToObject(timing, "seconds", result.Seconds);
    return PrintJson(root.get());
}

// The shards of one sweep, in any order, into the whole grid; false with
// `error` (one line) for a shard of another sweep, a missing, repeated or
// damaged one. With `allowPartial`, shards stopped early give what they
// finished, marked partial.
bool MergeSweepShards(std::vector<ShardText>& shards, bool allowPartial, SweepOutcome& outcome,
                      const sim::SweepObjective*& objective, std::string& error) {
    // Strategy, objective, grid and settings of the first shard as one text; each later shard must
    // give exactly the same. The number of shards is compared apart from it.
    std::string identity;
    uint64_t count = 0;
    std::vector<CJsonPtr> roots;
    for (const ShardText& shard : shards) {
        CJsonPtr root = ParseJson(shard.text);
        const cJSON* place = root ? cJSON_GetObjectItem(root.get(), "sweep_shard") : nullptr;
        if (!place || !cJSON_IsArray(cJSON_GetObjectItem(root.get(), "cells"))) {
            error = shard.from + " is not a shard of a sweep";
            return false;
        }
        if (cJSON_GetObjectItem(root.get(), "partial") && !allowPartial) {
            error = shard.from + " is a partial run";
            return false;
        }
        CJsonString grid(cJSON_PrintUnformatted(cJSON_GetObjectItem(root.get(), "grid")));
        CJsonString settings(cJSON_PrintUnformatted(cJSON_GetObjectItem(root.get(), "settings")));
        const uint64_t n = uint64_t(cJSON_GetNumberValue(cJSON_GetObjectItem(place, "count")));
        const std::string mine = JsonString(root.get(), "strategy") + "\n" +
                                 JsonString(root.get(), "objective") + "\n" +
                                 (grid ? grid.get() : "") + (settings ? settings.get() : "");
        if (roots.empty()) {
            identity = mine;
            count = n;
        } else if (mine != identity || n != count) {
            error = shard.from + " comes from another sweep, seed or configuration";
            return false;
        }
        // The parsed trees are kept because the rows are read only after all shards are known to
        // match and have been sorted.
        roots.push_back(std::move(root));
    }
    if (roots.empty() || count != roots.size()) {
        error = std::to_string(count) + " shards make the sweep, " + std::to_string(roots.size()) +
                " given";
        return false;
    }
    // Sorted by index, shard i + 1 must stand at position i. With indexes 1, 3, 3 of 3, the second
    // position holds 3 where 2 is expected, and the loop below reports shard 2 as missing or
    // repeated.
    std::sort(roots.begin(), roots.end(), [](const CJsonPtr& a, const CJsonPtr& b) {
        return JsonUInt(cJSON_GetObjectItem(a.get(), "sweep_shard"), "index") <
               JsonUInt(cJSON_GetObjectItem(b.get(), "sweep_shard"), "index");
    });
    // The sweep's settings, from its grid's specs and settings.
    const cJSON* first = roots[0].get();
    objective = sim::FindObjective(JsonString(first, "objective"));
    sim::SweepSettings& sweep = outcome.Sweep;
    // Starts from default settings, so what the shards' JSON does not carry, such as the thread
    // count, stays at its default.
    sweep = sim::SweepSettings{};
    sweep.Base.Strategy = JsonString(first, "strategy");
    const cJSON* settings = cJSON_GetObjectItem(first, "settings");
    sweep.Base.Sessions = uint64_t(cJSON_GetNumberValue(cJSON_GetObjectItem(settings, "sessions")));
    ReadSessionSettings(settings, sweep.Base.Session);
    // ReadSessionSettings leaves the seed out, so it is read here from its text. An objective name
    // that is not known also counts as damage.
    bool ok = objective && ParseUnsigned(JsonString(settings, "seed"), sweep.Base.Session.Seed);
    for (const cJSON* axis = cJSON_GetObjectItem(first, "grid")->child; ok && axis;
         axis = axis->next) {
        sim::SweepAxis a;
        // ParseSweepAxis returns the reason for a failure, so an empty text means success.
        ok = sim::ParseSweepAxis(JsonString(axis, "spec"), a).empty();
        sweep.Axes.push_back(a);
    }
    if (!ok || !sim::CheckSweepSettings(sweep).empty()) {
        error = "the shards' grid or settings are damaged";
        return false;
    }
    outcome.Sessions.assign(sim::PointCount(sweep), {});
    outcome.Partial = false;
    outcome.Seconds = 0;
    for (size_t i = 0; i < roots.size(); ++i) {
        const cJSON* root = roots[i].get();
        const std::string which = "shard " + std::to_string(i + 1);
        if (JsonUInt(cJSON_GetObjectItem(root, "sweep_shard"), "index") != i + 1) {
            error = which + " is missing or repeated";
            return false;
        }
        const bool partial = cJSON_GetObjectItem(root, "partial") != nullptr;
        outcome.Partial = outcome.Partial || partial;
        // The split is worked out again from the settings, and each shard's cells must match it
        // one by one. Changing how GridShard divides a grid would therefore make the merge refuse
        // shards written before the change.
        const std::vector<sim::SweepCell> cells = sim::GridShard(sweep, i + 1, count);
        const cJSON* list = cJSON_GetObjectItem(root, "cells");
        // Equal counts are checked first so that `c` stays within `cells` in the loop below.
        if (size_t(cJSON_GetArraySize(list)) != cells.size()) {
            error = which + " does not hold its part of the grid";
            return false;
        }
        size_t c = 0;
        for (const cJSON* cell = list->child; cell; cell = cell->next, ++c) {
            const cJSON* rows = cJSON_GetObjectItem(cell, "session_rows");
            const uint64_t rowCount = uint64_t(std::max(0, cJSON_GetArraySize(rows)));
            // Point and first session must be the expected ones. A finished shard must hold
            // exactly the cell's number of rows; a partial one may hold fewer but never more.
            if (JsonUInt(cell, "point") != cells[c].Point ||
                uint64_t(cJSON_GetNumberValue(cJSON_GetObjectItem(cell, "first_session"))) !=
                    cells[c].FirstSession ||
                !cJSON_IsArray(rows) || rowCount > cells[c].Sessions ||
                (!partial && rowCount != cells[c].Sessions)) {
                error = which + " does not hold its part of the grid";
                return false;
            }
            // A point's sessions may be spread over several shards. They are appended in shard
            // order, which the sort above has set.
            auto& sessions = outcome.Sessions[cells[c].Point];
            for (const cJSON* row = rows->child; row; row = row->next) {
                sim::SessionFigures f;
                if (!ReadSessionRow(row, f)) {
                    error = which + " has a damaged session row";
                    return false;
                }
                sessions.push_back(f);
            }
        }
        outcome.Seconds += cJSON_GetNumberValue(
            cJSON_GetObjectItem(cJSON_GetObjectItem(root, "timing"), "seconds"));
    }
    return true;
}

// `mpirun -n N vardane-cli sweep --mpi ...`: rank r plays shard r+1 of N as
// --shard would; rank 0 merges them and prints what one process prints
// (timing aside), validation included.
int RunSweepMpi(const std::string& dir, const sim::SweepSettings& sweep,
                const sim::SweepObjective& objective, uint64_t validate,
                const std::optional<std::string>& csv, bool json, Io& io) {
#ifdef VARDANE_WITH_MPI
    // Declared first so that it is destroyed last: MPI is shut down only after everything below is
    // gone.
    MpiScope mpi;
    const auto started = std::chrono::steady_clock::now();
    const uint64_t count = uint64_t(mpi.size()), index = uint64_t(mpi.rank()) + 1;
    CWorkspace ws(CommandWorkspace(dir));
    // Errors on the ranks are collected as text to be sent to rank 0 instead of being printed by
    // each process. As this stream is not std::cerr, it also keeps the progress line off.
    std::ostringstream quietErrors;
    Io quiet{io.in, io.out, quietErrors};
    std::string mine;
    const bool loaded = LoadStores(ws, quiet);
    {
        const std::vector<sim::SweepCell> cells = sim::GridShard(sweep, index, count);
        sim::SweepResult result;
        std::string error;
        InterruptScope interrupts;
        // A failure must not return here. Every rank has to reach GatherShards and the broadcast
        // at the end, or the other ranks would wait for it forever.
        if (!loaded) {
            // The "!" tells GatherShards that this is an error and not a shard, whose JSON starts
            // with a brace. It also means `mine` is never empty when back() is called.
            mine = "!" + quietErrors.str();
            if (mine.back() == '\n') mine.pop_back();
        } else if (!RunGrid(ws, sweep, cells, mpi.rank() == 0 ? io : quiet, result, error)) {
            mine = "!" + error;
        } else {
            mine = ShardJson(sweep, objective, index, count, cells, result);
        }
    }
    std::vector<ShardText> shards;
    int code = GatherShards(mine, mpi.size(), shards, io);
    if (mpi.rank() == 0) {
        SweepOutcome outcome;
        const sim::SweepObjective* merged = nullptr;
        std::string error;
        // Partial shards are allowed, because after Ctrl-C the ranks send what they finished and
        // the result is to be shown as partial.
        if (code == kOk && !MergeSweepShards(shards, true, outcome, merged, error)) {
            io.err << "vardane-cli: " << error << "\n";
            code = kFailed;
        }
        std::optional<Validation> validation;
        if (code == kOk && validate > 0) {
            // Validation runs at rank 0 alone while the other ranks wait in the broadcast below.
            // The first scope has ended by now, so a new one is needed to catch Ctrl-C.
            InterruptScope interrupts;
            validation.emplace();
            if (!Validate(ws, outcome, objective, validate, io, *validation, error)) {
                io.err << "vardane-cli: " << error << "\n";
                code = kUsage;
            }
        }
        if (code == kOk) {
            // The merged settings come from JSON without the thread count, so it is put back for
            // the "timing" object.
            outcome.Sweep.Base.Threads = sweep.Base.Threads;
            // Replaces the sum of the ranks' times with the time passed since the start, which
            // takes in loading, gathering and validation.
            outcome.Seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
            code = PrintSweep(outcome, objective, validation, csv, json, PictureOptions{}, io);
        }
    }
    // Only rank 0 knows how the merge and the printing went; sending its code to all makes every
    // process exit alike.
    MPI_Bcast(&code, 1, MPI_INT, 0, MPI_COMM_WORLD);
    return code;
#else
    (void)dir, (void)sweep, (void)objective, (void)validate, (void)csv, (void)json, (void)io;
    return kUsage;
#endif
}

}  // namespace

// Text that does not parse counts as no sweep shard, so this returns false for it without an
// error.
bool IsSweepShard(const std::string& text) {
    CJsonPtr root = ParseJson(text);
    return root && cJSON_GetObjectItem(root.get(), "sweep_shard") != nullptr;
}

// Unlike the MPI run, this refuses partial shards. It prints JSON whatever the caller asked for,
// with no validation, CSV file or picture. After a successful merge `objective` is set, since an
// unknown one is an error there.
int MergeSweep(std::vector<ShardText>& shards, Io& io) {
    SweepOutcome outcome;
    const sim::SweepObjective* objective = nullptr;
    std::string error;
    if (!MergeSweepShards(shards, false, outcome, objective, error)) {
        io.err << "vardane-cli: " << error << "\n";
        return kFailed;
    }
    return PrintSweep(outcome, *objective, std::nullopt, std::nullopt, true, PictureOptions{}, io);
}

// Takes and checks all options before any store is loaded, then goes one of three ways: the MPI
// run, one shard printed as JSON for merge, or the whole grid with its optional validation.
int RunSweep(Args& args, Io& io) {
    const Command& self = CommandNamed("sweep");
    int code = kOk;
    auto dir = CommonOptions(self, args, io, code);
    if (!dir) return code;
    sim::SweepSettings sweep;
    std::vector<std::string> specs;
    while (auto spec = args.Take("--vary")) specs.push_back(*spec);
    auto strategy = args.Take("--strategy");
    auto shard = args.Take("--shard");
    auto csv = args.Take("--csv");
    auto objectiveName = args.Take("--objective");
    auto validateText = args.Take("--validate");
    const bool json = args.TakeFlag("--json");
    const bool mpi = args.TakeFlag("--mpi");
    PictureOptions picture;
    if (!TakePictureOptions(self, args, picture, 1200, io)) return kUsage;
    if (!RunOptions(self, args, sweep.Base, io, code)) return code;
    if (!strategy) return UsageError(self, "--strategy is required", io);
    sweep.Base.Strategy = *strategy;
    if (specs.empty() || specs.size() > 2) return UsageError(self, "give one or two --vary", io);
    for (const std::string& spec : specs) {
        sim::SweepAxis axis;
        if (auto why = sim::ParseSweepAxis(spec, axis); !why.empty())
            return UsageError(self, why, io);
        sweep.Axes.push_back(std::move(axis));
    }
    // Without --objective the best point is the one chosen by the mean.
    const sim::SweepObjective* objective = sim::FindObjective(objectiveName.value_or("mean"));
    if (!objective)
        return UsageError(self, "--objective takes mean, stdev, p1, p5, p25, p50, p75, p95, p99, "
                                "ahead, ruined, edge, drawdown-p50, drawdown-p95 or drawdown-p99",
                          io);
    // Zero stands for no validation, which is why a typed 0 is refused and not taken as "off".
    uint64_t validate = 0;
    if (validateText &&
        (!ParseUnsigned(*validateText, validate) || validate == 0 || validate > 1000))
        return UsageError(self, "--validate takes a number of seeds from 1 to 1000", io);
    if (mpi && shard)
        return UsageError(self, "--mpi shares the grid out itself: no --shard", io);
    if (mpi && picture.file)
        return UsageError(self, "--png draws a run of one process: not with --mpi", io);
    if (shard && (csv || picture.file || validate))
        return UsageError(self, "a shard prints its part as JSON for merge: no --csv, --png or "
                                "--validate",
                          io);
#ifndef VARDANE_WITH_MPI
    if (mpi)
        return UsageError(self, "this vardane-cli was built without MPI (-DVARDANE_MPI=ON)", io);
#endif
    if (auto why = sim::CheckSweepSettings(sweep); !why.empty()) return UsageError(self, why, io);
    // 1 of 1 is the whole grid, so a run without --shard goes through the same GridShard call.
    uint64_t shardIndex = 1, shardCount = 1;
    // The grid is divided by sessions and not just by points: 12 points of 1000 sessions allow up
    // to 12000 shards. More than that would leave some with nothing to play.
    const uint64_t cellsInGrid = sim::PointCount(sweep) * sweep.Base.Sessions;
    if (shard && (!ParseShard(*shard, shardIndex, shardCount) || shardCount > cellsInGrid))
        return UsageError(self, "--shard takes I/N with 1 <= I <= N <= points x sessions", io);
    if (mpi) return RunSweepMpi(*dir, sweep, *objective, validate, csv, json, io);

    CWorkspace ws(CommandWorkspace(*dir));
    if (!LoadStores(ws, io)) return kFailed;
    const std::vector<sim::SweepCell> cells = sim::GridShard(sweep, shardIndex, shardCount);
    sim::SweepResult result;
    std::string error;
    std::optional<Validation> validation;
    bool ok = false;
    SweepOutcome outcome;
    {
        // One scope covers both the grid and the validation. Opening a second one would reset
        // g_interrupted and could lose a Ctrl-C pressed in between.
        InterruptScope interrupts;
        ok = RunGrid(ws, sweep, cells, io, result, error);
        // A shard leaves its sessions in `result`, where ShardJson reads them by cell. Otherwise
        // they are moved into `outcome`, which needs one entry per point in grid order.
        if (ok && !shard) {
            outcome.Sweep = sweep;
            outcome.Sessions = std::move(result.Sessions);
            outcome.Partial = result.Partial;
            outcome.Seconds = result.Seconds;
            // After Ctrl-C the flag is still set and the best point rests on part of the sessions,
            // so no validation is started.
            if (validate && !outcome.Partial) {
                validation.emplace();
                ok = Validate(ws, outcome, *objective, validate, io, *validation, error);
            }
        }
    }
    if (!ok) {
        io.err << "vardane-cli: " << error << "\n";
        return kUsage;
    }
    if (shard) {
        io.out << ShardJson(sweep, *objective, shardIndex, shardCount, cells, result) << "\n";
        // A shard that was stopped still prints the rows it finished, but its kFailed code warns
        // that the merge command will not accept it.
        return result.Partial ? kFailed : kOk;
    }
    return PrintSweep(outcome, *objective, validation, csv, json, picture, io);
}

}  // namespace vardane::cli
