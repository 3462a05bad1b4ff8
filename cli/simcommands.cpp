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
#include <string>

#include "cli.h"
#include "pictures.h"
#include "sim/session.h"
#include "util/fileutil.h"
#include "util/jsonutil.h"
#include "util/message.h"

namespace vardane::cli {

namespace {

bool ParseSmall(const std::string& text, int& out) {
    uint64_t v = 0;
    if (!ParseUnsigned(text, v) || v > 1'000'000) return false;
    out = static_cast<int>(v);
    return true;
}

bool ParseAmount(const std::string& text, double& out) {
    if (text.empty()) return false;
    char* end = nullptr;
    out = std::strtod(text.c_str(), &end);
    return end == text.c_str() + text.size() && std::isfinite(out) && out >= 0;
}

// "I/N", 1 <= I <= N.
bool ParseShard(const std::string& text, uint64_t& index, uint64_t& count) {
    const size_t slash = text.find('/');
    return slash != std::string::npos && ParseUnsigned(text.substr(0, slash), index) &&
           ParseUnsigned(text.substr(slash + 1), count) && count >= 1 && index >= 1 &&
           index <= count;
}

std::atomic<bool> g_interrupted{false};
extern "C" void OnInterrupt(int) {
    g_interrupted = true;
}

// Ctrl-C sets g_interrupted while it lives.
class InterruptScope {
public:
    InterruptScope() {
        g_interrupted = false;
        m_old = std::signal(SIGINT, OnInterrupt);
    }
    ~InterruptScope() { std::signal(SIGINT, m_old); }

private:
    void (*m_old)(int) = SIG_DFL;
};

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

std::string Number(double v) {
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", v);
    return text;
}

// One session as a JSON array, in this order (a shard file's rows).
constexpr int kSessionFields = 15;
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

bool ReadSessionRow(const cJSON* row, sim::SessionFigures& f) {
    if (!cJSON_IsArray(row) || cJSON_GetArraySize(row) != kSessionFields) return false;
    double v[kSessionFields];
    int i = 0;
    for (const cJSON* item = row->child; item; item = item->next) {
        if (!cJSON_IsNumber(item)) return false;
        v[i++] = item->valuedouble;
    }
    for (int k = 2; k < kSessionFields; ++k)
        if (v[k] < 0 || v[k] != std::floor(v[k]) || v[k] > 9.0e15) return false;
    if (v[14] > 3) return false;
    f.Profit = v[0];
    f.LargestDrawdown = v[1];
    f.Turnover = uint64_t(v[2]);
    f.Coups = uint64_t(v[3]);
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

CJsonPtr RunJson(const sim::RunSettings& run, const sim::RunSummary& s, uint64_t shardIndex,
                 uint64_t shardCount, uint64_t totalSessions, bool partial,
                 const std::vector<sim::SessionFigures>* rows = nullptr) {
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
    const char* names[] = {"p1", "p5", "p25", "p50", "p75", "p95", "p99"};
    for (int i = 0; i < 7; ++i) cJSON_AddNumberToObject(profit, names[i], s.Profit[i]);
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
    if (partial) cJSON_AddTrueToObject(o, "partial");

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
    if (shardCount > 1) {
        cJSON* shard = cJSON_AddObjectToObject(settings, "shard");
        cJSON_AddNumberToObject(shard, "index", double(shardIndex));
        cJSON_AddNumberToObject(shard, "count", double(shardCount));
        cJSON_AddNumberToObject(shard, "first_session", double(run.FirstSession));
    }
    if (rows) {
        // What merge needs to give exactly the whole run's figures.
        cJSON* list = cJSON_AddArrayToObject(o, "session_rows");
        for (const sim::SessionFigures& f : *rows) cJSON_AddItemToArray(list, SessionRow(f));
    }
    return root;
}

void PrintSummary(std::ostream& out, const sim::RunSettings& run, const sim::RunSummary& s,
                  bool partial, double seconds) {
    char line[256];
    out << "strategy " << run.Strategy << ", seed " << run.Session.Seed << ", "
        << run.Session.Shoe.Decks << " decks, cut card " << run.Session.Shoe.CutCard << ", "
        << run.Session.ShoesPerSession << " shoe(s) per session\n";
    if (partial) out << "PARTIAL: stopped before every session was played\n";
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
    std::snprintf(line, sizeof line,
                  "edge paid %.3f%% of turnover (the game's: banker -1.06%%, player -1.24%%)\n",
                  100 * s.Edge);
    out << line;
    std::snprintf(line, sizeof line, "%.2f s, %.0f coups/s\n", seconds,
                  seconds > 0 ? double(s.Coups) / seconds : 0.0);
    out << line;
}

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
    if (auto why = sim::CheckShoeSettings(shoe); !why.empty())
        return UsageError(self, why, io), false;
    return true;
}

// The options simulate and compare share; the strategy is the caller's.
bool RunOptions(const Command& self, Args& args, sim::RunSettings& run, Io& io, int& code) {
    run.Session.Seed = 1;
    auto sessions = args.Take("--sessions");
    auto shoes = args.Take("--shoes-per-session");
    auto bankroll = args.Take("--bankroll");
    auto stopWin = args.Take("--stop-win");
    auto stopLoss = args.Take("--stop-loss");
    auto threads = args.Take("--threads");
    if (!ShoeOptions(self, args, run.Session.Shoe, run.Session.Seed, io, code)) return false;
    code = kUsage;
    if (!args.NoMore()) return UsageError(self, args.error(), io), false;
    if (!sessions) return UsageError(self, "--sessions is required", io), false;
    if (!ParseUnsigned(*sessions, run.Sessions) || run.Sessions == 0 ||
        run.Sessions > 1'000'000'000)
        return UsageError(self, "--sessions takes 1 to 1000000000", io), false;
    int number = 1;
    if (shoes && (!ParseSmall(*shoes, number) || number < 1))
        return UsageError(self, "--shoes-per-session takes 1 to 1000000", io), false;
    run.Session.ShoesPerSession = uint32_t(number);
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
    return true;
}

// --png FILE [--size WxH]; the default size is `width` x 800.
struct PictureOptions {
    std::optional<std::string> file;
    int width = 0, height = 800;
};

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

// Fan-chart rows are kept for at most this many sessions (the first ones):
// 64 samples of 4 bytes each.
constexpr uint64_t kFanSessions = 1'000'000;

// A fan collector sized for `run`: its samples cover the coups of a full session.
sim::CFanCollector FanFor(const sim::RunSettings& run) {
    const sim::ShoeSettings& shoe = run.Session.Shoe;
    // About 4.94 cards a coup, the burn and the cut card left out.
    const uint64_t perShoe = uint64_t(std::max(1, 52 * shoe.Decks - shoe.CutCard - 6)) * 100 / 494;
    return sim::CFanCollector(std::min(run.Sessions, kFanSessions),
                              perShoe * run.Session.ShoesPerSession);
}

LabPicture PictureOf(const std::string& name, const sim::RunResult& result,
                     const sim::RunSummary& summary, const sim::CFanCollector& fan) {
    LabPicture picture;
    picture.Name = name;
    picture.Profits.reserve(result.Sessions.size());
    for (const sim::SessionFigures& f : result.Sessions) picture.Profits.push_back(f.Profit);
    picture.Fan = fan.Bands();
    picture.Sessions = summary.Sessions;
    picture.Mean = summary.Mean;
    picture.Stderr = summary.Stderr;
    picture.Ahead = summary.Ahead;
    picture.Ruined = summary.Ruined;
    picture.Edge = summary.Edge;
    return picture;
}

bool WritePicture(const PictureOptions& picture, const std::vector<LabPicture>& runs, Io& io) {
    std::string error;
    IPngWriter* writer = PngWriter(&error);
    if (writer && writer->WriteLab(runs, picture.width, picture.height, *picture.file, &error))
        return true;
    io.err << "vardane-cli: cannot write the picture: " << error << "\n";
    return false;
}

}  // namespace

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
    PictureOptions picture;
    if (!TakePictureOptions(self, args, picture, 1200, io)) return kUsage;
    if (!RunOptions(self, args, run, io, code)) return code;
    if (!strategy) return UsageError(self, "--strategy is required", io);
    run.Strategy = *strategy;
    uint64_t shardIndex = 1, shardCount = 1;
    if (shard && (!ParseShard(*shard, shardIndex, shardCount) || shardCount > run.Sessions))
        return UsageError(self, "--shard takes I/N with 1 <= I <= N <= sessions", io);
    const uint64_t total = run.Sessions;
    run.FirstSession = total * (shardIndex - 1) / shardCount;
    run.Sessions = total * shardIndex / shardCount - run.FirstSession;
    if (auto why = sim::CheckRunSettings(run); !why.empty()) return UsageError(self, why, io);

