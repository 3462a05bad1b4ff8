#pragma once
// What the strategy-lab commands (simulate, compare, merge, sweep) share:
// their options, the JSON of a run, shard rows, Ctrl-C, progress and MPI.

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#ifdef VARDANE_WITH_MPI
#include <mpi.h>
#endif

#include "cli.h"
#include "labpicture.h"
#include "sim/session.h"
#include "util/jsonutil.h"

namespace vardane::cli {

// "I/N", 1 <= I <= N.
bool ParseShard(const std::string& text, uint64_t& index, uint64_t& count);

// An amount of 0 or more.
bool ParseAmount(const std::string& text, double& out);

// Set by Ctrl-C while an InterruptScope lives.
extern std::atomic<bool> g_interrupted;
extern "C" void OnInterrupt(int);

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

// A number with every digit a double holds.
std::string Number(double v);

// `v` with `decimals` decimals.
std::string Fixed(double v, int decimals = 2);

// One session as a JSON array of numbers (a shard file's rows), and back.
cJSON* SessionRow(const sim::SessionFigures& f);
bool ReadSessionRow(const cJSON* row, sim::SessionFigures& f);

// What simulate --json prints for a run (timing aside); `rows`, when given,
// adds the shard's place and its session rows.
CJsonPtr RunJson(const sim::RunSettings& run, const sim::RunSummary& s, uint64_t shardIndex,
                 uint64_t shardCount, uint64_t totalSessions, bool partial,
                 const std::vector<sim::SessionFigures>* rows = nullptr);

// The session settings of a run's "settings" object (the seed aside).
void ReadSessionSettings(const cJSON* settings, sim::SessionSettings& session);

// The options simulate, compare and sweep share; the strategy is the caller's.
bool RunOptions(const Command& self, Args& args, sim::RunSettings& run, Io& io, int& code);

// A progress line on stderr when a person watches (stderr is a terminal):
// sessions done of all, their rate and the time left; cleared at the end.
class ProgressLine {
public:
    ProgressLine(Io& io, uint64_t total)
        : m_on(&io.err == &std::cerr && isatty(STDERR_FILENO)), m_total(total) {}
    ~ProgressLine() {
        if (m_on) std::fprintf(stderr, "\r%*s\r", 70, "");
    }
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    // For a run whose sessions follow `before` sessions already done.
    sim::RunProgress For(uint64_t before) {
        if (!m_on) return {};
        return [this, before](uint64_t finished) {
            std::lock_guard lock(m_lock);
            const uint64_t done = before + finished;
            const double s =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - m_started).count();
            const double rate = s > 0 ? double(done) / s : 0;
            std::fprintf(stderr, "\r%llu/%llu sessions, %.0f sessions/s, %.0f s left   ",
                         (unsigned long long)done, (unsigned long long)m_total, rate,
                         rate > 0 ? double(m_total - done) / rate : 0.0);
        };
    }

private:
    const bool m_on;
    const uint64_t m_total;
    const std::chrono::steady_clock::time_point m_started = std::chrono::steady_clock::now();
    std::mutex m_lock;
};

#ifdef VARDANE_WITH_MPI
// MPI initialised for the scope of one command.
class MpiScope {
public:
    MpiScope() {
        MPI_Init(nullptr, nullptr);
        MPI_Comm_rank(MPI_COMM_WORLD, &m_rank);
        MPI_Comm_size(MPI_COMM_WORLD, &m_size);
    }
    ~MpiScope() { MPI_Finalize(); }
    MpiScope(const MpiScope&) = delete;
    MpiScope& operator=(const MpiScope&) = delete;
    int rank() const { return m_rank; }
    int size() const { return m_size; }

private:
    int m_rank = 0, m_size = 1;
};

// Every rank's text at rank 0 (empty elsewhere).
std::vector<std::string> GatherTexts(const std::string& mine, int size);

struct ShardText;
// At rank 0: every rank's --json shard, named "rank R", into `shards`. A rank
// that failed sends "!" and its error instead: that is printed on io.err and
// the result is kUsage (kOk otherwise). Other ranks get kOk and no shards.
int GatherShards(const std::string& mine, int size, std::vector<ShardText>& shards, Io& io);
#endif

// --png FILE [--size WxH]; the default size is `width` x 800.
struct PictureOptions {
    std::optional<std::string> file;
    int width = 0, height = 800;
};

bool TakePictureOptions(const Command& self, Args& args, PictureOptions& picture, int width,
                        Io& io);

// One shard's --json text and where it came from (a file, an MPI rank).
struct ShardText {
    std::string from;
    std::string text;
};

// Whether a --json text is a shard of a sweep (not of a simulate run).
bool IsSweepShard(const std::string& text);
// merge for sweep shards: prints the whole sweep's --json.
int MergeSweep(std::vector<ShardText>& shards, Io& io);

// Columns of text aligned by display width (a Chinese character takes two
// columns): the first `leftColumns` columns to the left, the rest to the right.
std::string TextTable(const std::vector<std::vector<std::string>>& rows, size_t leftColumns);
// Columns `text` takes on a terminal.
size_t DisplayWidth(const std::string& text);

}  // namespace vardane::cli
