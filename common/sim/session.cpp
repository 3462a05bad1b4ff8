#include "sim/session.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <mutex>
#include <thread>

#include "util/largebuffer.h"

namespace vardane::sim {

namespace {

// The engine settings a session of `strategy` runs with.
EngineSettings SessionEngineSettings(const std::string& strategy, const SessionSettings& settings) {
    EngineSettings session;
    session.StrategyName = strategy;
    session.AntiKickRounds = settings.Engine.AntiKickRounds;
    session.AntiKickStake = settings.Engine.AntiKickStake;
    session.ShoeMode = settings.Engine.ShoeMode;
    session.BankerCommission = settings.Engine.BankerCommission;
    session.KeepProfitHistory = false;  // the figures come from the meter
    return session;
}

// One session on `e`: shoe k (0 .. ShoesPerSession-1) of the session comes from
// shoeResults(k). Shared by the player that deals its own shoes and by
// callers that deal a shoe once for several engines.
template <typename ShoeResults>
bool PlayShoes(CHarlowServer& e, const EngineSettings& session, const SessionSettings& settings,
               ResultsWindow& window, ShoeResults&& shoeResults, SessionFigures& out,
               std::vector<float>* path) {
    out = SessionFigures{};
    // The same settings restart the session from what the engine loaded at
    // the selection; other settings (a first session) select the strategy.
    const bool started = e.Settings() == session ? e.RestartSession() : e.SelectStrategy(session);
    if (!started) {
        out.End = SessionEnd::Refused;
        return false;
    }
    e.ForgetRoads();
    window.Clear();
    if (path) path->clear();

    RoundMeter meter;
    const uint64_t antiKickPair = 2 * uint64_t(settings.Engine.AntiKickStake);
    // Adds a round to the meter; the stake of the bet it placed for the next
    // coup is what it turned over, anti-kick pairs aside.
    uint64_t placed = 0;
    auto add = [&](const auto& addToMeter) {
        const uint64_t turnover = meter.Figures().Turnover, antiKicks = meter.Figures().AntiKicks;
        addToMeter();
        placed = meter.Figures().Turnover - turnover -
                 (meter.Figures().AntiKicks - antiKicks) * antiKickPair;
    };
    auto playRound = [&](int32_t code) {
        const RoundOutcome round = window.PlayRound(e, code);
        add([&] { meter.Add(round, e.Turnover(), uint32_t(e.AntiKickCount())); });
    };
    // A bankroll never stakes more than is left: the session is ruined
    // before a bet it cannot cover.
    auto cannotCover = [&](uint64_t stake) {
        return settings.Bankroll > 0 && double(stake) > settings.Bankroll + out.Profit;
    };
    // Whether anything looks at the session coup by coup: a profit path, a
    // bankroll or a stop. Without, only the meter sees the rounds.
    const bool watched =
        path || settings.Bankroll > 0 || settings.StopWin > 0 || settings.StopLoss > 0;
    // The bet placed for the coup after an early end is never played.
    uint64_t unplayed = 0;
    auto endEarly = [&](SessionEnd end) {
        out.End = end;
        out.RuinCoup = out.Coups;
        unplayed = placed;
    };
    // After a coup's round was added: true when the session ends there.
    auto coupEnds = [&](uint8_t result) {
        ++out.Coups;
        ++out.Results[result];
        out.Profit = meter.Figures().Profit;
        if (path) path->push_back(static_cast<float>(out.Profit));
        // Tested after every coup, though only a settled bet moves the
        // profit: a test that fails on the coup before fails again, and
        // whether a bet was settled is a branch no processor predicts.
        SessionEnd end = SessionEnd::AllShoes;
        if (settings.Bankroll > 0 && settings.Bankroll + out.Profit <= 0)
            end = SessionEnd::Ruin;
        else if (settings.StopWin > 0 && out.Profit >= settings.StopWin)
            end = SessionEnd::StopWin;
        else if (settings.StopLoss > 0 && out.Profit <= -settings.StopLoss)
            end = SessionEnd::StopLoss;
        if (end == SessionEnd::AllShoes && cannotCover(placed)) end = SessionEnd::Ruin;
        if (end == SessionEnd::AllShoes) [[likely]]
            return false;
        endEarly(end);
        return true;
    };
    // Rounds are played a batch at a time while the engine can play them in
    // one pass: a session nothing watches hands the engine the rest of the
    // shoe and lets it meter the rounds; a watched one takes batches of
    // kBatch rounds and checks them coup by coup. A session that ends inside
    // a batch ends there, and what the engine played after it is never
    // looked at (the next session starts afresh).
    constexpr size_t kBatch = 32;
    QuietRound batch[kBatch];
    for (uint32_t k = 0; k < settings.ShoesPerSession && out.End == SessionEnd::AllShoes; ++k) {
        if (k > 0) {  // the table's new shoe: an empty road
            playRound(0);
            if (cannotCover(placed)) {
                endEarly(SessionEnd::Ruin);
                break;
            }
        }
        std::span<const uint8_t> results = shoeResults(k);
        while (!results.empty() && out.End == SessionEnd::AllShoes) {
            size_t played = 0;
            if (e.CanPlayQuietly()) [[likely]] {
                window.Clear();
                if (!watched) {  // the rest of the shoe, metered by the engine
                    played = e.PlayQuietRounds(results, meter);
                    for (size_t i = 0; i < played; ++i) ++out.Results[results[i]];
                    out.Coups += played;
                } else {
                    played = e.PlayQuietRounds(results.first(std::min(results.size(), kBatch)), batch);
                    for (size_t i = 0; i < played; ++i) {
                        add([&] { meter.Add(batch[i]); });
                        if (coupEnds(results[i])) [[unlikely]]
                            break;
                    }
                }
                KeepSessionRoadBounded(e);
            }
            if (played == 0) {  // the session road's first round
                playRound(results[0]);
                (void)coupEnds(results[0]);
                played = 1;
            }
            results = results.subspan(played);
        }
    }
    const RoundFigures& f = meter.Figures();
    out.Profit = f.Profit;
    out.LargestDrawdown = f.LargestDrawdown;
    out.Turnover = f.Turnover - unplayed;
    out.Bets = uint32_t(f.Settled);
    out.Wins = uint32_t(f.Wins);
    out.Losses = uint32_t(f.Losses);
    out.Pushes = uint32_t(f.Pushes);
    out.AntiKicks = uint32_t(f.AntiKicks);
    out.LongestLosingRun = f.LongestLosingRun;
    return true;
}

}  // namespace

CSessionPlayer::CSessionPlayer(CHarlowServer& engine, std::string strategy,
                               const SessionSettings& settings)
    : m_engine(engine),
      m_strategy(std::move(strategy)),
      m_settings(settings),
      m_dealer(settings.Seed, settings.Shoe),
      m_session(SessionEngineSettings(m_strategy, settings)) {}

bool CSessionPlayer::Play(uint64_t number, SessionFigures& out, std::vector<float>* path) {
    const uint64_t firstShoe = number * m_settings.ShoesPerSession;
    return PlayShoes(
        m_engine, m_session, m_settings, m_window,
        [&](uint32_t k) { return m_dealer.DealResults(firstShoe + k); }, out, path);
}

bool PlaySession(CHarlowServer& engine, const std::string& strategy,
                 const SessionSettings& settings, std::span<const std::vector<uint8_t>> shoes,
                 ResultsWindow& window, SessionFigures& out, std::vector<float>* path) {
    if (shoes.size() != settings.ShoesPerSession) {
        out = SessionFigures{};
        out.End = SessionEnd::Refused;
        return false;
    }
    return PlayShoes(
        engine, SessionEngineSettings(strategy, settings), settings, window,
        [&](uint32_t k) { return std::span<const uint8_t>(shoes[k]); }, out, path);
}

std::string CheckRunSettings(const RunSettings& run) {
    if (run.Strategy.empty()) return "a strategy is required";
    if (auto why = CheckShoeSettings(run.Session.Shoe); !why.empty()) return why;
    if (run.Sessions == 0) return "sessions must be at least 1";
    if (run.Session.ShoesPerSession == 0) return "shoes per session must be at least 1";
    // Shoe numbers must not wrap.
    const uint64_t last = run.FirstSession + run.Sessions;
    if (last < run.FirstSession || last > UINT64_MAX / run.Session.ShoesPerSession)
        return "too many sessions";
    if (run.Threads == 0 || run.Threads > 256) return "threads must be 1 to 256";
    for (double v : {run.Session.Bankroll, run.Session.StopWin, run.Session.StopLoss})
        if (!(v >= 0) || !std::isfinite(v))
            return "bankroll, stop win and stop loss must be 0 or more";
    return {};
}

bool RunSessions(const RuleBookPtr& book, const RunSettings& run, RunResult& result, std::string& error,
                 const std::atomic<bool>* stop, const RunProgress& progress) {
    const auto started = std::chrono::steady_clock::now();
    result = RunResult{};
    std::vector<SessionFigures> figures;
    ResizeLarge(figures, run.Sessions);
    std::vector<uint8_t> done(run.Sessions, 0);
    std::atomic<uint64_t> next{0}, finished{0};
    std::atomic<bool> refused{false};
    // The first refusal an engine gives, for `error`.
    std::mutex refusalLock;
    std::string refusal;
    const MessageSink keepRefusal([&](const std::string& text, const std::string&) {
        std::lock_guard lock(refusalLock);
        if (refusal.empty()) refusal = text;
    });
    constexpr uint64_t kChunk = 16;

    auto worker = [&] {
        CHarlowServer engine(book);
        engine.SetMessages(keepRefusal);
        CSessionPlayer player(engine, run.Strategy, run.Session);
        std::vector<float> path;
        while (!refused.load(std::memory_order_relaxed) &&
               !(stop && stop->load(std::memory_order_relaxed))) {
            const uint64_t begin = next.fetch_add(kChunk);
            if (begin >= run.Sessions) break;
            const uint64_t end = std::min(run.Sessions, begin + kChunk);
            uint64_t i = begin;
            for (; i < end; ++i) {
                if (stop && stop->load(std::memory_order_relaxed)) break;
                if (!player.Play(run.FirstSession + i, figures[i], run.Fan ? &path : nullptr)) {
                    refused = true;
                    return;
                }
                if (run.Fan) run.Fan->Add(i, path);
            }
            // Marked and counted once a chunk: the flags and the count are
            // shared with the other workers, and a write per session would
            // pull their cache line back and forth.
            std::fill(done.begin() + ptrdiff_t(begin), done.begin() + ptrdiff_t(i), uint8_t(1));
            const uint64_t before = finished.fetch_add(i - begin);
            const uint64_t after = before + (i - begin);
            if (progress && before / 256 != after / 256) progress(after);
        }
    };
    const unsigned threads =
        static_cast<unsigned>(std::min<uint64_t>(std::max(1u, run.Threads), run.Sessions));
    std::vector<std::thread> pool;
    for (unsigned t = 1; t < threads; ++t) pool.emplace_back(worker);
    worker();
    for (auto& t : pool) t.join();

    if (refused) {
        error = refusal.empty() ? "the engine refused strategy " + run.Strategy : refusal;
        return false;
    }
    const uint64_t kept = KeepFinished(figures, done.data());
    result.Sessions = std::move(figures);
    result.Partial = kept != run.Sessions;
    result.Seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    return true;
}

uint64_t KeepFinished(std::vector<SessionFigures>& figures, const uint8_t* done) {
    uint64_t kept = 0;
    for (uint64_t i = 0; i < figures.size(); ++i) {
        if (!done[i]) continue;
        if (kept != i) figures[kept] = figures[i];  // every session, when none was stopped
        ++kept;
    }
    figures.resize(kept);
    return kept;
}

uint64_t ExpectedCoups(const SessionSettings& session) {
    const ShoeSettings& shoe = session.Shoe;
    const uint64_t perShoe = uint64_t(std::max(1, 52 * shoe.Decks - shoe.CutCard - 6)) * 100 / 494;
    return perShoe * session.ShoesPerSession;
}

std::unique_ptr<CFanCollector> FanFor(const RunSettings& run, uint64_t maxSessions) {
    return std::make_unique<CFanCollector>(std::min(run.Sessions, maxSessions),
                                           ExpectedCoups(run.Session));
}

namespace {

// Percentile p of n values, linear between the values of rank lo and lo + 1
// (in ascending order), which `rank(r)` gives.
template <typename Rank>
double Interpolate(size_t n, double p, Rank&& rank) {
    const double pos = p / 100.0 * static_cast<double>(n - 1);
    const size_t lo = static_cast<size_t>(pos);
    const size_t hi = std::min(lo + 1, n - 1);
    const double low = rank(lo);
    return low + (pos - static_cast<double>(lo)) * (rank(hi) - low);
}

}  // namespace

double Percentile(const std::vector<double>& sorted, double p) {
    if (sorted.empty()) return 0;
    return Interpolate(sorted.size(), p, [&](size_t r) { return sorted[r]; });
}

void SelectPercentiles(std::vector<double>& values, std::span<const double> ps, double* out) {
    const size_t n = values.size();
    if (n == 0) {
        std::fill_n(out, ps.size(), 0.0);
        return;
    }
    // The ranks asked for never go below one already placed but the last
    // two, so each new rank is selected from the values above the last.
    size_t placed = 0;  // values[0 .. placed) hold every rank selected so far
    auto rank = [&](size_t r) {
        if (r >= placed) {
            std::nth_element(values.begin() + ptrdiff_t(placed), values.begin() + ptrdiff_t(r),
                             values.end());
            placed = r + 1;
        }
        return values[r];
    };
    for (size_t i = 0; i < ps.size(); ++i) out[i] = Interpolate(n, ps[i], rank);
}

RunSummary Summarize(const std::vector<SessionFigures>& sessions) {
    RunSummary s;
    s.Sessions = sessions.size();
    if (sessions.empty()) return s;
    std::vector<double> profits, drawdowns;
    ReserveLarge(profits, sessions.size());
    ReserveLarge(drawdowns, sessions.size());
    double sum = 0;
    uint64_t ahead = 0, ruined = 0;
    for (const SessionFigures& f : sessions) {
        s.Coups += f.Coups;
        for (int r = 1; r <= 3; ++r) s.Results[r] += f.Results[r];
        s.Bets += f.Bets;
        s.Wins += f.Wins;
        s.Losses += f.Losses;
        s.Pushes += f.Pushes;
        s.AntiKicks += f.AntiKicks;
        s.Turnover += f.Turnover;
        s.LongestLosingRun = std::max(s.LongestLosingRun, f.LongestLosingRun);
        sum += f.Profit;
        ahead += f.Profit > 0;
        ruined += f.Ruined();
        profits.push_back(f.Profit);
        drawdowns.push_back(f.LargestDrawdown);
    }
    const double n = static_cast<double>(sessions.size());
    s.Mean = sum / n;
    double squares = 0;
    for (double p : profits) squares += (p - s.Mean) * (p - s.Mean);
    s.Stdev = sessions.size() > 1 ? std::sqrt(squares / (n - 1)) : 0;
    s.Stderr = s.Stdev / std::sqrt(n);
    s.Ahead = static_cast<double>(ahead) / n;
    s.Ruined = static_cast<double>(ruined) / n;
    s.Edge = s.Turnover > 0 ? sum / static_cast<double>(s.Turnover) : 0;
    SelectPercentiles(profits, kProfitPercentiles, s.Profit);
    SelectPercentiles(drawdowns, kDrawdownPercentiles, s.Drawdown);
    return s;
}

}  // namespace vardane::sim
