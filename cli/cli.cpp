/*
 * Runs vardane-cli from one table of commands: the table feeds the parser, the help and usage
 * texts, and the dispatch to each command's function. Run looks the first word up, lets CLI11
 * parse the line, turns the result into an Args and calls the function, which takes its options
 * out one by one. Whatever it leaves behind can be reported to the caller as unread. The remaining
 * functions are helpers the commands share for the data folder, the stores, the road text and
 * usage errors. A new option has to be declared in the table before a command may take it.
 */
#include "cli.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <iostream>
#include <stdexcept>

#include "util/fileutil.h"
#include "util/helpformatter.h"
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

namespace {

// Options several commands share.
const OptionSpec kConfig{"--config", "DIR",
                         "the data folder (default: $VARDANE_HOME, else the executable's folder)"};
// The empty second field makes this a flag: Declare registers it without a value, and ArgsOf
// passes on one empty string per occurrence.
const OptionSpec kJson{"--json", "", "print the result as JSON"};
const OptionSpec kRoad{"--road", "TEXT", "the road: 庄 闲 和 (or B P T), oldest first"};
const OptionSpec kRoadFile{"--road-file", "FILE", "read the road from FILE"};
const OptionSpec kAntiKickRounds{
    "--anti-kick-rounds", "N",
    "rounds without a bet after which an anti-kick bet is placed on banker and player"};
const OptionSpec kAntiKickStake{"--anti-kick-stake", "N", "an anti-kick bet's stake on each side"};
const OptionSpec kCommission{"--commission", "0|1", "1: a won banker bet pays 0.95"};
const OptionSpec kShard{"--shard", "I/N",
                        "run the I-th of N parts (I from 1) and print it as JSON for merge"};
const OptionSpec kMpi{"--mpi", "", "under mpirun, share the work out over the ranks"};

// The options of a strategy's profit picture.
std::vector<OptionSpec> PictureSpecs(const char* what) {
    // `what` completes the sentence: "the profit chart" gives "draw the profit chart into the PNG
    // file FILE".
    return {{"--png", "FILE", std::string("draw ") + what + " into the PNG file FILE"},
            {"--size", "WxH", "the picture's size, each side 200 to 10000 pixels (with --png)"}};
}

// The dealt shoes: deal's options, and part of every Monte Carlo run's.
std::vector<OptionSpec> ShoeSpecs() {
    // The defaults named here are help text only. Declare passes none of them to CLI11, so an
    // option left out reaches the command as absent and the command itself must apply the default.
    return {{"--seed", "S", "the seed of the dealt shoes, 0 to 2^64-1 (default 1)"},
            {"--decks", "D", "decks in a shoe (default 8)"},
            {"--cut-card", "C", "the cut card, C cards from the end (default 14)"}};
}

// The options of a Monte Carlo run that simulate, compare and sweep share.
std::vector<OptionSpec> RunSpecs() {
    // The trailing `true` marks --sessions as required; it is the only option of this list that a
    // run cannot do without.
    std::vector<OptionSpec> specs = {
        {"--sessions", "N", "sessions to play, 1 to 1000000000", true},
        {"--shoes-per-session", "K", "shoes each session plays (default 1)"}};
    // The loop keeps the returned vector alive until it ends, so its elements can be moved out
    // instead of copied.
    for (OptionSpec& s : ShoeSpecs()) specs.push_back(std::move(s));
    std::vector<OptionSpec> more = {
        {"--bankroll", "B", "what a session starts with and may lose (0: no bankroll, no ruin)"},
        {"--stop-win", "W", "end a session once its profit reaches W (0: never)"},
        {"--stop-loss", "L", "end a session once it has lost L (0: never)"},
        kAntiKickRounds,
        kAntiKickStake,
        kCommission,
        {"--threads", "T", "threads to play on, 1 to 256 (default 1)"}};
    for (OptionSpec& s : more) specs.push_back(std::move(s));
    return specs;
}

// `first`, then every list of `more`.
std::vector<OptionSpec> Join(std::vector<OptionSpec> first,
                             std::initializer_list<std::vector<OptionSpec>> more) {
    // Elements of an initializer_list are const, so the specs are copied. Their order is kept, and
    // it is the order in which Declare registers them: backtest's own options come first, then
    // --png and --size.
    for (const auto& list : more) first.insert(first.end(), list.begin(), list.end());
    return first;
}

}  // namespace

