// simulate: Monte Carlo sessions of a strategy on exact shoes; deal: print
// the dealt shoes of a seed.

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#ifdef VARDANE_WITH_MPI
#include <mpi.h>
#endif

#include "cli.h"
#include "simshared.h"
#include "pictures.h"
#include "sim/session.h"
#include "util/fileutil.h"
#include "util/jsonutil.h"

namespace vardane::cli {

// Turns options into run settings, has sim::RunSessions play the sessions and prints their figures
// as text, JSON or CSV. A run can be split into shards, each playing one slice of the session
// numbers; MergeShards checks their JSON, joins the rows in order, and the summary is then worked
// out afresh from the rows. With MPI, playing and merging happen in one command. SessionRow and
// ReadSessionRow, like RunJson and ReadSessionSettings, are the two sides of one format and must
// change together. The flag here links the signal handler to the run.
std::atomic<bool> g_interrupted{false};
// Does nothing but set the flag, since a signal handler may not take locks, allocate or write to
// streams. The run sees the flag through the pointer RunWatched hands it.
extern "C" void OnInterrupt(int) {
    g_interrupted = true;
}

// Accepts 0 to 1000000 and leaves `out` alone on failure. The cap is what makes the cast to int
// fit. Zero passes, so callers that need at least 1 test for it themselves.
bool ParseSmall(const std::string& text, int& out) {
    uint64_t v = 0;
    if (!ParseUnsigned(text, v) || v > 1'000'000) return false;
    out = static_cast<int>(v);
    return true;
}

// The whole text must be consumed, so "12x" fails. The empty text needs its own test, because
// strtod would stop at the start, which is also the end, and it would pass as 0. The finite test
// turns away "inf", "nan" and overflowing input such as "1e999". `out` may be overwritten even
// when the result is false.
bool ParseAmount(const std::string& text, double& out) {
    if (text.empty()) return false;
    char* end = nullptr;
    out = std::strtod(text.c_str(), &end);
    return end == text.c_str() + text.size() && std::isfinite(out) && out >= 0;
}

// "I/N", 1 <= I <= N.
bool ParseShard(const std::string& text, uint64_t& index, uint64_t& count) {
    // "3/4" gives index 3 and count 4; "0/4", "5/4" and a text without a slash fail. The outputs
    // may already be written when the result is false, so use them only on true.
    const size_t slash = text.find('/');
    return slash != std::string::npos && ParseUnsigned(text.substr(0, slash), index) &&
           ParseUnsigned(text.substr(slash + 1), count) && count >= 1 && index >= 1 &&
           index <= count;
}


// Gives the word for the CSV's end column. A value without a case of its own reads as "shoes".
const char* EndName(sim::SessionEnd end) {
    switch (end) {
        case sim::SessionEnd::Ruin:
            return "ruin";
        case sim::SessionEnd::StopWin:
            return "stop-win";
        case sim::SessionEnd::StopLoss:
            return "stop-loss";
        case sim::SessionEnd::Refused:
            return "refused";
        default:
            return "shoes";
    }
}

// Rounds for display only. Text longer than the buffer is cut by snprintf rather than written past
// its end.
std::string Fixed(double v, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, v);
    return text;
}

// Seventeen significant digits are enough to read back the very same double, so the CSV loses
// nothing. The price is that 0.1 shows as 0.10000000000000001.
std::string Number(double v) {
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", v);
    return text;
}

// One session as a JSON array, in this order (a shard file's rows).
constexpr int kSessionFields = 15;
// The position in the array is the only thing that tells what a number means, so a new field needs
// the same place in ReadSessionRow and a larger kSessionFields. Results are taken from index 1 to
// 3, which RunJson names banker, player and tie. Counts travel as doubles, which hold whole
// numbers exactly up to 2^53.
cJSON* SessionRow(const sim::SessionFigures& f) {
    const double v[kSessionFields] = {f.Profit,
                                      f.LargestDrawdown,
                                      double(f.Turnover),
                                      double(f.Coups),
                                      double(f.Results[1]),
                                      double(f.Results[2]),
                                      double(f.Results[3]),
                                      double(f.Bets),
                                      double(f.Wins),
                                      double(f.Losses),
                                      double(f.Pushes),
                                      double(f.AntiKicks),
                                      double(f.LongestLosingRun),
                                      double(f.RuinCoup),
                                      double(static_cast<int>(f.End))};
    return cJSON_CreateDoubleArray(v, kSessionFields);
}

// The inverse of SessionRow. The exact size test comes first because it keeps v[i++] inside the
// array. `f` is written only after every check has passed, so a refused row leaves it as it was.
bool ReadSessionRow(const cJSON* row, sim::SessionFigures& f) {
    if (!cJSON_IsArray(row) || cJSON_GetArraySize(row) != kSessionFields) return false;
    double v[kSessionFields];
    int i = 0;
    for (const cJSON* item = row->child; item; item = item->next) {
        if (!cJSON_IsNumber(item)) return false;
        v[i++] = item->valuedouble;
    }
    // From place 2 on the fields are whole numbers; only profit and drawdown before them may have
    // a fraction. The limit of 9.0e15 lies just under 2^53 (9007199254740992), where doubles still
    // hold every whole number. NaN fails the floor comparison, as it is unequal to itself, and
    // infinity fails the limit.
    for (int k = 2; k < kSessionFields; ++k)
        if (v[k] < 0 || v[k] != std::floor(v[k]) || v[k] > 9.0e15) return false;
    if (v[14] > 3) return false;
    f.Profit = v[0];
    f.LargestDrawdown = v[1];
    f.Turnover = uint64_t(v[2]);
    f.Coups = uint64_t(v[3]);
    // Results 1, 2 and 3 come from places 4, 5 and 6 of the row.
    for (int r = 1; r <= 3; ++r) f.Results[r] = uint64_t(v[3 + r]);
    f.Bets = uint32_t(v[7]);
    f.Wins = uint32_t(v[8]);
    f.Losses = uint32_t(v[9]);
    f.Pushes = uint32_t(v[10]);
    f.AntiKicks = uint32_t(v[11]);
    f.LongestLosingRun = uint32_t(v[12]);
    f.RuinCoup = uint64_t(v[13]);
    f.End = static_cast<sim::SessionEnd>(int(v[14]));
    return true;
}