    CWorkspace ws(CommandWorkspace(*dir));
    if (!LoadStores(ws, io)) return kFailed;

    // A progress line when a person watches.
    const bool tty = &io.err == &std::cerr && isatty(STDERR_FILENO);
    const auto started = std::chrono::steady_clock::now();
    std::mutex progressLock;
    sim::RunProgress progress;
    if (tty)
        progress = [&](uint64_t done) {
            std::lock_guard lock(progressLock);
            const double s =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
            const double rate = s > 0 ? double(done) / s : 0;
            std::fprintf(stderr, "\r%llu/%llu sessions, %.0f sessions/s, %.0f s left   ",
                         (unsigned long long)done, (unsigned long long)run.Sessions, rate,
                         rate > 0 ? double(run.Sessions - done) / rate : 0.0);
        };

    sim::RunResult result;
    std::string error;
    MessageRecorder messages;
    bool ok = false;
    sim::CFanCollector fan = FanFor(run);
    if (picture.file) run.Fan = &fan;
    {
        InterruptScope interrupts;
        ok = sim::RunSessions(ws.Rules(), ws.Moneys(), ws.Strategies(), run, result, error,
                              &g_interrupted, progress);
    }
    if (tty) std::fprintf(stderr, "\r%*s\r", 70, "");
    if (!ok) {
        io.err << "vardane-cli: " << (messages.texts().empty() ? error : messages.texts()[0])
               << "\n";
        return kUsage;
    }
    const sim::RunSummary summary = sim::Summarize(result.Sessions);
    if (csv && !WriteFileAtomic(*csv, SessionsCsv(result.Sessions, run.FirstSession))) {
        io.err << "vardane-cli: cannot write " << *csv << "\n";
        return kFailed;
    }
    if (picture.file && !WritePicture(picture, {PictureOf(run.Strategy, result, summary, fan)}, io))
        return kFailed;
    if (json) {
        CJsonPtr root = RunJson(run, summary, shardIndex, shardCount, total, result.Partial,
                                shardCount > 1 ? &result.Sessions : nullptr);
        cJSON* timing = cJSON_AddObjectToObject(root.get(), "timing");
        cJSON_AddNumberToObject(timing, "seconds", result.Seconds);
        cJSON_AddNumberToObject(timing, "coups_per_second",
                                result.Seconds > 0 ? double(summary.Coups) / result.Seconds : 0);
        cJSON_AddNumberToObject(timing, "threads", run.Threads);
        io.out << PrintJson(root.get()) << "\n";
    } else {
        PrintSummary(io.out, run, summary, result.Partial, result.Seconds);
        if (picture.file) io.out << "Picture written to " << *picture.file << "\n";
    }
    return result.Partial ? kFailed : kOk;
}

int RunDeal(Args& args, Io& io) {
    const Command& self = CommandNamed("deal");
    int code = kOk;
    if (args.TakeFlag("--help")) {
        io.out << "usage: vardane-cli " << self.usage << "\n";
        return kOk;
    }
    sim::ShoeSettings shoe;
    uint64_t seed = 1, count = 0, first = 0;
    auto shoes = args.Take("--shoes");
    auto firstText = args.Take("--first");
    const bool cards = args.TakeFlag("--cards");
    if (!ShoeOptions(self, args, shoe, seed, io, code)) return code;
    if (!args.NoMore()) return UsageError(self, args.error(), io);
    if (!shoes || !ParseUnsigned(*shoes, count) || count == 0 || count > 10'000'000)
        return UsageError(self, "--shoes takes 1 to 10000000", io);
    if (firstText && (!ParseUnsigned(*firstText, first) || first > UINT64_MAX - count))
        return UsageError(self, "--first needs a shoe number", io);
    sim::CDealer dealer(seed, shoe);
    for (uint64_t k = first; k < first + count; ++k) {
        const sim::DealtShoe& dealt = dealer.Deal(k);
        io.out << sim::ShoeRoadText(dealt) << "\n";
        if (!cards) continue;
        io.out << "burn " << sim::RankLetter(dealt.Shown) << " +" << dealt.Burnt << "\n";
        for (const sim::Coup& c : dealt.Coups) {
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
    if (!TakePictureOptions(self, args, picture, 0, io)) return kUsage;
    if (!RunOptions(self, args, run, io, code)) return code;
    std::vector<std::string> names;
    for (size_t start = 0; list && start <= list->size();) {
        const size_t comma = std::min(list->find(',', start), list->size());
        if (comma > start) names.push_back(list->substr(start, comma - start));
        start = comma + 1;
    }
    if (names.empty()) return UsageError(self, "--strategies takes NAME,NAME,...", io);
    if (picture.width == 0) picture.width = int(std::min<size_t>(10000, 700 * names.size()));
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
        for (const std::string& name : names) {
            run.Strategy = name;
            sim::RunResult result;
            std::string error;
            MessageRecorder messages;
            sim::CFanCollector fan = FanFor(run);
            run.Fan = picture.file ? &fan : nullptr;
            if (!sim::RunSessions(ws.Rules(), ws.Moneys(), ws.Strategies(), run, result, error,
                                  &g_interrupted)) {
                io.err << "vardane-cli: "
                       << (messages.texts().empty() ? error : messages.texts()[0]) << "\n";
                return kUsage;
            }
            partial = partial || result.Partial;
            seconds += result.Seconds;
            run.Fan = nullptr;
            summaries.push_back(sim::Summarize(result.Sessions));
            if (picture.file) pictures.push_back(PictureOf(name, result, summaries.back(), fan));
        }
    }
    if (picture.file && !WritePicture(picture, pictures, io)) return kFailed;
    if (json) {
        CJsonPtr root(cJSON_CreateObject());
        cJSON* array = cJSON_AddArrayToObject(root.get(), "strategies");
        for (size_t i = 0; i < names.size(); ++i) {
            run.Strategy = names[i];
            cJSON_AddItemToArray(array,
                                 RunJson(run, summaries[i], 1, 1, run.Sessions, partial).release());
        }
        cJSON* timing = cJSON_AddObjectToObject(root.get(), "timing");
        cJSON_AddNumberToObject(timing, "seconds", seconds);
        io.out << PrintJson(root.get()) << "\n";
    } else {
        char line[320];
        io.out << run.Sessions << " sessions of " << run.Session.ShoesPerSession
               << " shoe(s), seed " << run.Session.Seed << ", the same shoes for every strategy\n";
        if (partial) io.out << "PARTIAL: stopped before every session was played\n";
        std::snprintf(line, sizeof line, "%-20s %10s %9s %10s %10s %10s %7s %7s %8s %10s\n",
                      "strategy", "mean", "stderr", "p5", "p50", "p95", "ahead", "ruined", "edge",
                      "drawdown95");
        io.out << line;
        for (size_t i = 0; i < names.size(); ++i) {
            const sim::RunSummary& s = summaries[i];
            std::snprintf(
                line, sizeof line,
                "%-20s %10.2f %9.2f %10.2f %10.2f %10.2f %6.2f%% %6.2f%% %7.3f%% %10.2f\n",
                names[i].c_str(), s.Mean, s.Stderr, s.Profit[1], s.Profit[3], s.Profit[5],
                100 * s.Ahead, 100 * s.Ruined, 100 * s.Edge, s.Drawdown[1]);
            io.out << line;
        }
        if (picture.file) io.out << "Picture written to " << *picture.file << "\n";
    }
    return partial ? kFailed : kOk;
}

int RunMerge(Args& args, Io& io) {
    const Command& self = CommandNamed("merge");
    if (args.TakeFlag("--help")) {
        io.out << "usage: vardane-cli " << self.usage << "\n";
        return kOk;
    }
    std::vector<std::string> files;
    if (!args.Rest(files)) return UsageError(self, args.error(), io);
    if (files.empty()) return UsageError(self, "give the shard files", io);
    struct Part {
        uint64_t index = 0, count = 0, first = 0;
        CJsonPtr root;
    };
    std::vector<Part> parts;
    std::string settingsText;
    for (const std::string& file : files) {
        std::string text;
        if (ReadWholeFile(file, text) != ReadStatus::Ok) {
            io.err << "vardane-cli: cannot read " << file << "\n";
            return kFailed;
        }
        Part part;
        part.root = ParseJson(text);
        cJSON* settings = part.root ? cJSON_GetObjectItem(part.root.get(), "settings") : nullptr;
        cJSON* shard = settings ? cJSON_DetachItemFromObject(settings, "shard") : nullptr;
        const CJsonPtr shardOwner(shard);
        if (!shard || !cJSON_IsArray(cJSON_GetObjectItem(part.root.get(), "session_rows"))) {
            io.err << "vardane-cli: " << file << " is not a shard of a simulate run\n";
            return kFailed;
        }
        if (cJSON_GetObjectItem(part.root.get(), "partial")) {
            io.err << "vardane-cli: " << file << " is a partial run\n";
            return kFailed;
        }
        part.index = uint64_t(cJSON_GetNumberValue(cJSON_GetObjectItem(shard, "index")));
        part.count = uint64_t(cJSON_GetNumberValue(cJSON_GetObjectItem(shard, "count")));
        part.first = uint64_t(cJSON_GetNumberValue(cJSON_GetObjectItem(shard, "first_session")));
        CJsonString printed(cJSON_PrintUnformatted(settings));
        const std::string mine = printed ? printed.get() : "";
        const std::string strategy = JsonString(part.root.get(), "strategy");
        if (parts.empty()) {
            settingsText = strategy + mine;
        } else if (settingsText != strategy + mine || part.count != parts[0].count) {
            io.err << "vardane-cli: " << file
                   << " comes from another strategy, seed or configuration\n";
            return kFailed;
        }
        parts.push_back(std::move(part));
    }
    std::sort(parts.begin(), parts.end(),
              [](const Part& a, const Part& b) { return a.index < b.index; });
    if (parts.size() != parts[0].count) {
        io.err << "vardane-cli: " << parts[0].count << " shards make the run, " << parts.size()
               << " given\n";
        return kFailed;
    }
    std::vector<sim::SessionFigures> sessions;
    double seconds = 0;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (parts[i].index != i + 1 || parts[i].first != sessions.size()) {
            io.err << "vardane-cli: shard " << i + 1 << " is missing or repeated\n";
            return kFailed;
        }
        const cJSON* rows = cJSON_GetObjectItem(parts[i].root.get(), "session_rows");
        for (const cJSON* row = rows->child; row; row = row->next) {
            sim::SessionFigures f;
            if (!ReadSessionRow(row, f)) {
                io.err << "vardane-cli: shard " << i + 1 << " has a damaged session row\n";
                return kFailed;
            }
            sessions.push_back(f);
        }
        seconds += cJSON_GetNumberValue(
            cJSON_GetObjectItem(cJSON_GetObjectItem(parts[i].root.get(), "timing"), "seconds"));
    }
    // The whole run's output from its settings and sessions.
    const cJSON* settings = cJSON_GetObjectItem(parts[0].root.get(), "settings");
    sim::RunSettings run;
    run.Strategy = JsonString(parts[0].root.get(), "strategy");
    const uint64_t total =
        uint64_t(cJSON_GetNumberValue(cJSON_GetObjectItem(settings, "sessions")));
    if (sessions.size() != total ||
        !ParseUnsigned(JsonString(settings, "seed"), run.Session.Seed)) {
        io.err << "vardane-cli: the shards hold " << sessions.size() << " of " << total
               << " sessions\n";
        return kFailed;
    }
    run.Session.ShoesPerSession = JsonUInt(settings, "shoes_per_session");
    run.Session.Shoe.Decks = JsonInt(settings, "decks");
    run.Session.Shoe.CutCard = JsonInt(settings, "cut_card");
    run.Session.Bankroll = cJSON_GetNumberValue(cJSON_GetObjectItem(settings, "bankroll"));
    run.Session.StopWin = cJSON_GetNumberValue(cJSON_GetObjectItem(settings, "stop_win"));
    run.Session.StopLoss = cJSON_GetNumberValue(cJSON_GetObjectItem(settings, "stop_loss"));
    run.Session.Engine.AntiKickRounds = JsonUInt(settings, "anti_kick_rounds");
    run.Session.Engine.AntiKickStake = JsonUInt(settings, "anti_kick_stake");
    run.Session.Engine.ShoeMode = JsonInt(settings, "shoe_mode");
    run.Session.Engine.BankerCommission = JsonInt(settings, "commission");
    const sim::RunSummary summary = sim::Summarize(sessions);
    CJsonPtr root = RunJson(run, summary, 1, 1, total, false);
    cJSON* timing = cJSON_AddObjectToObject(root.get(), "timing");
    cJSON_AddNumberToObject(timing, "seconds", seconds);
    cJSON_AddNumberToObject(timing, "coups_per_second",
                            seconds > 0 ? double(summary.Coups) / seconds : 0);
    io.out << PrintJson(root.get()) << "\n";
    return kOk;
}

}  // namespace vardane::cli
