/*
 * Plays one strategy at every point of a grid spanned by one or two varied parameters. Text specs
 * become axes of values, a point number is decoded into one value per axis, and those values are
 * laid over the base run settings or, for steps and stakes, over a copied rule book. The work is
 * cut into cells, each a stretch of sessions at one point. Workers share a session counter, deal a
 * session's shoes and play them in every cell holding that session, so points are compared on the
 * same cards. Summaries indexed by point then feed the CSV text and the choice of a best point.
 */
#include "sim/sweep.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "engine/harlowserver.h"
#include "util/textconv.h"

namespace vardane::sim {

namespace {

// Shown to the user when a name is unknown; a name added to or dropped from ParamNamed has to be
// changed here too.
const char* const kNames =
    "stop-win, stop-loss, bankroll, shoes-per-session, anti-kick-rounds, anti-kick-stake, "
    "commission, stepN.win, stepN.loss, stake.scale";

// Leaves `step` at 0 for every name but stepN.win and stepN.loss. CheckSweepSettings compares the
// pair (param, step), so step1.win and step2.win count as different axes.
bool ParamNamed(const std::string& name, SweepParam& param, uint32_t& step) {
    static const std::map<std::string, SweepParam> fixed = {
        {"stop-win", SweepParam::StopWin},
        {"stop-loss", SweepParam::StopLoss},
        {"bankroll", SweepParam::Bankroll},
        {"shoes-per-session", SweepParam::ShoesPerSession},
        {"anti-kick-rounds", SweepParam::AntiKickRounds},
        {"anti-kick-stake", SweepParam::AntiKickStake},
        {"commission", SweepParam::Commission},
        {"stake.scale", SweepParam::StakeScale},
    };
    step = 0;
    if (auto it = fixed.find(name); it != fixed.end()) {
        param = it->second;
        return true;
    }
    // stepN.win, stepN.loss; N from 1, in plain digits.
    const size_t dot = name.find('.');
    // A dot at 4 means no digits follow "step"; a dot past 9 means more than five. In "step12.win"
    // the dot is at 6 and the digits are at 4 and 5. With five digits at most, n stays within
    // 99999 and cannot overflow below.
    if (name.rfind("step", 0) != 0 || dot == std::string::npos || dot == 4 || dot > 9) return false;
    uint32_t n = 0;
    for (size_t i = 4; i < dot; ++i) {
        if (name[i] < '0' || name[i] > '9') return false;
        n = n * 10 + uint32_t(name[i] - '0');
    }
    // Refusing a leading zero gives each step one spelling: step1.win passes, step01.win does not.
    if (n == 0 || name[4] == '0') return false;
    const std::string what = name.substr(dot + 1);
    if (what != "win" && what != "loss") return false;
    param = what == "win" ? SweepParam::StepWin : SweepParam::StepLoss;
    step = n;
    return true;
}

// A decimal number of digits and at most one point; `decimals` after it.
bool ParseDecimal(const std::string& text, double& out, int& decimals) {
    // Signs, exponents and blanks all fail the character test, so what comes out is never
    // negative; CheckValue relies on that and tests few lower bounds. "5." and ".5" pass, "." and
    // the empty text do not. The cap on digits also bounds `decimals`, which ParseSweepAxis raises
    // 10 to.
    size_t digits = 0, points = 0;
    decimals = 0;
    for (const char c : text) {
        if (c == '.') {
            ++points;
        } else if (c >= '0' && c <= '9') {
            ++digits;
            // Counts only digits after the point: "0.25" gives 2, "25" gives 0.
            decimals += points > 0;
        } else {
            return false;
        }
    }
    if (digits == 0 || points > 1 || digits > 30) return false;
    out = std::strtod(text.c_str(), nullptr);
    return std::isfinite(out);
}

// Empty when `v` is a value `param` can take, else what it takes.
std::string CheckValue(SweepParam param, double v) {
    // The limits on whole numbers are what make the later casts to uint32_t in PointRun and
    // EditedRules well defined; raising one past 4294967295 would break them.
    const bool whole = v == std::floor(v);
    switch (param) {
        case SweepParam::StopWin:
        case SweepParam::StopLoss:
        case SweepParam::Bankroll:
            return v <= 1e15 ? "" : "an amount of 0 to 10^15";
        case SweepParam::ShoesPerSession:
            return whole && v >= 1 && v <= 1'000'000 ? "" : "whole numbers from 1 to 1000000";
        case SweepParam::AntiKickRounds:
        case SweepParam::AntiKickStake:
        case SweepParam::StepWin:
        case SweepParam::StepLoss:
            return whole && v <= 4294967295.0 ? "" : "whole numbers from 0 to 4294967295";
        case SweepParam::Commission:
            return v == 0 || v == 1 ? "" : "0 or 1";
        case SweepParam::StakeScale:
            return v > 0 && v <= 1e6 ? "" : "factors above 0, at most 1000000";
    }
    return "no value";
}

// True when an axis changes records of the rule book, not just run settings. Otherwise all cells
// can share the caller's book and no copy is built.
bool EditsRules(const SweepSettings& sweep) {
    for (const SweepAxis& a : sweep.Axes)
        if (a.Param == SweepParam::StepWin || a.Param == SweepParam::StepLoss ||
            a.Param == SweepParam::StakeScale)
            return true;
    return false;
}

// The strategy and its stake rules as one point plays them, in stores of
// their own (never saved: they have no file).
// The book of point `point`: the edited strategy and its scaled stake rules
// ahead of `base`'s records, so that every lookup finds them first; false
// with `error` when a stepN names no step. A strategy or stake rule `base`
// lacks stays missing: the engine then refuses the strategy in its own words.
bool EditedRules(const RuleBookPtr& base, const SweepSettings& sweep, size_t point,
                 RuleBookPtr& out, std::string& error) {
    out = base;
    const CStrategy* found = base->FindStrategy(sweep.Base.Strategy);
    if (!found) return true;
    // A copy, because the base book is shared with the other points and must keep its own records.
    CStrategy strategy = *found;
    const std::vector<double> values = PointValues(sweep, point);
    double scale = 1;
    for (size_t a = 0; a < sweep.Axes.size(); ++a) {
        const SweepAxis& axis = sweep.Axes[a];
        if (axis.Param == SweepParam::StakeScale) scale = values[a];
        if (axis.Param != SweepParam::StepWin && axis.Param != SweepParam::StepLoss) continue;
        if (axis.Step > strategy.Directorys.size()) {
            error = axis.Name + ": strategy " + strategy.Name + " has " +
                    std::to_string(strategy.Directorys.size()) + " step(s)";
            return false;
        }
        // Steps are written from 1 and stored from 0: step3.win changes Directorys[2]. The test
        // above keeps the index in range, and ParamNamed never yields step 0 for these names.
        CStrategyDirectory& step = strategy.Directorys[axis.Step - 1];
        (axis.Param == SweepParam::StepWin ? step.Win : step.Faild) = uint32_t(values[a]);
    }
    std::vector<CMonery> moneys;  // each stake rule of the strategy once, scaled
    for (const CStrategyDirectory& step : strategy.Directorys) {
        // Several steps may name the same stake rule, perhaps in different case. The first one
        // adds the scaled copy and the later ones find it, so the rule is not added twice.
        const bool scaled = std::any_of(moneys.begin(), moneys.end(), [&](const CMonery& m) {
            return EqualsNoCase(m.Name, step.Monery);
        });
        const CMonery* monery = scaled ? nullptr : base->FindMonery(step.Monery);
        if (monery == nullptr) continue;
        moneys.push_back(*monery);
        // Stakes are whole numbers, so each is rounded after scaling: 25 at 1.5 is 37.5 and
        // becomes 38, while 1 at 0.4 becomes 0. The cap keeps a large factor within uint32_t.
        for (CMoneryDirectory& line : moneys.back().Directorys)
            line.Monery = uint32_t(std::min(4294967295.0, std::round(line.Monery * scale)));
    }
    moneys.insert(moneys.end(), base->Moneys().begin(), base->Moneys().end());
    std::vector<CStrategy> strategies{std::move(strategy)};
    strategies.insert(strategies.end(), base->Strategies().begin(), base->Strategies().end());
    out = MakeRuleBook(base->Rules(), std::move(moneys), std::move(strategies));
    return true;
}

}  // namespace

// Returns an empty string on success, else a message for the user, in which case `out` may be half
// filled. A colon anywhere in the values makes them a range, otherwise they are a comma list:
// 100:300:100 and 100,200,300 give the same axis.
std::string ParseSweepAxis(const std::string& spec, SweepAxis& out) {
    out = SweepAxis{};
    out.Spec = spec;
    const std::string usage = "--vary " + spec + ": ";
    const size_t eq = spec.find('=');
    if (eq == std::string::npos || eq == 0)
        return usage + "write NAME=FROM:TO:STEP or NAME=v1,v2,...";
    out.Name = spec.substr(0, eq);
    if (!ParamNamed(out.Name, out.Param, out.Step))
        return usage + "unknown name " + out.Name + " (names: " + kNames + ")";
    const std::string values = spec.substr(eq + 1);
    if (values.empty()) return usage + "no values: the grid is empty";
    if (values.find(':') != std::string::npos) {
        const size_t c1 = values.find(':'), c2 = values.find(':', c1 + 1);
        double from = 0, to = 0, step = 0;
        int dFrom = 0, dTo = 0, dStep = 0;
        if (c2 == std::string::npos || values.find(':', c2 + 1) != std::string::npos ||
            !ParseDecimal(values.substr(0, c1), from, dFrom) ||
            !ParseDecimal(values.substr(c1 + 1, c2 - c1 - 1), to, dTo) ||
            !ParseDecimal(values.substr(c2 + 1), step, dStep))
            return usage + "a range is FROM:TO:STEP, three numbers of 0 or more";
        if (!(step > 0)) return usage + "STEP must be above 0";
        if (from > to) return usage + "FROM is above TO: the grid is empty";
        // Both ends count, hence the + 1. The small allowance makes up for division falling just
        // short: 0.3 / 0.1 comes out slightly below 3, and 0:0.3:0.1 would lose its last value. A
        // TO that is off the step is not reached: 1:10:4 gives 1, 5, 9. The count stays a double
        // until it is checked, since a tiny STEP can make it too large for size_t.
        const double count = std::floor((to - from) / step + 1e-9) + 1;
        if (count > double(kMaxSweepPoints))
            return usage + "more than " + std::to_string(kMaxSweepPoints) + " values";
        // Rounded to the decimals written, so that 0.1 steps give 0.3, not 0.30000000000000004.
        const double unit = std::pow(10.0, std::max({dFrom, dTo, dStep}));
        // Each value is computed from FROM and its index, not by adding STEP to the last one, so
        // rounding errors do not build up along the axis.
        for (size_t i = 0; i < size_t(count); ++i)
            out.Values.push_back(std::round((from + double(i) * step) * unit) / unit);
    } else {
        // The test is <=, not <, so that a trailing comma still yields one last, empty piece,
        // which ParseDecimal refuses. For "1,2," start reaches 4, the length, and the spec is
        // rejected; for "1,2" it jumps to 4, past the length of 3, and the loop ends.
        for (size_t start = 0; start <= values.size();) {
            const size_t comma = std::min(values.find(',', start), values.size());
            double v = 0;
            int decimals = 0;
            if (!ParseDecimal(values.substr(start, comma - start), v, decimals))
                return usage + "values are numbers of 0 or more, separated by commas";
            out.Values.push_back(v);
            if (out.Values.size() > kMaxSweepPoints)
                return usage + "more than " + std::to_string(kMaxSweepPoints) + " values";
            start = comma + 1;
        }
    }
    // Range values are tested here as well, after rounding: shoes-per-session=1:2:0.5 parses, but
    // fails on 1.5.
    for (const double v : out.Values)
        if (auto why = CheckValue(out.Param, v); !why.empty())
            return usage + out.Name + " takes " + why;
    return {};
}

// Returns an empty string when the sweep can run. The order matters: PointCount and PointRun are
// used at the end only once the axes are known to be one or two and to hold values.
std::string CheckSweepSettings(const SweepSettings& sweep) {
    if (sweep.Axes.empty() || sweep.Axes.size() > 2) return "give one or two --vary";
    if (sweep.Axes.size() == 2 && sweep.Axes[0].Param == sweep.Axes[1].Param &&
        sweep.Axes[0].Step == sweep.Axes[1].Step)
        return "--vary " + sweep.Axes[1].Spec + ": " + sweep.Axes[1].Name + " is varied twice";
    for (const SweepAxis& a : sweep.Axes)
        if (a.Values.empty()) return "--vary " + a.Spec + ": the grid is empty";
    if (sweep.Axes.size() == 2 &&
        sweep.Axes[0].Values.size() * sweep.Axes[1].Values.size() > kMaxSweepPoints)
        return "the grid has " +
               std::to_string(sweep.Axes[0].Values.size() * sweep.Axes[1].Values.size()) +
               " points, more than " + std::to_string(kMaxSweepPoints);
    // Every point is checked, not just the base, because a varied value can make one point invalid
    // alone: more shoes per session may push the shoe numbers past 64 bits.
    for (size_t p = 0; p < PointCount(sweep); ++p)
        if (auto why = CheckRunSettings(PointRun(sweep, p)); !why.empty()) return why;
    return {};
}

// A sweep without axes has no points, not the single point an empty product would give.
size_t PointCount(const SweepSettings& sweep) {
    size_t n = sweep.Axes.empty() ? 0 : 1;
    for (const SweepAxis& a : sweep.Axes) n *= a.Values.size();
    return n;
}

// Reads the point number as digits, one per axis, with the last axis changing fastest. With axes
// of 3 and 4 values, point 6 takes index 6 % 4 = 2 on the second, then 6 / 4 = 1 gives index 1 on
// the first. Every axis needs at least one value, or this divides by zero. CSV rows and cells rest
// on this order.
std::vector<double> PointValues(const SweepSettings& sweep, size_t point) {
    std::vector<double> values(sweep.Axes.size());
    for (size_t a = sweep.Axes.size(); a-- > 0;) {
        const size_t n = sweep.Axes[a].Values.size();
        values[a] = sweep.Axes[a].Values[point % n];
        point /= n;
    }
    return values;
}

RunSettings PointRun(const SweepSettings& sweep, size_t point) {
    RunSettings run = sweep.Base;
    // The base's collector is not carried into the points, whose sessions would share its rows;
    // RunSweep fills only the one passed to it.
    run.Fan = nullptr;
    const std::vector<double> values = PointValues(sweep, point);
    SessionSettings& s = run.Session;
    for (size_t a = 0; a < sweep.Axes.size(); ++a) {
        const double v = values[a];
        switch (sweep.Axes[a].Param) {
            case SweepParam::StopWin:
                s.StopWin = v;
                break;
            case SweepParam::StopLoss:
                s.StopLoss = v;
                break;
            case SweepParam::Bankroll:
                s.Bankroll = v;
                break;
            case SweepParam::ShoesPerSession:
                s.ShoesPerSession = uint32_t(v);
                break;
            case SweepParam::AntiKickRounds:
                s.Engine.AntiKickRounds = uint32_t(v);
                break;
            case SweepParam::AntiKickStake:
                s.Engine.AntiKickStake = uint32_t(v);
                break;
            case SweepParam::Commission:
                s.Engine.BankerCommission = int(v);
                break;
            default:  // the strategy's own records: see EditedRules
                break;
        }
    }
    return run;
}

// One cell per point, holding all its sessions, in point order, so cell c is point c.
std::vector<SweepCell> WholeGrid(const SweepSettings& sweep) {
    return GridShard(sweep, 1, 1);
}

// Shards are numbered from 1, and an index outside 1 to `count` gives no cells. With 3 points of
// 10 sessions and two shards, the first takes point 0 whole and sessions 0 to 4 of point 1; the
// second takes sessions 5 to 9 of point 1 and point 2 whole.
std::vector<SweepCell> GridShard(const SweepSettings& sweep, uint64_t index, uint64_t count) {
    std::vector<SweepCell> cells;
    const uint64_t sessions = sweep.Base.Sessions, points = PointCount(sweep);
    if (count == 0 || index == 0 || index > count) return cells;
    // A range of the points x sessions in point order; its ends may split a point.
    const unsigned __int128 all = (unsigned __int128)points * sessions;
    // Multiplying before dividing makes the end of one shard exactly the start of the next, so
    // nothing is skipped or played twice. The product can exceed 64 bits, hence the wider type.
    // With no sessions the range is empty and the divisions in the loop are not reached.
    const uint64_t begin = uint64_t(all * (index - 1) / count);
    const uint64_t end = uint64_t(all * index / count);
    for (uint64_t at = begin; at < end;) {
        const uint64_t point = at / sessions, first = at % sessions;
        // The cell stops at the end of its point or of the shard, whichever comes first.
        const uint64_t last = std::min(sessions, first + (end - at));
        cells.push_back(SweepCell{size_t(point), first, last - first});
        at += last - first;
    }
    return cells;
}

// result.Sessions[c] holds the figures of cells[c], in session order. On false, `error` is set and
// no figures are returned. `progress` runs on the worker threads, possibly on several at once, so
// it has to cope with that.
bool RunSweep(const RuleBookPtr& book, const SweepSettings& sweep, const std::vector<SweepCell>& cells,
              SweepResult& result, std::string& error, const std::atomic<bool>* stop,
              const RunProgress& progress, CFanCollector* fan) {
    const auto started = std::chrono::steady_clock::now();
    result = SweepResult{};
    if (cells.empty()) return true;

    // Each cell's settings and, when the sweep edits the strategy's records,
    // its book.
    std::vector<RunSettings> runs;
    std::vector<RuleBookPtr> books(cells.size(), book);
    for (size_t c = 0; c < cells.size(); ++c) {
        runs.push_back(PointRun(sweep, cells[c].Point));
        if (!EditsRules(sweep)) continue;
        if (!EditedRules(book, sweep, cells[c].Point, books[c], error)) return false;
    }
    // Cells by shoes per session: a session's shoes are dealt once per group.
    std::map<uint32_t, std::vector<size_t>> groups;
    // Session j uses shoes j*K to j*K+K-1, so only cells with equal K can share them: session 5
    // plays shoes 10 and 11 at K = 2, but 15 to 17 at K = 3.
    for (size_t c = 0; c < cells.size(); ++c)
        groups[runs[c].Session.ShoesPerSession].push_back(c);

    // The smallest span of session numbers that covers all cells. One counter walks it for the
    // whole sweep; a number that lies in no cell plays nothing.
    uint64_t lo = UINT64_MAX, hi = 0;
    for (const SweepCell& cell : cells) {
        lo = std::min(lo, cell.FirstSession);
        hi = std::max(hi, cell.FirstSession + cell.Sessions);
    }
    // Sized in full before the workers start and not resized until they are joined, so each
    // session writes its own slot without a lock.
    std::vector<std::vector<SessionFigures>> figures(cells.size());
    for (size_t c = 0; c < cells.size(); ++c) figures[c].resize(cells[c].Sessions);
    // One flag per session number, shared by all cells and offset by lo. Bytes and not
    // vector<bool>, whose packed bits would make workers race on neighbouring sessions.
    std::vector<uint8_t> done(hi - lo, 0);
    std::atomic<uint64_t> next{lo}, finished{0};
    std::atomic<bool> refused{false};
    std::mutex refusalLock;
    std::string refusal;
    const MessageSink keepRefusal([&](const std::string& text, const std::string&) {
        std::lock_guard lock(refusalLock);
        if (refusal.empty()) refusal = text;
    });
    // Rows are numbered by a session's place in its cell, so with several cells, different points
    // would write the same row.
    const bool withFan = fan && cells.size() == 1;

    auto worker = [&] {
        std::vector<std::unique_ptr<CHarlowServer>> engines(cells.size());
        CDealer dealer(sweep.Base.Session.Seed, sweep.Base.Session.Shoe);
        std::vector<std::vector<uint8_t>> shoes;
        ResultsWindow window;
        std::vector<float> path;
        // Sessions are taken two at a time: the dealer deals a shoe and the
        // next together, and keeps the second for the next session.
        constexpr uint64_t kTaken = 2;
        // `taken` is how many sessions of the current pair are still to be played, and j is the
        // one in play.
        uint64_t j = 0, taken = 0;
        while (!refused.load(std::memory_order_relaxed) &&
               !(stop && stop->load(std::memory_order_relaxed))) {
            if (taken == 0) {
                j = next.fetch_add(kTaken);
                taken = kTaken;
            } else {
                ++j;
            }
            --taken;
            // The second of a pair can lie past the end: for sessions 0 to 4 the last pair is 4
            // and 5, and 5 is dropped here. Later pairs lie higher still, so the worker can leave.
            if (j >= hi) break;
            uint64_t played = 0;
            for (const auto& [shoesPerSession, members] : groups) {
                bool dealt = false;
                for (const size_t c : members) {
                    const SweepCell& cell = cells[c];
                    if (j < cell.FirstSession || j >= cell.FirstSession + cell.Sessions) continue;
                    // Dealt at the first cell that holds session j, so a group without it costs no
                    // dealing.
                    if (!dealt) {
                        shoes.resize(shoesPerSession);
                        for (uint32_t k = 0; k < shoesPerSession; ++k) {
                            // Copied out of the dealer because the whole session's shoes must be
                            // at hand together, to be replayed by each cell of the group.
                            const auto r = dealer.DealResults(j * shoesPerSession + k);
                            shoes[k].assign(r.begin(), r.end());
                        }
                        dealt = true;
                    }
                    // Each worker keeps its own engine for each cell it meets, made on first use
                    // with that cell's book. As an engine sees the settings of one cell only,
                    // PlayShoes can restart it between sessions instead of selecting the strategy
                    // again.
                    if (!engines[c]) {
                        engines[c] = std::make_unique<CHarlowServer>(books[c]);
                        engines[c]->SetMessages(keepRefusal);
                    }
                    if (!PlaySession(*engines[c], runs[c].Strategy, runs[c].Session, shoes, window,
                                     figures[c][j - cell.FirstSession],
                                     withFan ? &path : nullptr)) {
                        // The other workers see this before their next session. The session stays
                        // unmarked, which does not matter, since the whole sweep then fails.
                        refused = true;
                        return;
                    }
                    if (withFan) fan->Add(j - cell.FirstSession, path);
                    ++played;
                }
            }
            // Set only after every cell holding session j has played it, so one flag serves them
            // all. `stop` is looked at between sessions, never between cells, which keeps this
            // true for a stopped sweep.
            done[j - lo] = 1;
            // Counts sessions per cell, not session numbers: one that lies in three cells adds 3.
            const uint64_t after = finished.fetch_add(played) + played;
            // Reports when the count passes a multiple of 256, even if it steps over it: from 254
            // to 257 the shifted value goes from 0 to 1.
            if (progress && (after >> 8) != ((after - played) >> 8)) progress(after);
        }
    };
    // At least one thread, and no more than there are session numbers: 8 threads for 3 sessions
    // become 3.
    const unsigned threads =
        static_cast<unsigned>(std::min<uint64_t>(std::max(1u, sweep.Base.Threads), hi - lo));
    std::vector<std::thread> pool;
    // Starts at 1 because the calling thread works too. The workers use locals of this function by
    // reference, so they must be joined before it returns.
    for (unsigned t = 1; t < threads; ++t) pool.emplace_back(worker);
    worker();
    for (auto& t : pool) t.join();

    if (refused) {
        error = refusal.empty() ? "the engine refused strategy " + sweep.Base.Strategy : refusal;
        return false;
    }
    // Each cell's flags begin at its own first session: a cell starting at 5 with lo at 2 reads
    // from done[3]. Unplayed sessions are dropped, and one missing in any cell makes the whole
    // result partial.
    for (size_t c = 0; c < cells.size(); ++c) {
        const uint64_t kept = KeepFinished(figures[c], done.data() + (cells[c].FirstSession - lo));
        result.Partial = result.Partial || kept != cells[c].Sessions;
    }
    result.Sessions = std::move(figures);
    result.Seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    return true;
}

// points[p] must be the summary of grid point p, because the axis values are looked up by that
// index; summaries of a shard's cells would get the wrong values.
std::string SweepPointsCsv(const SweepSettings& sweep, const std::vector<RunSummary>& points) {
    auto number = [](double v) {
        char text[40];
        // 17 significant digits are enough to read back exactly the same double.
        std::snprintf(text, sizeof text, "%.17g", v);
        return std::string(text);
    };
    std::string text = "point";
    for (const SweepAxis& axis : sweep.Axes) text += "," + axis.Name;
    // The names must stay in the order the row is written below. p1 to p99 and the drawdowns
    // follow kProfitPercentiles and kDrawdownPercentiles.
    text +=
        ",sessions,mean,stdev,stderr,p1,p5,p25,p50,p75,p95,p99,ahead,ruined,drawdown_p50,"
        "drawdown_p95,drawdown_p99,turnover,edge,coups,bets\n";
    for (size_t p = 0; p < points.size(); ++p) {
        const RunSummary& s = points[p];
        text += std::to_string(p);
        for (double v : PointValues(sweep, p)) {
            char value[40];
            // 15 digits show an axis value as the user wrote it: 0.3 stays 0.3, where 17 digits
            // would print 0.29999999999999999.
            std::snprintf(value, sizeof value, "%.15g", v);
            text += std::string(",") + value;
        }
        text += "," + std::to_string(s.Sessions);
        for (double v : {s.Mean, s.Stdev, s.Stderr}) text += "," + number(v);
        for (double v : s.Profit) text += "," + number(v);
        for (double v : {s.Ahead, s.Ruined}) text += "," + number(v);
        for (double v : s.Drawdown) text += "," + number(v);
        text += "," + std::to_string(s.Turnover) + "," + number(s.Edge) + "," +
                std::to_string(s.Coups) + "," + std::to_string(s.Bets) + "\n";
    }
    return text;
}

// The flag is true where a smaller figure is better, which BestPoint turns into the direction of
// its comparison. The array indices follow the percentile constants, so p50 is Profit[3];
// reordering those constants would silently change what these names mean.
const std::vector<SweepObjective>& SweepObjectives() {
    static const std::vector<SweepObjective> all = {
        {"mean", false, [](const RunSummary& s) { return s.Mean; }},
        {"stdev", true, [](const RunSummary& s) { return s.Stdev; }},
        {"p1", false, [](const RunSummary& s) { return s.Profit[0]; }},
        {"p5", false, [](const RunSummary& s) { return s.Profit[1]; }},
        {"p25", false, [](const RunSummary& s) { return s.Profit[2]; }},
        {"p50", false, [](const RunSummary& s) { return s.Profit[3]; }},
        {"p75", false, [](const RunSummary& s) { return s.Profit[4]; }},
        {"p95", false, [](const RunSummary& s) { return s.Profit[5]; }},
        {"p99", false, [](const RunSummary& s) { return s.Profit[6]; }},
        {"ahead", false, [](const RunSummary& s) { return s.Ahead; }},
        {"ruined", true, [](const RunSummary& s) { return s.Ruined; }},
        {"edge", false, [](const RunSummary& s) { return s.Edge; }},
        {"drawdown-p50", true, [](const RunSummary& s) { return s.Drawdown[0]; }},
        {"drawdown-p95", true, [](const RunSummary& s) { return s.Drawdown[1]; }},
        {"drawdown-p99", true, [](const RunSummary& s) { return s.Drawdown[2]; }},
    };
    return all;
}

// The match is exact, case included, and null means no such name. The pointer stays valid until
// the program ends, as the list is static and const.
const SweepObjective* FindObjective(const std::string& name) {
    for (const SweepObjective& o : SweepObjectives())
        if (name == o.Name) return &o;
    return nullptr;
}

// Points without sessions are passed over, since their zeros could win; nothing is returned if all
// are empty. The comparison is strict, so the lowest point number wins a tie: means of 5, 8, 8
// give point 1.
std::optional<size_t> BestPoint(const std::vector<RunSummary>& points,
                                const SweepObjective& objective) {
    std::optional<size_t> best;
    for (size_t p = 0; p < points.size(); ++p) {
        if (points[p].Sessions == 0) continue;
        const double v = objective.Of(points[p]);
        if (!best) {
            best = p;
            continue;
        }
        const double b = objective.Of(points[*best]);
        if (objective.Lower ? v < b : v > b) best = p;
    }
    return best;
}

// `sessions` must be the list `s` was summarized from. Nothing is returned for an empty summary or
// for an objective without a formula here, such as the percentiles, so callers must tell that
// apart from an error of 0.
std::optional<double> ObjectiveStderr(const SweepObjective& objective, const RunSummary& s,
                                      const std::vector<SessionFigures>& sessions) {
    const std::string name = objective.Name;
    const double n = double(s.Sessions);
    if (s.Sessions == 0) return std::nullopt;
    if (name == "mean") return s.Stderr;
    // The standard error of a share: 0.5 over 100 sessions gives sqrt(0.25 / 100) = 0.05.
    if (name == "ahead") return std::sqrt(s.Ahead * (1 - s.Ahead) / n);
    if (name == "ruined") return std::sqrt(s.Ruined * (1 - s.Ruined) / n);
    if (name == "edge") {
        // The ratio of two sums: its spread from the sessions' deviations
        // from that ratio.
        if (s.Turnover == 0 || s.Sessions < 2) return 0.0;
        // The deviations sum to 0 apart from rounding, because Edge is total profit over total
        // turnover, so no mean is subtracted. Two sessions of +10 and -10, each with a turnover of
        // 100, have edge 0 and squares 200: sqrt(200 * 2 / 1) / 200 = 0.1.
        double squares = 0;
        for (const SessionFigures& f : sessions) {
            const double d = f.Profit - s.Edge * double(f.Turnover);
            squares += d * d;
        }
        return std::sqrt(squares * n / (n - 1)) / double(s.Turnover);
    }
    return std::nullopt;
}

}  // namespace vardane::sim