// Builds the JSON that whole runs, compared strategies and shards share. `rows` decides which it
// is: when set, the shard's place and its session rows are added; when null, the shard index and
// count go unused. `totalSessions` is separate from run.Sessions because a shard's run holds only
// its slice. Shard 1 of 3 over 10 sessions writes 3 as the top "sessions" when it finishes, but 10
// in its settings.
CJsonPtr RunJson(const sim::RunSettings& run, const sim::RunSummary& s, uint64_t shardIndex,
                 uint64_t shardCount, uint64_t totalSessions, bool partial,
                 const std::vector<sim::SessionFigures>* rows) {
    CJsonPtr root(cJSON_CreateObject());
    cJSON* o = root.get();
    cJSON_AddStringToObject(o, "strategy", run.Strategy.c_str());
    cJSON_AddNumberToObject(o, "sessions", double(s.Sessions));
    cJSON_AddNumberToObject(o, "coups", double(s.Coups));
    cJSON* results = cJSON_AddObjectToObject(o, "results");
    cJSON_AddNumberToObject(results, "banker", double(s.Results[1]));
    cJSON_AddNumberToObject(results, "player", double(s.Results[2]));
    cJSON_AddNumberToObject(results, "tie", double(s.Results[3]));
    cJSON* profit = cJSON_AddObjectToObject(o, "profit");
    cJSON_AddNumberToObject(profit, "mean", s.Mean);
    cJSON_AddNumberToObject(profit, "stdev", s.Stdev);
    cJSON_AddNumberToObject(profit, "stderr", s.Stderr);
    // The names pair with s.Profit by position, so index 1 is p5, 3 is p50 and 5 is p95;
    // RunCompare picks its columns by the same indexes.
    const char* names[] = {"p1", "p5", "p25", "p50", "p75", "p95", "p99"};
    for (int i = 0; i < 7; ++i) cJSON_AddNumberToObject(profit, names[i], s.Profit[i]);
    // Ahead, ruined and edge are written as fractions; the text outputs multiply them by 100 to
    // show percent.
    cJSON_AddNumberToObject(o, "ahead", s.Ahead);
    cJSON_AddNumberToObject(o, "ruined", s.Ruined);
    cJSON_AddNumberToObject(o, "turnover", double(s.Turnover));
    cJSON_AddNumberToObject(o, "edge", s.Edge);
    cJSON* drawdown = cJSON_AddObjectToObject(o, "drawdown");
    cJSON_AddNumberToObject(drawdown, "p50", s.Drawdown[0]);
    cJSON_AddNumberToObject(drawdown, "p95", s.Drawdown[1]);
    cJSON_AddNumberToObject(drawdown, "p99", s.Drawdown[2]);
    cJSON* bets = cJSON_AddObjectToObject(o, "bets");
    cJSON_AddNumberToObject(bets, "settled", double(s.Bets));
    cJSON_AddNumberToObject(bets, "wins", double(s.Wins));
    cJSON_AddNumberToObject(bets, "losses", double(s.Losses));
    cJSON_AddNumberToObject(bets, "pushes", double(s.Pushes));
    cJSON_AddNumberToObject(bets, "anti_kick", double(s.AntiKicks));
    cJSON_AddNumberToObject(o, "longest_losing_run", s.LongestLosingRun);
    // Written only when true, because MergeShards tests whether the key is there and not its
    // value: a "partial": false would still count as partial.
    if (partial) cJSON_AddTrueToObject(o, "partial");

    // MergeShards compares this object as printed text, so the shards of one run must write the
    // same keys, order and values. Whatever differs between shards belongs in "shard", which is
    // taken out before the comparison, or outside the settings, as the thread count and seconds
    // are.
    cJSON* settings = cJSON_AddObjectToObject(o, "settings");
    // The seed is a 64-bit number: kept exact as text.
    cJSON_AddStringToObject(settings, "seed", std::to_string(run.Session.Seed).c_str());
    cJSON_AddNumberToObject(settings, "sessions", double(totalSessions));
    cJSON_AddNumberToObject(settings, "shoes_per_session", run.Session.ShoesPerSession);
    cJSON_AddNumberToObject(settings, "decks", run.Session.Shoe.Decks);
    cJSON_AddNumberToObject(settings, "cut_card", run.Session.Shoe.CutCard);
    cJSON_AddNumberToObject(settings, "bankroll", run.Session.Bankroll);
    cJSON_AddNumberToObject(settings, "stop_win", run.Session.StopWin);
    cJSON_AddNumberToObject(settings, "stop_loss", run.Session.StopLoss);
    cJSON_AddNumberToObject(settings, "anti_kick_rounds", run.Session.Engine.AntiKickRounds);
    cJSON_AddNumberToObject(settings, "anti_kick_stake", run.Session.Engine.AntiKickStake);
    cJSON_AddNumberToObject(settings, "shoe_mode", run.Session.Engine.ShoeMode);
    cJSON_AddNumberToObject(settings, "commission", run.Session.Engine.BankerCommission);
    if (rows) {  // a shard's file: what merge needs to give the whole run's figures
        cJSON* shard = cJSON_AddObjectToObject(settings, "shard");
        cJSON_AddNumberToObject(shard, "index", double(shardIndex));
        cJSON_AddNumberToObject(shard, "count", double(shardCount));
        cJSON_AddNumberToObject(shard, "first_session", double(run.FirstSession));
    }
    if (rows) {
        // Rows go in session order, which merging relies on, since a row does not carry its
        // session number. The array takes ownership of each row, and it is freed with the root.
        cJSON* list = cJSON_AddArrayToObject(o, "session_rows");
        for (const sim::SessionFigures& f : *rows) cJSON_AddItemToArray(list, SessionRow(f));
    }
    return root;
}