const std::vector<Command>& Commands() {
    // Built once, on the first call, and never changed, so references to its entries stay valid
    // until the program ends. An option's fields are name, value text, help, required and
    // repeated. A name without leading dashes is an operand, as in {"SHARD", "", ..., true, true},
    // which must be given and may be given several times. Ranges and defaults in these texts are
    // not enforced by the parser, so they must be kept in step with the commands' own checks.
    static const std::vector<Command> commands = {
        {"normalize",
         "load the four configuration files and save them back through the stores",
         {kConfig},
         RunNormalize},
        {"list",
         "print the names of the strategies, road rules or stake rules, one a line",
         {kConfig, {"KIND", "", "strategies, rules or stakes", true}},
         RunList},
        {"roads", "print the historical roads of Tests.dat as JSON", {kConfig}, RunRoads},
        {"points",
         "print a platform point file as JSON",
         {{"FILE", "", "a platform point file (.dat)", true}},
         RunPoints},
        {"share-export",
         "print a strategy's shared text, with its rules embedded",
         {kConfig, {"--strategy", "NAME", "the strategy to export", true}},
         RunShareExport},
        {"share-import",
         "import a shared strategy text into the stores; records of the same name with other "
         "content are replaced only with --replace",
         {kConfig,
          {"--replace", "", "replace records of the same name that hold other content"},
          {"FILE", "", "the shared text's file, or - for standard input", true}},
         RunShareImport},
        {"mail-test",
         "send one alert mail through the installation's mail server",
         {kConfig,
          {"--to", "ADDRESS", "the address to send to", true},
          {"--subject", "TEXT", "the mail's subject (default: the alert's)"},
          {"--body", "TEXT", "the mail's text (default: the alert's)"}},
         RunMailTest},
        {"backtest",
         "replay a road through a strategy as the chart does and summarise the session "
         "(--window-len 0 replays the whole road; B, P and T read as 庄, 闲 and 和)",
         Join({kConfig,
               {"--strategy", "NAME", "the strategy to replay", true},
               kRoad,
               kRoadFile,
               {"--window-len", "N", "replay the road's last N results (default 240; 0: all)"},
               kAntiKickRounds,
               kAntiKickStake,
               {"--shoe-mode", "N", "what a new shoe clears: 1 the road and stake, 2 everything"},
               kCommission,
               kJson,
               {"--log", "", "print the engine's log lines too"},
               {"--csv", "FILE", "write the profit after every bet to FILE as CSV"}},
              {PictureSpecs("the profit chart")}),
         RunBacktest},
        {"service",
         "talk to the service (ServiceUrl and SignKey from the environment or vardane.ini); with "
         "--user the password is the first line of standard input and a login runs first",
         {kConfig,
          {"--user", "NAME", "log in as NAME first (the password on standard input)"},
          {"--strategy", "NAME", "road: replay the road with this strategy (default: the first)"},
          {"--describe", "TEXT", "publish: the share's description"},
          {"--replace", "", "import: replace records of the same name that hold other content"},
          {"--page", "N", "shares: the N-th page of the share list, from 1 (default 1)"},
          {"COMMAND", "",
           "tables | road TABLEID | shares | publish STRATEGY | import SHAREID (looked for on "
           "every page) | unshare SHAREID",
           true},
          {"ARG", "", "the table, strategy or share COMMAND works on"}},
         RunService},
        {"scoreboard",
         "draw a road's scoreboard: bead plate, big road, big eye boy, small road, cockroach pig "
         "and what the next banker or player would add; a character that is not a result starts "
         "a new shoe",
         Join({kRoad, kRoadFile, kJson}, {PictureSpecs("the scoreboard")}), RunScoreboard},
        {"simulate",
         "play N sessions of K exact shoes each through a strategy and summarise the figures "
         "(session j plays shoes j*K to j*K+K-1 of the seed; --shard I/N runs the I-th of N "
         "session ranges, I from 1; --mpi under mpirun shares the sessions out over the ranks "
         "and rank 0 prints the whole run; --png draws the final profits and the profit path; "
         "Ctrl-C prints the sessions finished, marked partial)",
         Join({kConfig, {"--strategy", "NAME", "the strategy to play", true}},
              {RunSpecs(),
               {kJson, {"--csv", "FILE", "write every session's figures to FILE as CSV"}},
               PictureSpecs("the final profits and the profit path"),
               {kShard, kMpi}}),
         RunSimulate},
        {"deal",
         "print dealt shoes, one line of results per shoe (shoes numbered from 0; --cards adds "
         "the burn and each coup's cards and totals)",
         Join({{"--shoes", "N", "shoes to print, 1 to 10000000", true},
               {"--first", "K", "the number of the first shoe (default 0)"}},
              {ShoeSpecs(), {{"--cards", "", "print the burn and every coup's cards and totals"}}}),
         RunDeal},
        {"merge",
         "combine the --json files of every --shard I/N of one simulate or sweep run into the "
         "whole run's output",
         {{"SHARD", "", "the --json file of one shard", true, true}},
         RunMerge},
        {"compare",
         "play the same sessions, on the same shoes, with every strategy and compare their "
         "figures (and with --png their pictures) side by side",
         Join({kConfig, {"--strategies", "A,B,...", "the strategies to compare", true}},
              {RunSpecs(), {kJson}, PictureSpecs("every strategy's picture side by side")}),
         RunCompare},
        {"sweep",
         "play a strategy over a grid of one or two varied settings, every point on the same "
         "sessions and shoes, and give each point's figures and the best one (SPEC: "
         "NAME=FROM:TO:STEP or NAME=v1,v2,...; names: stop-win, stop-loss, bankroll, "
         "shoes-per-session, anti-kick-rounds, anti-kick-stake, commission, stepN.win, "
         "stepN.loss, stake.scale; at most 10000 points; FIGURE: mean (the default), stdev, "
         "p1 p5 p25 p50 p75 p95 p99, ahead, ruined, edge, drawdown-p50, drawdown-p95, "
         "drawdown-p99; --validate plays the best point again on SEEDS fresh seeds and shows "
         "how much of its figure was luck; Ctrl-C prints every point over the sessions "
         "finished, marked partial)",
         Join({kConfig,
               {"--strategy", "NAME", "the strategy to play", true},
               {"--vary", "SPEC", "a setting to vary, once or twice", true, true}},
              {RunSpecs(),
               {kJson, {"--csv", "FILE", "write every point's figures to FILE as CSV"}},
               PictureSpecs("the grid's figures"),
               {{"--objective", "FIGURE", "the figure that picks the best point"},
                {"--validate", "SEEDS", "play the best point again on SEEDS fresh seeds"},
                kShard,
                kMpi}}),
         RunSweep},
    };
    return commands;
}

