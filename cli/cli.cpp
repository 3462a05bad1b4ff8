#include "cli.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <iostream>

#include "util/fileutil.h"
#include "util/paths.h"
#include "util/version.h"

namespace vardane::cli {

// Each command is defined in its own file.
int RunShareExport(Args&, Io&);
int RunShareImport(Args&, Io&);
int RunNormalize(Args&, Io&);
int RunList(Args&, Io&);
int RunRoads(Args&, Io&);
int RunPoints(Args&, Io&);
int RunMailTest(Args&, Io&);
int RunBacktest(Args&, Io&);
int RunService(Args&, Io&);
int RunScoreboard(Args&, Io&);
int RunSimulate(Args&, Io&);
int RunDeal(Args&, Io&);
int RunMerge(Args&, Io&);
int RunCompare(Args&, Io&);
int RunSweep(Args&, Io&);

const std::vector<Command>& Commands() {
    static const std::vector<Command> commands = {
        {"normalize", "normalize [--config DIR]",
         "load the four configuration files and save them back through the stores", RunNormalize},
        {"list", "list [--config DIR] strategies|rules|stakes",
         "print the names of the strategies, road rules or stake rules, one a line", RunList},
        {"roads", "roads [--config DIR]", "print the historical roads of Tests.dat as JSON",
         RunRoads},
        {"points", "points FILE", "print a platform point file as JSON", RunPoints},
        {"share-export", "share-export [--config DIR] --strategy NAME",
         "print a strategy's shared text, with its rules embedded", RunShareExport},
        {"share-import", "share-import [--config DIR] [--replace] FILE|-",
         "import a shared strategy text into the stores; records of the same name with other "
         "content are replaced only with --replace",
         RunShareImport},
        {"mail-test", "mail-test [--config DIR] --to ADDRESS [--subject TEXT] [--body TEXT]",
         "send one alert mail through the installation's mail server", RunMailTest},
        {"backtest",
         "backtest [--config DIR] --strategy NAME (--road TEXT | --road-file FILE) [--window-len "
         "N] "
         "[--anti-kick-rounds N] [--anti-kick-stake N] [--shoe-mode N] [--commission 0|1] [--json] "
         "[--log] [--csv FILE] [--png FILE [--size WxH]]",
         "replay a road through a strategy as the chart does and summarise the session "
         "(--window-len 0 replays the whole road; B, P and T read as 庄, 闲 and 和)",
         RunBacktest},
        {"service",
         "service [--config DIR] [--user NAME] tables | road TABLEID [--strategy NAME] | shares | "
         "publish STRATEGY --describe TEXT | import SHAREID [--replace] | unshare SHAREID",
         "talk to the service (ServiceUrl and SignKey from the environment or vardane.ini); with "
         "--user the password is the first line of standard input and a login runs first",
         RunService},
        {"scoreboard",
         "scoreboard (--road TEXT | --road-file FILE) [--json] [--png FILE [--size WxH]]",
         "draw a road's scoreboard: bead plate, big road, big eye boy, small road, cockroach pig "
         "and what the next banker or player would add; a character that is not a result starts "
         "a new shoe",
         RunScoreboard},
        {"simulate",
         "simulate [--config DIR] --strategy NAME --sessions N [--shoes-per-session K] [--seed S] "
         "[--decks D] [--cut-card C] [--bankroll B] [--stop-win W] [--stop-loss L] "
         "[--anti-kick-rounds N] [--anti-kick-stake N] [--commission 0|1] [--threads T] "
         "[--json] [--csv FILE] [--png FILE [--size WxH]] [--shard I/N | --mpi]",
         "play N sessions of K exact shoes each through a strategy and summarise the figures "
         "(session j plays shoes j*K to j*K+K-1 of the seed; --shard I/N runs the I-th of N "
         "session ranges, I from 1; --mpi under mpirun shares the sessions out over the ranks "
         "and rank 0 prints the whole run; --png draws the final profits and the profit path; "
         "Ctrl-C prints the sessions finished, marked partial)",
         RunSimulate},
        {"deal", "deal --shoes N [--first K] [--seed S] [--decks D] [--cut-card C] [--cards]",
         "print dealt shoes, one line of results per shoe (shoes numbered from 0; --cards adds "
         "the burn and each coup's cards and totals)",
         RunDeal},
        {"merge", "merge SHARD.json ...",
         "combine the --json files of every --shard I/N of one simulate or sweep run into the "
         "whole run's output",
         RunMerge},
        {"compare",
         "compare [--config DIR] --strategies A,B,... --sessions N [--shoes-per-session K] "
         "[--seed S] [--decks D] [--cut-card C] [--bankroll B] [--stop-win W] [--stop-loss L] "
         "[--anti-kick-rounds N] [--anti-kick-stake N] [--commission 0|1] [--threads T] [--json] "
         "[--png FILE [--size WxH]]",
         "play the same sessions, on the same shoes, with every strategy and compare their "
         "figures (and with --png their pictures) side by side",
         RunCompare},
        {"sweep",
         "sweep [--config DIR] --strategy NAME --vary SPEC [--vary SPEC] --sessions N "
         "[--shoes-per-session K] [--seed S] [--decks D] [--cut-card C] [--bankroll B] "
         "[--stop-win W] [--stop-loss L] [--anti-kick-rounds N] [--anti-kick-stake N] "
         "[--commission 0|1] [--threads T] [--json | --csv FILE] [--png FILE [--size WxH]] "
         "[--objective FIGURE] [--validate SEEDS] [--shard I/N | --mpi]",
         "play a strategy over a grid of one or two varied settings, every point on the same "
         "sessions and shoes, and give each point's figures and the best one (SPEC: "
         "NAME=FROM:TO:STEP or NAME=v1,v2,...; names: stop-win, stop-loss, bankroll, "
         "shoes-per-session, anti-kick-rounds, anti-kick-stake, commission, stepN.win, "
         "stepN.loss, stake.scale; at most 10000 points; FIGURE: mean (the default), stdev, "
         "p1 p5 p25 p50 p75 p95 p99, ahead, ruined, edge, drawdown-p50, drawdown-p95, "
         "drawdown-p99; --validate plays the best point again on SEEDS fresh seeds and shows "
         "how much of its figure was luck; Ctrl-C prints every point over the sessions "
         "finished, marked partial)",
         RunSweep},
    };
    return commands;
}

std::optional<std::string> Args::Take(const std::string& name) {
    for (size_t i = 0; i < m_args.size(); ++i) {
        if (m_args[i] == name) {
            if (i + 1 >= m_args.size()) {
                m_error = name + " needs a value";
                return std::nullopt;
            }
            std::string value = m_args[i + 1];
            m_args.erase(m_args.begin() + i, m_args.begin() + i + 2);
            return value;
        }
        if (m_args[i].rfind(name + "=", 0) == 0) {
            std::string value = m_args[i].substr(name.size() + 1);
            m_args.erase(m_args.begin() + i);
            return value;
        }
    }
    return std::nullopt;
}

bool Args::TakeFlag(const std::string& name) {
    for (size_t i = 0; i < m_args.size(); ++i) {
        if (m_args[i] == name) {
            m_args.erase(m_args.begin() + i);
            return true;
        }
    }
    return false;
}

bool Args::Rest(std::vector<std::string>& positionals) {
    if (!m_error.empty()) return false;
    for (const auto& a : m_args) {
        if (a.size() > 1 && a[0] == '-' && a != "-") {
            m_error = "unknown option " + a;
            return false;
        }
        positionals.push_back(a);
    }
    return true;
}

bool Args::NoMore() {
    std::vector<std::string> positionals;
    if (!Rest(positionals)) return false;
    if (positionals.empty()) return true;
    m_error = "unexpected argument " + positionals[0];
    return false;
}

const Command& CommandNamed(const std::string& name) {
    for (const auto& c : Commands())
        if (name == c.name) return c;
    static const Command none{"", "", "", nullptr};
    return none;
}

RoadText::~RoadText() {
    if (m_map) munmap(const_cast<char*>(m_map), m_size);
}

bool ReadRoad(const std::optional<std::string>& text, const std::optional<std::string>& file,
              RoadText& road, Io& io) {
    if (!file) {
        road.m_text = text.value_or(std::string());
        return true;
    }
    if (const int fd = open(file->c_str(), O_RDONLY | O_CLOEXEC); fd >= 0) {
        struct stat st {};
        if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
            void* map = mmap(nullptr, size_t(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
            if (map != MAP_FAILED) {
                madvise(map, size_t(st.st_size), MADV_SEQUENTIAL);
                road.m_map = static_cast<const char*>(map);
                road.m_size = size_t(st.st_size);
            }
        }
        close(fd);
        if (road.m_map) return true;
    }
    std::string error;
    if (ReadWholeFile(*file, road.m_text, &error) == ReadStatus::Ok) return true;
    io.err << "vardane-cli: cannot read " << *file << (error.empty() ? "" : ": " + error) << "\n";
    return false;
}

WorkspaceOptions CommandWorkspace(const std::string& dir, MessageSink messages) {
    WorkspaceOptions options;
    options.dataDir = dir;
    options.messages = std::move(messages);
    return options;
}

bool LoadStores(CWorkspace& workspace, Io& io, bool withTests) {
    // A load may succeed yet leave an error behind (a foreign Tests.dat that
    // the next save would move aside): both count as not loaded here.
    std::vector<std::string> errors;
    const bool ok = workspace.Load(withTests, &errors);
    for (const std::string& error : errors) io.err << "vardane-cli: " << error << "\n";
    return ok;
}

bool LockDataFolder(const std::string& dir, std::optional<DataFolderLock>& lock, Io& io) {
    lock.emplace(dir.empty() ? std::string(".") : dir);
    if (lock->locked()) return true;
    io.err << "vardane-cli: " << lock->error() << "\n";
    return false;
}

int UsageError(const Command& command, const std::string& what, Io& io) {
    io.err << "vardane-cli: " << what << "\nusage: vardane-cli " << command.usage << "\n";
    return kUsage;
}

std::optional<std::string> CommonOptions(const Command& command, Args& args, Io& io,
                                         int& exitCode) {
    if (args.TakeFlag("--help") || args.TakeFlag("-h")) {
        io.out << "usage: vardane-cli " << command.usage << "\n\n" << command.summary << "\n";
        exitCode = kOk;
        return std::nullopt;
    }
    auto config = args.Take("--config");
    if (!args.error().empty()) {
        exitCode = UsageError(command, args.error(), io);
        return std::nullopt;
    }
    // An empty folder would silently mean the current directory.
    if (config && config->empty()) {
        exitCode = UsageError(command, "--config needs a folder", io);
        return std::nullopt;
    }
    return config ? WithSlash(*config) : DataDirectory();
}

namespace {
void PrintHelp(std::ostream& os) {
    os << "usage: vardane-cli COMMAND [OPTIONS]\n\n"
          "Vardane's core from the shell. The data folder is --config DIR, else\n"
          "$VARDANE_HOME, else the executable's folder (installed: $XDG_DATA_HOME/vardane/data,\n"
          "made from the examples on first use).\n\nCommands:\n";
    for (const auto& c : Commands()) os << "  " << c.usage << "\n      " << c.summary << "\n";
    os << "\nRun 'vardane-cli COMMAND --help' for one command.\n";
}
}  // namespace

int Run(const std::vector<std::string>& argv, Io& io) {
    if (argv.empty() || argv[0] == "--help" || argv[0] == "-h" || argv[0] == "help") {
        PrintHelp(argv.empty() ? io.err : io.out);
        return argv.empty() ? kUsage : kOk;
    }
    if (argv[0] == "--version") {
        io.out << VersionText("vardane-cli") << "\n";
        return kOk;
    }
    const Command& command = CommandNamed(argv[0]);
    if (command.run == nullptr) {
        io.err << "vardane-cli: unknown command '" << argv[0] << "'\n";
        PrintHelp(io.err);
        return kUsage;
    }
    Args args(std::vector<std::string>(argv.begin() + 1, argv.end()));
    return command.run(args, io);
}

}  // namespace vardane::cli