// The readable counterpart of RunJson. The strategy name goes straight to the stream, so its
// length is not bound by the line buffer that the formatted figures use.
void PrintSummary(std::ostream& out, const sim::RunSettings& run, const sim::RunSummary& s,
                  bool partial, double seconds) {
    char line[256];
    out << "strategy " << run.Strategy << ", seed " << run.Session.Seed << ", "
        << run.Session.Shoe.Decks << " decks, cut card " << run.Session.Shoe.CutCard << ", "
        << run.Session.ShoesPerSession << " shoe(s) per session\n";
    if (partial) out << "PARTIAL: stopped before every session was played\n";
    // The casts are there because uint64_t is not unsigned long long on every platform, and %llu
    // needs exactly that type.
    std::snprintf(line, sizeof line,
                  "sessions %llu, coups %llu (banker %llu, player %llu, tie %llu)\n",
                  (unsigned long long)s.Sessions, (unsigned long long)s.Coups,
                  (unsigned long long)s.Results[1], (unsigned long long)s.Results[2],
                  (unsigned long long)s.Results[3]);
    out << line;
    std::snprintf(line, sizeof line, "final profit: mean %.2f, stdev %.2f, stderr %.2f\n", s.Mean,
                  s.Stdev, s.Stderr);
    out << line;
    std::snprintf(
        line, sizeof line,
        "percentiles: p1 %.2f  p5 %.2f  p25 %.2f  p50 %.2f  p75 %.2f  p95 %.2f  p99 %.2f\n",
        s.Profit[0], s.Profit[1], s.Profit[2], s.Profit[3], s.Profit[4], s.Profit[5], s.Profit[6]);
    out << line;
    std::snprintf(line, sizeof line,
                  "ahead %.2f%%, ruined %.2f%%, largest drawdown p50 %.2f p95 %.2f p99 %.2f\n",
                  100 * s.Ahead, 100 * s.Ruined, s.Drawdown[0], s.Drawdown[1], s.Drawdown[2]);
    out << line;
    std::snprintf(line, sizeof line,
                  "bets %llu (won %llu, lost %llu, pushed %llu, anti-kick %llu), turnover %llu\n",
                  (unsigned long long)s.Bets, (unsigned long long)s.Wins,
                  (unsigned long long)s.Losses, (unsigned long long)s.Pushes,
                  (unsigned long long)s.AntiKicks, (unsigned long long)s.Turnover);
    out << line;
    // The game's two edges are fixed text in the format, not figures of this run. s.Edge is a
    // fraction of turnover: 0.0106 prints as 1.060%.
    std::snprintf(line, sizeof line,
                  "edge paid %.3f%% of turnover (the game's: banker -1.06%%, player -1.24%%)\n",
                  100 * s.Edge);
    out << line;
    // A run measured at zero seconds prints a rate of 0 instead of dividing by zero.
    std::snprintf(line, sizeof line, "%.2f s, %.0f coups/s\n", seconds,
                  seconds > 0 ? double(s.Coups) / seconds : 0.0);
    out << line;
}

// Numbers the lines from `first`, so a shard's CSV carries the session numbers of the whole run:
// shard 2 of 3 over 10 sessions starts at 3. Fields need no quoting, as they are numbers or the
// fixed words of EndName. The columns follow their own order, not that of SessionRow.
std::string SessionsCsv(const std::vector<sim::SessionFigures>& sessions, uint64_t first) {
    std::string text =
        "session,profit,turnover,coups,bets,wins,losses,pushes,anti_kick,largest_drawdown,"
        "longest_losing_run,end,end_coup\n";
    for (size_t i = 0; i < sessions.size(); ++i) {
        const sim::SessionFigures& f = sessions[i];
        text += std::to_string(first + i) + "," + Number(f.Profit) + "," +
                std::to_string(f.Turnover) + "," + std::to_string(f.Coups) + "," +
                std::to_string(f.Bets) + "," + std::to_string(f.Wins) + "," +
                std::to_string(f.Losses) + "," + std::to_string(f.Pushes) + "," +
                std::to_string(f.AntiKicks) + "," + Number(f.LargestDrawdown) + "," +
                std::to_string(f.LongestLosingRun) + "," + EndName(f.End) + "," +
                std::to_string(f.RuinCoup) + "\n";
    }
    return text;
}

// Takes the shoe options that simulate, compare and deal share. An option that is not given leaves
// the caller's default in place. `code` becomes kUsage up front and stays so even on success, so
// callers must go by the returned bool and read `code` only on false. The comma expressions print
// the usage error and then yield false.
bool ShoeOptions(const Command& self, Args& args, sim::ShoeSettings& shoe, uint64_t& seed, Io& io,
                 int& code) {
    auto seedText = args.Take("--seed");
    auto decks = args.Take("--decks");
    auto cut = args.Take("--cut-card");
    code = kUsage;
    if (seedText && !ParseUnsigned(*seedText, seed))
        return UsageError(self, "--seed needs a number from 0 to 2^64-1", io), false;
    if (decks && !ParseSmall(*decks, shoe.Decks))
        return UsageError(self, "--decks needs a number", io), false;
    if (cut && !ParseSmall(*cut, shoe.CutCard))
        return UsageError(self, "--cut-card needs a number", io), false;
    // The shoe is judged as a whole once every option is in, so a given value is also checked
    // against defaults that were left alone.
    if (auto why = sim::CheckShoeSettings(shoe); !why.empty())
        return UsageError(self, why, io), false;
    return true;
}