// Removes and returns the oldest value left, so a repeated option is read by calling again until
// nullopt: two --vary give two values in command line order. ArgsOf makes an entry for every
// declared option, given or not; a missing entry therefore means a mistake in the program, not in
// the user's input, and throws.
std::optional<std::string> Args::Take(const std::string& name) {
    const auto it = m_options.find(name);
    if (it == m_options.end()) throw std::logic_error("the command does not declare " + name);
    if (it->second.empty()) return std::nullopt;
    std::string value = std::move(it->second.front());
    it->second.pop_front();
    return value;
}

// Only presence counts: a given flag is stored as an empty string, which still makes the optional
// hold a value. Each call uses up one occurrence.
bool Args::TakeFlag(const std::string& name) {
    return Take(name).has_value();
}

// Appends to what the caller already has and empties the operands, so a NoMore afterwards
// succeeds.
bool Args::Rest(std::vector<std::string>& positionals) {
    positionals.insert(positionals.end(), m_operands.begin(), m_operands.end());
    m_operands.clear();
    return true;
}

// Looks at operands only and names the first one left over in m_error, which the caller passes on
// to UsageError. Options that were given but not taken are found by Unread instead.
bool Args::NoMore() {
    if (m_operands.empty()) return true;
    m_error = "unexpected argument " + m_operands[0];
    return false;
}

// An entry whose values have all been taken stays in the map, empty, so only options with
// something left are named. An option with several values left is listed once.
std::vector<std::string> Args::Unread() const {
    std::vector<std::string> names;
    for (const auto& [name, values] : m_options)
        if (!values.empty()) names.push_back(name);
    return names;
}

// An unknown name yields an empty command whose `run` is null, not an exception; Run tests for
// exactly that. The result is a reference to static data and may be kept.
const Command& CommandNamed(const std::string& name) {
    for (const auto& c : Commands())
        if (name == c.name) return c;
    static const Command none{"", "", {}, nullptr};
    return none;
}

// Only a mapped road has something to release; text held in m_text frees itself. Pointers into the
// mapping are invalid from here on, so the RoadText must outlive every use of its view.
RoadText::~RoadText() {
    if (m_map) munmap(const_cast<char*>(m_map), m_size);
}