// The options simulate and compare share; the strategy is the caller's.
bool RunOptions(const Command& self, Args& args, sim::RunSettings& run, Io& io, int& code) {
    // A fixed default seed makes a run without --seed repeatable. It is set before ShoeOptions,
    // which replaces it only when the option is given.
    run.Session.Seed = 1;
    auto sessions = args.Take("--sessions");
    auto shoes = args.Take("--shoes-per-session");
    auto bankroll = args.Take("--bankroll");
    auto stopWin = args.Take("--stop-win");
    auto stopLoss = args.Take("--stop-loss");
    auto threads = args.Take("--threads");
    auto antiKickRounds = args.Take("--anti-kick-rounds");
    auto antiKickStake = args.Take("--anti-kick-stake");
    auto commission = args.Take("--commission");
    if (!ShoeOptions(self, args, run.Session.Shoe, run.Session.Seed, io, code)) return false;
    code = kUsage;
    // Everything not yet taken counts as an error here, so callers must take their own options,
    // such as --strategy or --png, before they call RunOptions.
    if (!args.NoMore()) return UsageError(self, args.error(), io), false;
    if (!sessions) return UsageError(self, "--sessions is required", io), false;
    // The upper limit also keeps the shard arithmetic within 64 bits. Neither a shard's index nor
    // the count may exceed the sessions, so total * index is at most 10^18, well below 2^64.
    if (!ParseUnsigned(*sessions, run.Sessions) || run.Sessions == 0 ||
        run.Sessions > 1'000'000'000)
        return UsageError(self, "--sessions takes 1 to 1000000000", io), false;
    // The 1 is the value used when the option is missing, not just a starting value.
    int number = 1;
    if (shoes && (!ParseSmall(*shoes, number) || number < 1))
        return UsageError(self, "--shoes-per-session takes 1 to 1000000", io), false;
    run.Session.ShoesPerSession = uint32_t(number);
    // Set back to 1, or a run without --threads would take over the number given for
    // --shoes-per-session.
    number = 1;
    if (threads && (!ParseSmall(*threads, number) || number < 1 || number > 256))
        return UsageError(self, "--threads takes 1 to 256", io), false;
    run.Threads = unsigned(number);
    if (bankroll && !ParseAmount(*bankroll, run.Session.Bankroll))
        return UsageError(self, "--bankroll takes an amount of 0 or more", io), false;
    if (stopWin && !ParseAmount(*stopWin, run.Session.StopWin))
        return UsageError(self, "--stop-win takes an amount of 0 or more", io), false;
    if (stopLoss && !ParseAmount(*stopLoss, run.Session.StopLoss))
        return UsageError(self, "--stop-loss takes an amount of 0 or more", io), false;
    if (antiKickRounds && !ParseUnsigned(*antiKickRounds, run.Session.Engine.AntiKickRounds))
        return UsageError(self, "--anti-kick-rounds needs a number", io), false;
    if (antiKickStake && !ParseUnsigned(*antiKickStake, run.Session.Engine.AntiKickStake))
        return UsageError(self, "--anti-kick-stake needs a number", io), false;
    // Only the exact texts "0" and "1" pass. Without the option the engine settings keep their own
    // default.
    if (commission && *commission != "0" && *commission != "1")
        return UsageError(self, "--commission takes 0 or 1", io), false;
    if (commission) run.Session.Engine.BankerCommission = *commission == "1";
    return true;
}


// Reads back the names RunJson writes under "settings". The seed is not among them: it is stored
// as text, and MergeShards parses it where it can report a failure.
void ReadSessionSettings(const cJSON* settings, sim::SessionSettings& session) {
    session.ShoesPerSession = JsonUInt(settings, "shoes_per_session");
    session.Shoe.Decks = JsonInt(settings, "decks");
    session.Shoe.CutCard = JsonInt(settings, "cut_card");
    session.Bankroll = cJSON_GetNumberValue(cJSON_GetObjectItem(settings, "bankroll"));
    session.StopWin = cJSON_GetNumberValue(cJSON_GetObjectItem(settings, "stop_win"));
    session.StopLoss = cJSON_GetNumberValue(cJSON_GetObjectItem(settings, "stop_loss"));
    session.Engine.AntiKickRounds = JsonUInt(settings, "anti_kick_rounds");
    session.Engine.AntiKickStake = JsonUInt(settings, "anti_kick_stake");
    session.Engine.ShoeMode = JsonInt(settings, "shoe_mode");
    session.Engine.BankerCommission = JsonInt(settings, "commission");
}

// A run put together from the --json texts of its shards.
struct MergedRun {
    // Threads is not part of a shard's settings, so MergeShards leaves it at its default and a
    // caller that prints it must fill it in, as RunSimulateMpi does.
    sim::RunSettings Run;  // the whole run: FirstSession 0, Sessions all
    std::vector<sim::SessionFigures> Sessions;
    double Seconds = 0;    // the shards' seconds, summed
    bool Partial = false;  // a shard was stopped early (only when allowed)
};

// The shards of one simulate run, in any order, into the whole run: false
// with `error` (one line) when one is not a shard, comes from another run or
// configuration, is missing, repeated or damaged. With `allowPartial`,
// shards stopped early give the sessions they finished, marked partial.
bool MergeShards(std::vector<ShardText>& shards, bool allowPartial, MergedRun& merged,
                 std::string& error) {
    // What the checks need from one shard. `index` counts from 1, while `first` is a session
    // number counted from 0. `root` keeps the parsed tree alive, because the rows are read only
    // after all shards have been checked and sorted.
    struct Part {
        uint64_t index = 0, count = 0, first = 0;
        bool partial = false;
        CJsonPtr root;
    };
    std::vector<Part> parts;
    std::string settingsText;
    // The first pass checks each shard by itself and against the first one given. Rows are left
    // alone until the set is known to belong together, so a foreign file is refused before any
    // session is copied.
    for (const ShardText& shard : shards) {
        Part part;
        part.root = ParseJson(shard.text);
        cJSON* settings = part.root ? cJSON_GetObjectItem(part.root.get(), "settings") : nullptr;
        // Detaching takes the shard's place out of the settings, so what remains prints the same
        // for every shard of a run. A detached item no longer belongs to its tree, which is why
        // placeOwner has to free it.
        cJSON* place = settings ? cJSON_DetachItemFromObject(settings, "shard") : nullptr;
        const CJsonPtr placeOwner(place);
        // A text that does not parse, has no settings or has no "shard" leaves `place` null and
        // ends here, so the second test runs only with a parsed root.
        if (!place || !cJSON_IsArray(cJSON_GetObjectItem(part.root.get(), "session_rows"))) {
            error = shard.from + " is not a shard of a simulate run";
            return false;
        }
        part.partial = cJSON_GetObjectItem(part.root.get(), "partial") != nullptr;
        if (part.partial && !allowPartial) {
            error = shard.from + " is a partial run";
            return false;
        }
        part.index = uint64_t(cJSON_GetNumberValue(cJSON_GetObjectItem(place, "index")));
        part.count = uint64_t(cJSON_GetNumberValue(cJSON_GetObjectItem(place, "count")));
        part.first = uint64_t(cJSON_GetNumberValue(cJSON_GetObjectItem(place, "first_session")));
        CJsonString printed(cJSON_PrintUnformatted(settings));
        const std::string mine = printed ? printed.get() : "";
        const std::string strategy = JsonString(part.root.get(), "strategy");
        // The first shard given sets the reference. The strategy name is joined on because it
        // stands outside the settings, and the count is compared separately because it was
        // detached with the shard's place.
        if (parts.empty()) {
            settingsText = strategy + mine;
        } else if (settingsText != strategy + mine || part.count != parts[0].count) {
            error = shard.from + " comes from another strategy, seed or configuration";
            return false;
        }
        parts.push_back(std::move(part));
    }
    if (parts.empty()) {
        error = "no shards";
        return false;
    }
    // Shards may come in any order; after sorting, place i must hold shard i + 1.
    std::sort(parts.begin(), parts.end(),
              [](const Part& a, const Part& b) { return a.index < b.index; });
    // A wrong number of shards is reported before looking for gaps: two files of a run of three
    // give "3 shards make the run, 2 given".
    if (parts.size() != parts[0].count) {
        error = std::to_string(parts[0].count) + " shards make the run, " +
                std::to_string(parts.size()) + " given";
        return false;
    }
    std::vector<sim::SessionFigures>& sessions = merged.Sessions;
    sessions.clear();
    merged.Seconds = 0;
    merged.Partial = false;
    for (size_t i = 0; i < parts.size(); ++i) {
        // With the number right, a repeated shard must leave a gap: indexes 1, 1, 3 fail at the
        // second place, where 2 is expected. Each shard must also start where the rows so far end,
        // so over 10 sessions in 3 shards the second must start at 3 and the third at 6. Once a
        // partial shard has been read, fewer rows are there than its slice held, so that test no
        // longer applies. The flag is set after it, so a partial shard's own start is still
        // compared.
        if (parts[i].index != i + 1 || (!merged.Partial && parts[i].first != sessions.size())) {
            error = "shard " + std::to_string(i + 1) + " is missing or repeated";
            return false;
        }
        merged.Partial = merged.Partial || parts[i].partial;
        const cJSON* rows = cJSON_GetObjectItem(parts[i].root.get(), "session_rows");
        // Follows the links from row to row, because cJSON looks an array item up by walking from
        // the start, which would make a long list quadratic.
        for (const cJSON* row = rows->child; row; row = row->next) {
            sim::SessionFigures f;
            if (!ReadSessionRow(row, f)) {
                error = "shard " + std::to_string(i + 1) + " has a damaged session row";
                return false;
            }
            sessions.push_back(f);
        }
        // Adds up the time each shard took, so for shards run side by side the sum is more than
        // the time that passed.
        merged.Seconds += cJSON_GetNumberValue(
            cJSON_GetObjectItem(cJSON_GetObjectItem(parts[i].root.get(), "timing"), "seconds"));
    }
    // The whole run's settings.
    const cJSON* settings = cJSON_GetObjectItem(parts[0].root.get(), "settings");
    sim::RunSettings& run = merged.Run;
    // Starts from default settings, so nothing of an earlier use of `merged` is carried over.
    run = sim::RunSettings{};
    run.Strategy = JsonString(parts[0].root.get(), "strategy");
    run.Sessions = uint64_t(cJSON_GetNumberValue(cJSON_GetObjectItem(settings, "sessions")));
    // A whole run must hold as many rows as its settings name. A partial one may hold fewer, so
    // the count is not compared there.
    if ((!merged.Partial && sessions.size() != run.Sessions) ||
        !ParseUnsigned(JsonString(settings, "seed"), run.Session.Seed)) {
        error = "the shards hold " + std::to_string(sessions.size()) + " of " +
                std::to_string(run.Sessions) + " sessions";
        return false;
    }
    ReadSessionSettings(settings, run.Session);
    return true;
}

// What simulate prints for a whole run (run.FirstSession 0, run.Sessions
// all of them) of `sessions` with their `summary`: the CSV file, then --json
// or the summary (and the line of a picture written).
int PrintRun(const sim::RunSettings& run, const std::vector<sim::SessionFigures>& sessions,
             const sim::RunSummary& summary, bool partial, double seconds,
             const std::optional<std::string>& csv, bool json,
             const std::optional<std::string>& picture, Io& io) {
    // The CSV goes first, so when it cannot be written the command fails before anything has been
    // printed to io.out.
    if (csv && !WriteFileAtomic(*csv, SessionsCsv(sessions, run.FirstSession))) {
        io.err << "vardane-cli: cannot write " << *csv << "\n";
        return kFailed;
    }
    if (json) {
        // No rows are passed, so the output has neither a shard's place nor session rows, and
        // merge would not accept it as a shard.
        CJsonPtr root = RunJson(run, summary, 1, 1, run.Sessions, partial);
        cJSON* timing = cJSON_AddObjectToObject(root.get(), "timing");
        cJSON_AddNumberToObject(timing, "seconds", seconds);
        cJSON_AddNumberToObject(timing, "coups_per_second",
                                seconds > 0 ? double(summary.Coups) / seconds : 0);
        cJSON_AddNumberToObject(timing, "threads", run.Threads);
        io.out << PrintJson(root.get()) << "\n";
    } else {
        PrintSummary(io.out, run, summary, partial, seconds);
        // Said only in the text output; with --json the standard output must stay one JSON
        // document.
        if (picture) io.out << "Picture written to " << *picture << "\n";
    }
    // The figures of a stopped run are printed, but the exit code still tells a script that they
    // are incomplete.
    return partial ? kFailed : kOk;
}


// Runs the sessions; Ctrl-C (the caller's InterruptScope) stops the run and
// the sessions finished are kept, marked partial. False with `error` (one
// line) when the engine refuses the strategy.
bool RunWatched(CWorkspace& ws, const sim::RunSettings& run, const sim::RunProgress& progress,
                sim::RunResult& result, std::string& error) {
    return sim::RunSessions(ws.RuleBook(), run, result, error, &g_interrupted, progress);
}

// A shard's --json: its figures, the rows merge needs, its timing.
std::string ShardJson(const sim::RunSettings& run, const sim::RunSummary& summary,
                      uint64_t shardIndex, uint64_t shardCount, uint64_t total,
                      const sim::RunResult& result) {
    // Passing the rows is what makes this a shard's text. The timing is added at the top level,
    // outside the settings, so that shards with other speeds or thread counts still compare as
    // equal; MergeShards reads its seconds from there.
    CJsonPtr root =
        RunJson(run, summary, shardIndex, shardCount, total, result.Partial, &result.Sessions);
    cJSON* timing = cJSON_AddObjectToObject(root.get(), "timing");
    cJSON_AddNumberToObject(timing, "seconds", result.Seconds);
    cJSON_AddNumberToObject(timing, "coups_per_second",
                            result.Seconds > 0 ? double(summary.Coups) / result.Seconds : 0);
    cJSON_AddNumberToObject(timing, "threads", run.Threads);
    return PrintJson(root.get());
}

#ifdef VARDANE_WITH_MPI

// Every rank's text at rank 0 (empty elsewhere).
std::vector<std::string> GatherTexts(const std::string& mine, int size) {
    // The texts differ in length, so two gathers are needed: first the lengths, then the bytes.
    // Both are collective calls that every rank must make in this order. Lengths and offsets are
    // int because MPI_Gatherv takes them so.
    const int length = static_cast<int>(mine.size());
    std::vector<int> lengths(size), offsets(size);
    MPI_Gather(&length, 1, MPI_INT, lengths.data(), 1, MPI_INT, 0, MPI_COMM_WORLD);
    size_t all = 0;
    // Lays the texts end to end in rank order: lengths 5, 3 and 4 give offsets 0, 5 and 8 and 12
    // bytes in all. Only rank 0 receives lengths; elsewhere they stay zero, so the joined text and
    // the result are empty.
    for (int r = 0; r < size; ++r) {
        offsets[r] = static_cast<int>(all);
        all += size_t(lengths[r]);
    }
    std::string joined(all, '\0');
    MPI_Gatherv(mine.data(), length, MPI_CHAR, joined.data(), lengths.data(), offsets.data(),
                MPI_CHAR, 0, MPI_COMM_WORLD);
    std::vector<std::string> texts;
    for (int r = 0; r < size && !joined.empty(); ++r)
        texts.push_back(joined.substr(size_t(offsets[r]), size_t(lengths[r])));
    return texts;
}

// Tells a failed rank from a shard by the leading "!", which cannot open a shard's text, as that
// is a JSON object and starts with "{". The lowest failed rank is the one reported, and `shards`
// may then be half filled. On ranks other than 0 there are no texts, so the result is kOk with no
// shards.
int GatherShards(const std::string& mine, int size, std::vector<ShardText>& shards, Io& io) {
    std::vector<std::string> texts = GatherTexts(mine, size);
    for (size_t r = 0; r < texts.size(); ++r) {
        if (!texts[r].empty() && texts[r][0] == '!') {
            const std::string error = texts[r].substr(1);
            // Errors caught while loading the stores may already begin with the program's name, so
            // it is added only when missing.
            io.err << (error.rfind("vardane-cli: ", 0) == 0 ? "" : "vardane-cli: ") << error
                   << "\n";
            return kUsage;
        }
        shards.push_back(ShardText{"rank " + std::to_string(r), std::move(texts[r])});
    }
    return kOk;
}
#endif

// `mpirun -n N vardane-cli simulate --mpi ...`: rank r plays shard r+1 of N
// as --shard would; rank 0 gathers the shards' --json texts, merges them as
// merge does and prints what a one-process run prints (timing aside). Every
// rank reaches the gather, a failed one with "!" and its error.
int RunSimulateMpi(const std::string& dir, sim::RunSettings run,
                   const std::optional<std::string>& csv, bool json, Io& io) {
#ifdef VARDANE_WITH_MPI
    // Declared first and so destroyed last, after the final broadcast below.
    MpiScope mpi;
    // Rank 0 reports the time from here to the end of the merge, loading and gathering included,
    // instead of the seconds summed over the shards.
    const auto started = std::chrono::steady_clock::now();
    // The whole number is kept before run.Sessions is cut down to this rank's slice; every shard's
    // settings must name it.
    const uint64_t total = run.Sessions;
    const uint64_t shardCount = uint64_t(mpi.size()), shardIndex = uint64_t(mpi.rank()) + 1;
    std::string mine;
    // More ranks than sessions would leave some slices empty. The error travels as text because a
    // rank that returned here would leave the others waiting in the gather.
    if (shardCount > total) {
        mine = "!more ranks (" + std::to_string(shardCount) + ") than sessions";
    } else {
        // The same split as in RunSimulate, so rank r plays exactly the sessions that --shard
        // would give to shard r + 1.
        run.FirstSession = total * (shardIndex - 1) / shardCount;
        run.Sessions = total * shardIndex / shardCount - run.FirstSession;
        CWorkspace ws(CommandWorkspace(dir));
        std::ostringstream loadErrors;
        // Shares the input and output but collects errors in a string, so they reach rank 0
        // through the gather instead of being printed by several ranks at once. The progress lines
        // of the other ranks end up there too.
        Io quiet{io.in, io.out, loadErrors};
        sim::RunResult result;
        std::string error;
        if (!LoadStores(ws, quiet)) {
            mine = "!" + loadErrors.str();
            // The line end is dropped because GatherShards prints its own.
            if (!mine.empty() && mine.back() == '\n') mine.pop_back();
        } else {
            InterruptScope interrupts;
            ProgressLine progress(mpi.rank() == 0 ? io : quiet, run.Sessions);
            if (!RunWatched(ws, run, progress.For(0), result, error)) mine = "!" + error;
        }
        // Still empty means that nothing failed. An interrupted run counts as a success here, and
        // its rows go out marked partial.
        if (mine.empty())
            mine = ShardJson(run, sim::Summarize(result.Sessions), shardIndex, shardCount, total,
                             result);
    }
    std::vector<ShardText> shards;
    int code = GatherShards(mine, mpi.size(), shards, io);
    if (mpi.rank() == 0) {
        MergedRun merged;
        std::string error;
        // Partial shards are allowed, unlike in RunMerge: after an interrupt the sessions that the
        // ranks finished should still be printed.
        if (code == kOk && !MergeShards(shards, true, merged, error)) {
            io.err << "vardane-cli: " << error << "\n";
            code = kFailed;
        }
        if (code == kOk) {
            // The merged settings carry no thread count, so this rank's own is used; it is threads
            // per rank, not the sum over all ranks.
            merged.Run.Threads = run.Threads;
            const double seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
            code = PrintRun(merged.Run, merged.Sessions, sim::Summarize(merged.Sessions),
                            merged.Partial, seconds, csv, json, std::nullopt, io);
        }
    }
    // Every rank takes over rank 0's result, so all of them return the same code. Only rank 0
    // knows whether the merge and the output worked.
    MPI_Bcast(&code, 1, MPI_INT, 0, MPI_COMM_WORLD);
    return code;
#else
    (void)dir, (void)run, (void)csv, (void)json, (void)io;
    // RunSimulate refuses --mpi with a message in a build without MPI, so nothing needs to be
    // printed here.
    return kUsage;
#endif
}


// `width` is the default when --size is not given; 0 means that the caller works it out later, as
// RunCompare does. The height keeps the default of PictureOptions unless --size sets it. `code` is
// not touched, so on false the caller returns kUsage itself.
bool TakePictureOptions(const Command& self, Args& args, PictureOptions& picture, int width,
                        Io& io) {
    picture.file = args.Take("--png");
    auto size = args.Take("--size");
    picture.width = width;
    if (size && !picture.file) return UsageError(self, "--size goes with --png", io), false;
    if (size && !ParseImageSize(*size, picture.width, picture.height))
        return UsageError(self, "--size takes WxH, each side 200 to 10000 pixels", io), false;
    return true;
}

// Call it only with picture.file set, as it is dereferenced without a test. Failing to get a
// writer and failing to write both leave their reason in `error` and share one message.
bool WritePicture(const PictureOptions& picture, const std::vector<LabPicture>& runs, Io& io) {
    std::string error;
    IPngWriter* writer = PngWriter(&error);
    if (writer && writer->WriteLab(runs, picture.width, picture.height, *picture.file, &error))
        return true;
    io.err << "vardane-cli: cannot write the picture: " << error << "\n";
    return false;
}

// Options are all taken and checked before the stores are loaded, so a usage error costs no work.
// After that the run is cut to its slice, played, drawn if asked for, and printed either as a
// whole run or as a shard.
int RunSimulate(Args& args, Io& io) {
    const Command& self = CommandNamed("simulate");
    int code = kOk;
    auto dir = CommonOptions(self, args, io, code);
    if (!dir) return code;
    sim::RunSettings run;
    auto strategy = args.Take("--strategy");
    auto shard = args.Take("--shard");
    auto csv = args.Take("--csv");
    const bool json = args.TakeFlag("--json");
    const bool mpi = args.TakeFlag("--mpi");
    PictureOptions picture;
    // Has to come before RunOptions, which treats any option still left as unknown.
    if (!TakePictureOptions(self, args, picture, 1200, io)) return kUsage;
    if (!RunOptions(self, args, run, io, code)) return code;
    if (!strategy) return UsageError(self, "--strategy is required", io);
    run.Strategy = *strategy;
    if (mpi && shard)
        return UsageError(self, "--mpi shares the sessions out itself: no --shard", io);
    if (mpi && picture.file)
        return UsageError(self, "--png draws a run of one process: not with --mpi", io);
#ifndef VARDANE_WITH_MPI
    if (mpi)
        return UsageError(self, "this vardane-cli was built without MPI (-DVARDANE_MPI=ON)", io);
#endif
    // Shard 1 of 1 stands for the whole run, so the slicing below needs no special case.
    uint64_t shardIndex = 1, shardCount = 1;
    // With no more shards than sessions, every slice holds at least one session.
    if (shard && (!ParseShard(*shard, shardIndex, shardCount) || shardCount > run.Sessions))
        return UsageError(self, "--shard takes I/N with 1 <= I <= N <= sessions", io);
    if (auto why = sim::CheckRunSettings(run); !why.empty()) return UsageError(self, why, io);
    if (mpi) return RunSimulateMpi(*dir, run, csv, json, io);
    const uint64_t total = run.Sessions;
    // Rounding down both ends makes the slices meet without a gap or overlap, whatever the
    // remainder. Ten sessions in 3 shards start at 0, 3 and 6 and hold 3, 3 and 4. Sessions must
    // be worked out after FirstSession, from the saved total.
    run.FirstSession = total * (shardIndex - 1) / shardCount;
    run.Sessions = total * shardIndex / shardCount - run.FirstSession;

    CWorkspace ws(CommandWorkspace(*dir));
    if (!LoadStores(ws, io)) return kFailed;
    sim::RunResult result;
    std::string error;
    bool ok = false;
    // The fan is only kept for a picture: its rows cost 256 bytes a session.
    const std::unique_ptr<sim::CFanCollector> fan = picture.file ? sim::FanFor(run) : nullptr;
    // The run only borrows the collector; `fan` owns it and stays alive until the bands have been
    // read for the picture.
    run.Fan = fan.get();
    {
        // The inner block ends the interrupt handling and the progress line before any result is
        // printed.
        InterruptScope interrupts;
        ProgressLine progress(io, run.Sessions);
        ok = RunWatched(ws, run, progress.For(0), result, error);
    }
    // False means that the engine refused the strategy. Ctrl-C does not lead here: it gives a true
    // result marked partial.
    if (!ok) {
        io.err << "vardane-cli: " << error << "\n";
        return kUsage;
    }
    const sim::RunSummary summary = sim::Summarize(result.Sessions);
    // Drawn before the output, so the line about the picture is printed only once it has been
    // written. `fan` is set here, because it was made under the same condition.
    if (picture.file && !WritePicture(picture, {MakeLabPicture(run.Strategy, result.Sessions, summary, fan->Bands())}, io))
        return kFailed;
    // An explicit --shard 1/1 also takes this way and prints as a whole run, without session rows.
    if (shardCount == 1)
        return PrintRun(run, result.Sessions, summary, result.Partial, result.Seconds, csv, json,
                        picture.file, io);
    // A shard: its own sessions, and with --json the rows merge needs.
    if (csv && !WriteFileAtomic(*csv, SessionsCsv(result.Sessions, run.FirstSession))) {
        io.err << "vardane-cli: cannot write " << *csv << "\n";
        return kFailed;
    }
    if (json)
        io.out << ShardJson(run, summary, shardIndex, shardCount, total, result) << "\n";
    else
        PrintSummary(io.out, run, summary, result.Partial, result.Seconds);
    if (!json && picture.file) io.out << "Picture written to " << *picture.file << "\n";
    return result.Partial ? kFailed : kOk;
}

// Needs no workspace, only a seed and shoe settings. It starts from the same default seed of 1 as
// simulate.
int RunDeal(Args& args, Io& io) {
    const Command& self = CommandNamed("deal");
    int code = kOk;
    sim::ShoeSettings shoe;
    uint64_t seed = 1, count = 0, first = 0;
    auto shoes = args.Take("--shoes");
    auto firstText = args.Take("--first");
    const bool cards = args.TakeFlag("--cards");
    if (!ShoeOptions(self, args, shoe, seed, io, code)) return code;
    if (!args.NoMore()) return UsageError(self, args.error(), io);
    if (!shoes || !ParseUnsigned(*shoes, count) || count == 0 || count > 10'000'000)
        return UsageError(self, "--shoes takes 1 to 10000000", io);
    // Keeps first + count from wrapping past the largest 64-bit number, which would end the loop
    // below before its first shoe.
    if (firstText && (!ParseUnsigned(*firstText, first) || first > UINT64_MAX - count))
        return UsageError(self, "--first needs a shoe number", io);
    sim::CDealer dealer(seed, shoe);
    for (uint64_t k = first; k < first + count; ++k) {
        const sim::DealtShoe& dealt = dealer.Deal(k);
        io.out << sim::ShoeRoadText(dealt) << "\n";
        // Without --cards each shoe is a single line, its road.
        if (!cards) continue;
        io.out << "burn " << sim::RankLetter(dealt.Shown) << " +" << dealt.Burnt << "\n";
        for (const sim::Coup& c : dealt.Coups) {
            // One line for each coup, cards first and totals after: a player's 5 and 3 against a
            // banker's 9 and 4 would read "P 53 B 94 8-3". The card counts bound the loops, since
            // a hand may have two or three cards.
            std::string line = "P ";
            for (int i = 0; i < c.PlayerCards; ++i) line += sim::RankLetter(c.Player[i]);
            line += " B ";
            for (int i = 0; i < c.BankerCards; ++i) line += sim::RankLetter(c.Banker[i]);
            line += " " + std::to_string(c.PlayerTotal) + "-" + std::to_string(c.BankerTotal);
            io.out << line << "\n";
        }
    }
    return kOk;
}

int RunCompare(Args& args, Io& io) {
    const Command& self = CommandNamed("compare");
    int code = kOk;
    auto dir = CommonOptions(self, args, io, code);
    if (!dir) return code;
    sim::RunSettings run;
    auto list = args.Take("--strategies");
    const bool json = args.TakeFlag("--json");
    PictureOptions picture;
    // A width of 0 puts the choice off until the number of strategies is known.
    if (!TakePictureOptions(self, args, picture, 0, io)) return kUsage;
    if (!RunOptions(self, args, run, io, code)) return code;
    std::vector<std::string> names;
    // Splits at the commas and skips empty pieces. For "A,,B" the start moves from 0 to 2, 3 and 5
    // and gives A and B. Without a further comma the end of the text is used, which pushes the
    // start past the size and ends the loop. A missing option skips the loop and fails on the
    // empty list below.
    for (size_t start = 0; list && start <= list->size();) {
        const size_t comma = std::min(list->find(',', start), list->size());
        if (comma > start) names.push_back(list->substr(start, comma - start));
        start = comma + 1;
    }
    if (names.empty()) return UsageError(self, "--strategies takes NAME,NAME,...", io);
    // Each strategy gets 700 pixels up to the largest side --size allows: 2 names give 1400, while
    // 15 would give 10500 and are held at 10000. A width given with --size is kept.
    if (picture.width == 0) picture.width = int(std::min<size_t>(10000, 700 * names.size()));
    // All names are checked before the first run, so bad settings are not found halfway through a
    // long comparison.
    for (const std::string& name : names) {
        run.Strategy = name;
        if (auto why = sim::CheckRunSettings(run); !why.empty()) return UsageError(self, why, io);
    }

    CWorkspace ws(CommandWorkspace(*dir));
    if (!LoadStores(ws, io)) return kFailed;
    // Every strategy plays the same sessions, so the same shoes.
    std::vector<sim::RunSummary> summaries;
    std::vector<LabPicture> pictures;
    bool partial = false;
    double seconds = 0;
    {
        InterruptScope interrupts;
        // One progress line covers all the strategies. Each run reports from an offset: with 1000
        // sessions, the third strategy starts at 2000.
        ProgressLine progress(io, run.Sessions * names.size());
        for (size_t i = 0; i < names.size(); ++i) {
            run.Strategy = names[i];
            sim::RunResult result;
            std::string error;
            const std::unique_ptr<sim::CFanCollector> fan =
                picture.file ? sim::FanFor(run) : nullptr;
            run.Fan = fan.get();
            // A refused strategy ends the whole command, and the summaries of those already played
            // are not printed.
            if (!RunWatched(ws, run, progress.For(i * run.Sessions), result, error)) {
                io.err << "vardane-cli: " << error << "\n";
                return kUsage;
            }
            // Once set, the mark stays for the whole comparison. The loop is not left early on a
            // partial result, because the outputs below index the summaries by name and need one
            // for each.
            partial = partial || result.Partial;
            seconds += result.Seconds;
            // The collector is freed at the end of this pass, so the pointer to it is cleared
            // first; `run` is used again after the loop.
            run.Fan = nullptr;
            // Only the summary is kept. The session rows go with `result` at the end of each pass,
            // so memory does not grow by a full set of rows for every strategy.
            summaries.push_back(sim::Summarize(result.Sessions));
            if (picture.file)
                pictures.push_back(
                    MakeLabPicture(names[i], result.Sessions, summaries.back(), fan->Bands()));
        }
    }
    if (picture.file && !WritePicture(picture, pictures, io)) return kFailed;
    if (json) {
        CJsonPtr root(cJSON_CreateObject());
        cJSON* array = cJSON_AddArrayToObject(root.get(), "strategies");
        for (size_t i = 0; i < names.size(); ++i) {
            // RunJson takes the name from the settings, which still hold the last strategy played.
            run.Strategy = names[i];
            // release() hands the tree over to the array, which frees it with the root; keeping
            // the owner as well would free it twice.
            cJSON_AddItemToArray(array,
                                 RunJson(run, summaries[i], 1, 1, run.Sessions, partial).release());
        }
        cJSON* timing = cJSON_AddObjectToObject(root.get(), "timing");
        cJSON_AddNumberToObject(timing, "seconds", seconds);
        io.out << PrintJson(root.get()) << "\n";
    } else {
        io.out << run.Sessions << " sessions of " << run.Session.ShoesPerSession
               << " shoe(s), seed " << run.Session.Seed << ", the same shoes for every strategy\n";
        if (partial) io.out << "PARTIAL: stopped before every session was played\n";
        std::vector<std::vector<std::string>> rows = {{"strategy", "mean", "stderr", "p5", "p50",
                                                       "p95", "ahead", "ruined", "edge",
                                                       "drawdown95"}};
        for (size_t i = 0; i < names.size(); ++i) {
            const sim::RunSummary& s = summaries[i];
            // The indexes match the header: profit 1, 3 and 5 are p5, p50 and p95, and drawdown 1
            // is p95. The edge gets three decimals, as in PrintSummary, because the differences
            // are small.
            rows.push_back({names[i], Fixed(s.Mean), Fixed(s.Stderr), Fixed(s.Profit[1]),
                            Fixed(s.Profit[3]), Fixed(s.Profit[5]), Fixed(100 * s.Ahead) + "%",
                            Fixed(100 * s.Ruined) + "%", Fixed(100 * s.Edge, 3) + "%",
                            Fixed(s.Drawdown[1])});
        }
        io.out << TextTable(rows, 1);
        if (picture.file) io.out << "Picture written to " << *picture.file << "\n";
    }
    return partial ? kFailed : kOk;
}

// Takes file names only, and for a simulate run it prints JSON only. The file name goes along as
// the shard's origin, so that errors can say which file is meant.
int RunMerge(Args& args, Io& io) {
    const Command& self = CommandNamed("merge");
    std::vector<std::string> files;
    if (!args.Rest(files)) return UsageError(self, args.error(), io);
    if (files.empty()) return UsageError(self, "give the shard files", io);
    std::vector<ShardText> shards;
    for (const std::string& file : files) {
        ShardText shard{file, {}};
        if (ReadWholeFile(file, shard.text) != ReadStatus::Ok) {
            io.err << "vardane-cli: cannot read " << file << "\n";
            return kFailed;
        }
        shards.push_back(std::move(shard));
    }
    // The first file alone decides which kind of merge is done. There is one, as an empty list was
    // refused above.
    if (IsSweepShard(shards.front().text)) return MergeSweep(shards, io);
    MergedRun merged;
    std::string error;
    // Partial shards are refused here, so the merged result can be given as complete below.
    if (!MergeShards(shards, false, merged, error)) {
        io.err << "vardane-cli: " << error << "\n";
        return kFailed;
    }
    // Worked out from all the rows, because percentiles of a whole run cannot be put together from
    // the percentiles of its shards.
    const sim::RunSummary summary = sim::Summarize(merged.Sessions);
    CJsonPtr root = RunJson(merged.Run, summary, 1, 1, merged.Run.Sessions, false);
    cJSON* timing = cJSON_AddObjectToObject(root.get(), "timing");
    // These are the summed seconds, so the rate is coups per second of shard time: shards of 10
    // and 20 seconds count as 30, even if they ran at the same time. No thread count is written,
    // since the shards may have used different ones.
    cJSON_AddNumberToObject(timing, "seconds", merged.Seconds);
    cJSON_AddNumberToObject(timing, "coups_per_second",
                            merged.Seconds > 0 ? double(summary.Coups) / merged.Seconds : 0);
    io.out << PrintJson(root.get()) << "\n";
    return kOk;
}

}  // namespace vardane::cli