// Fills `road` from the given text or from the file, the file winning if both are set; with
// neither the road is empty and the call succeeds. A regular, non-empty file is mapped rather than
// copied. Everything else, including a failed open or mapping, falls through to ReadWholeFile,
// which also supplies the reason for the error line.
bool ReadRoad(const std::optional<std::string>& text, const std::optional<std::string>& file,
              RoadText& road, Io& io) {
    if (!file) {
        road.m_text = text.value_or(std::string());
        return true;
    }
    if (const int fd = open(file->c_str(), O_RDONLY | O_CLOEXEC); fd >= 0) {
        struct stat st {};
        // A mapping of length 0 is refused by mmap, so an empty file is left to the ordinary read
        // below.
        if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
            void* map = mmap(nullptr, size_t(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
            if (map != MAP_FAILED) {
                // Only a hint to read ahead; its result is ignored because the mapping works
                // without it.
                madvise(map, size_t(st.st_size), MADV_SEQUENTIAL);
                road.m_map = static_cast<const char*>(map);
                road.m_size = size_t(st.st_size);
            }
        }
        // The mapping stays valid after its descriptor is closed, so the descriptor is released on
        // both paths.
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

// The lock is built inside the caller's optional and so lasts as long as the caller keeps it.
// After a failure the optional still holds an object, one that is not locked, so callers must go
// by the return value and not by has_value(). An empty folder name means the current directory.
bool LockDataFolder(const std::string& dir, std::optional<DataFolderLock>& lock, Io& io) {
    lock.emplace(dir.empty() ? std::string(".") : dir);
    if (lock->locked()) return true;
    io.err << "vardane-cli: " << lock->error() << "\n";
    return false;
}

// Returns kUsage so that a command can report and leave in one statement. The command must be an
// entry of Commands(), since the usage line is built from its declared options.
int UsageError(const Command& command, const std::string& what, Io& io) {
    io.err << "vardane-cli: " << what << "\nusage: " << UsageLine(command) << "\n";
    return kUsage;
}

// Returns the data folder, or nullopt with `exitCode` set when the command should stop; on success
// `exitCode` is left alone. Commands that do not declare --config, such as points, are checked
// first because Take would throw for them.
std::optional<std::string> CommonOptions(const Command& command, Args& args, Io& io,
                                         int& exitCode) {
    auto config = args.Declares("--config") ? args.Take("--config") : std::nullopt;
    // An empty folder would silently mean the current directory.
    if (config && config->empty()) {
        exitCode = UsageError(command, "--config needs a folder", io);
        return std::nullopt;
    }
    return config ? WithSlash(*config) : DataDirectory();
}

namespace {

// The command line parser of vardane-cli: one command for each entry of
// Commands(), its options and operands as that entry declares them.
class Parser {
public:
    Parser()
        : m_app(
              "Vardane's core from the shell. The data folder is --config DIR, else\n"
              "$VARDANE_HOME, else the executable's folder (installed: "
              "$XDG_DATA_HOME/vardane/data,\nmade from the examples on first use).",
              "vardane-cli") {
        // Set before the commands are declared, because a CLI11 subcommand copies its parent's
        // formatter when it is created.
        m_app.formatter(std::make_shared<HelpFormatter>());
        m_app.set_version_flag("--version", VersionText("vardane-cli"));
        m_app.require_subcommand(1);  // what follows the command is its own
        m_app.footer("Run 'vardane-cli COMMAND --help' for one command.");
        for (const Command& c : Commands()) Declare(c);
        // After the commands, so that only the program takes it.
        m_app.set_help_all_flag("--help-all", "Print every command's help and exit");
    }

    CLI::App& app() { return m_app; }
    // `c` must come from Commands(): CLI11 throws for a name that was never declared. The empty
    // command CommandNamed returns for an unknown name does not qualify.
    CLI::App& command(const Command& c) { return *m_app.get_subcommand(c.name); }

    // What the parsed command line gave command `c`.
    Args ArgsOf(const Command& c) {
        // Meaningful only after app() has parsed a command line. Operands are put into one list in
        // the order they are declared, so "service publish X" gives {"publish", "X"}, while
        // options stay separate under their names.
        CLI::App& sub = command(c);
        std::map<std::string, std::deque<std::string>> options;
        std::vector<std::string> operands;
        for (const OptionSpec& spec : c.options) {
            const CLI::Option* opt = sub.get_option(spec.name);
            if (spec.name.rfind("--", 0) != 0) {
                operands.insert(operands.end(), opt->results().begin(), opt->results().end());
                continue;
            }
            // operator[] creates the entry even if the option was not given. That empty entry is
            // how Args::Take tells an option left out from one never declared.
            auto& values = options[spec.name];
            if (spec.value.empty())
                values.resize(opt->count());
            else
                values.assign(opt->results().begin(), opt->results().end());
        }
        return Args(std::move(options), std::move(operands));
    }

private:
    void Declare(const Command& c) {
        CLI::App* sub = m_app.add_subcommand(c.name, c.summary);
        sub->group("Commands");
        // A subcommand inherits the program's footer, which would tell a reader of one command's
        // help to ask for that very help.
        sub->footer("");
        for (const OptionSpec& spec : c.options) {
            CLI::Option* opt = nullptr;
            // rfind from position 0 can match only at the start, so this asks whether the name
            // begins with "--"; one that does not is an operand.
            if (spec.name.rfind("--", 0) != 0) {
                opt = sub->add_option(spec.name, spec.help);
                if (spec.repeated)
                    opt->expected(1, CLI::detail::expected_max_vector_size)->allow_extra_args();
            } else if (spec.value.empty()) {
                opt = sub->add_flag(spec.name, spec.help);
            } else {
                opt = sub->add_option(spec.name, spec.help)->type_name(spec.value);
                // By default CLI11 rejects an option given twice. TakeAll keeps every value, which
                // lets sweep accept a second --vary.
                if (spec.repeated) opt->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
            }
            if (spec.required) opt->required();
        }
    }

    CLI::App m_app;
};

}  // namespace

std::string HelpText() {
    Parser parser;
    return parser.app().help();
}

// The parser is a local because Synopsis reads the subcommand it owns; the text must be complete
// before the parser goes.
std::string UsageLine(const Command& command) {
    Parser parser;
    return "vardane-cli " + std::string(command.name) + " " +
           HelpFormatter::Synopsis(parser.command(command));
}

// `argv` starts with the command, without the program's name. `unread` is written only once a
// command has run, so after help, version or a usage error it keeps what the caller put there. The
// command runs outside the try block, so what it throws goes on to Run's caller.
int Run(const std::vector<std::string>& argv, Io& io, std::vector<std::string>* unread) {
    // Help that was asked for goes to standard output with kOk; an empty command line gets the
    // same text on the error stream with kUsage.
    if (argv.empty() || argv[0] == "help") {
        (argv.empty() ? io.err : io.out) << HelpText();
        return argv.empty() ? kUsage : kOk;
    }
    const Command& command = CommandNamed(argv[0]);
    // Options such as --version may stand in place of a command and are left to the parser. A lone
    // "-" is no option and is reported as an unknown command, and the length test also keeps an
    // empty word from being indexed.
    const bool option = argv[0].size() > 1 && argv[0][0] == '-';
    if (command.run == nullptr && !option) {
        io.err << "vardane-cli: unknown command '" << argv[0] << "'\n" << HelpText();
        return kUsage;
    }
    Parser parser;
    CLI::App& app = parser.app();
    // Help and version requests arrive as exceptions derived from ParseError, so their handlers
    // must stand before the one for ParseError, or they would be reported as usage errors.
    try {
        // CLI11 expects a vector in reverse order and takes arguments from its end: "list rules"
        // is passed as {"rules", "list"}.
        app.parse(std::vector<std::string>(argv.rbegin(), argv.rend()));
    } catch (const CLI::CallForAllHelp&) {
        io.out << app.help("", CLI::AppFormatMode::All);
        return kOk;
    } catch (const CLI::CallForHelp&) {
        // CLI11 hands this on to the subcommand already parsed, so "list --help" prints the help
        // of list and a bare --help that of the program.
        io.out << app.help();
        return kOk;
    } catch (const CLI::CallForVersion& e) {
        io.out << e.what() << "\n";
        return kOk;
    } catch (const CLI::ParseError& e) {
        const std::string why = ParseErrorText(app, e);
        // The line began with an option the program could not accept, so there is no command whose
        // usage could be shown and the whole help is printed instead.
        if (command.run == nullptr) {
            io.err << "vardane-cli: " << why << "\n" << HelpText();
            return kUsage;
        }
        return UsageError(command, why, io);
    }
    Args args = parser.ArgsOf(command);
    const int code = command.run(args, io);
    // Read after the command has taken its options, so what is left are the ones it was given but
    // did not look at, for example because it returned early.
    if (unread) *unread = args.Unread();
    return code;
}

}  // namespace vardane::cli
