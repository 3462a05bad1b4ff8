// vardane-cli's command line: every command takes the options it declares,
// reads every one it is given, refuses any other by name, and shows them all
// in its generated help.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>

#include "cli.h"
#include "clirun.h"
#include "testutil.h"

using vardane::cli::Command;
using vardane::cli::Commands;
using vardane::test::CliResult;
using vardane::test::RunCli;
using vardane::test::TempDir;
using vardane::test::WriteFile;

namespace {

// A line the parser must accept, and the exit code of the command it runs
// (1 where the command needs a mail server or a service the test has not set;
// 2 where the command itself refuses the combination, with `refusal` in its
// message).
struct Line {
    std::vector<std::string> argv;
    int code;
    std::string refusal = {};
};

bool IsOption(const std::string& arg) {
    return arg.size() > 2 && arg.rfind("--", 0) == 0;
}

// A data folder with the examples, a road file, a shared strategy text and
// the two shards of one simulate run.
class CliOptions : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("XDG_DATA_HOME", userData.path().c_str(), 1);
        for (const char* name : {"VARDANE_SERVICE_URL", "VARDANE_SIGN_KEY", "VARDANE_MAIL_SERVER"})
            unsetenv(name);
        for (const char* f : {"monerys.json", "rules.json", "strategys.json", "Tests.dat"})
            std::filesystem::copy_file(std::string(VARDANE_EXAMPLES "/") + f, dir.file(f));
        WriteFile(road, "庄闲庄庄闲和闲闲庄庄庄闲");
        const CliResult shared = RunCli({"share-export", "--config", d, "--strategy", kStrategy});
        ASSERT_EQ(shared.code, 0) << shared.err;
        WriteFile(dir.file("shared.json"), shared.out);
        for (const char* shard : {"1/2", "2/2"}) {
            const CliResult r = RunCli({"simulate", "--config", d, "--strategy", kStrategy,
                                        "--sessions", "10", "--shard", shard, "--json"});
            ASSERT_EQ(r.code, 0) << r.err;
            WriteFile(dir.file(std::string("shard") + shard[0] + ".json"), r.out);
        }
    }

    // At least one accepted line for every command; together they give every
    // option each command declares.
    std::vector<Line> Lines() const {
        const std::string png = dir.file("out.png"), csv = dir.file("out.csv");
        std::vector<std::string> run = {"--sessions",
                                        "12",
                                        "--shoes-per-session",
                                        "2",
                                        "--seed",
                                        "3",
                                        "--decks",
                                        "6",
                                        "--cut-card",
                                        "16",
                                        "--bankroll",
                                        "500",
                                        "--stop-win",
                                        "100",
                                        "--stop-loss",
                                        "100",
                                        "--anti-kick-rounds",
                                        "3",
                                        "--anti-kick-stake",
                                        "2",
                                        "--commission",
                                        "1",
                                        "--threads",
                                        "2"};
        auto with = [&run](std::vector<std::string> head, std::vector<std::string> tail) {
            head.insert(head.end(), run.begin(), run.end());
            head.insert(head.end(), tail.begin(), tail.end());
            return head;
        };
        const std::string both = std::string(kStrategy) + ",分层单跳";
        std::vector<Line> lines = {
            {{"normalize", "--config=" + d}, 0},
            {{"list", "strategies", "--config", d}, 0},  // an option after the operand
            {{"roads", "--config", d}, 0},
            {{"points", std::string(VARDANE_EXAMPLES "/platforms/练习台.dat")}, 0},
            {{"share-export", "--config", d, "--strategy", kStrategy}, 0},
            {{"share-import", "--config", d, "--replace", dir.file("shared.json")}, 0},
            {{"mail-test", "--config", d, "--to", "a@example.com", "--subject", "s", "--body", "b"},
             1},
            {{"backtest",
              "--config",
              d,
              "--strategy",
              kStrategy,
              "--road",
              "庄闲庄庄闲",
              "--window-len",
              "0",
              "--anti-kick-rounds",
              "3",
              "--anti-kick-stake",
              "2",
              "--shoe-mode",
              "-1",
              "--commission",
              "1",
              "--json",
              "--log",
              "--csv",
              csv},
             0},
            {{"backtest", "--config", d, "--strategy", kStrategy, "--road-file", road, "--png", png,
              "--size", "400x300"},
             0},
            {{"service", "--config", d, "--user", "u", "--strategy", kStrategy, "road", "1"}, 1},
            {{"service", "--config", d, "publish", kStrategy, "--describe", "d"}, 1},
            {{"service", "--config", d, "import", "3", "--replace"}, 1},
            {{"service", "--config", d, "shares", "--page", "2"}, 1},
            {{"scoreboard", "--road", "庄闲庄", "--json"}, 0},
            {{"scoreboard", "--road-file", road, "--png", png, "--size", "400x300"}, 0},
            {with({"simulate", "--config", d, "--strategy", kStrategy}, {"--json", "--csv", csv}),
             0},
            {{"simulate", "--config", d, "--strategy", kStrategy, "--sessions", "12", "--png", png,
              "--size", "400x300"},
             0},
            {{"simulate", "--config", d, "--strategy", kStrategy, "--sessions", "12", "--shard",
              "1/2"},
             0},
            {{"deal", "--shoes", "2", "--first", "3", "--seed", "4", "--decks", "6", "--cut-card",
              "16", "--cards"},
             0},
            {{"merge", dir.file("shard1.json"), dir.file("shard2.json")}, 0},
            {with({"compare", "--config", d, "--strategies", both}, {"--json"}), 0},
            {{"compare", "--config", d, "--strategies", both, "--sessions", "12", "--png", png,
              "--size", "800x300"},
             0},
            {with({"sweep", "--config", d, "--strategy", kStrategy, "--vary", "stop-win=50,100",
                   "--vary", "bankroll=300,500"},
                  {"--json", "--objective", "ruined", "--validate", "2"}),
             0},
            {{"sweep", "--config", d, "--strategy", kStrategy, "--vary", "stop-win=50,100",
              "--sessions", "12", "--csv", csv, "--png", png, "--size", "400x300"},
             0},
            {{"sweep", "--config", d, "--strategy", kStrategy, "--vary", "stop-win=50,100",
              "--sessions", "12", "--shard", "2/2"},
             0},
        };
        // --mpi is read by both commands; MPI itself only starts under mpirun
        // (those runs have tests of their own). Without MPI the command refuses
        // the option; with it, --mpi alongside --shard is refused before MPI starts.
#ifdef VARDANE_WITH_MPI
        const std::vector<std::string> mpiTail = {"--mpi", "--shard", "1/2"};
        const std::string mpiRefusal = "no --shard";
#else
        const std::vector<std::string> mpiTail = {"--mpi"};
        const std::string mpiRefusal = "without MPI";
#endif
        for (const char* command : {"simulate", "sweep"}) {
            std::vector<std::string> argv = {command,   "--config",   d,   "--strategy",
                                             kStrategy, "--sessions", "12"};
            argv.insert(argv.end(), mpiTail.begin(), mpiTail.end());
            if (command == std::string("sweep")) argv.insert(argv.end(), {"--vary", "stop-win=5"});
            lines.push_back({argv, 2, mpiRefusal});
        }
        return lines;
    }

    static constexpr const char* kStrategy = "稳健跟龙";
    TempDir dir, userData;
    const std::string d = dir.path();
    const std::string road = dir.file("road.txt");
};

TEST_F(CliOptions, EveryCommandTakesAndReadsEveryOptionItDeclares) {
    std::map<std::string, std::set<std::string>> given;
    for (const Line& line : Lines()) {
        std::string joined;
        for (const auto& a : line.argv) joined += a + " ";
        SCOPED_TRACE(joined);
        std::vector<std::string> unread = {"(the command did not run)"};
        const CliResult r = RunCli(line.argv, "", &unread);
        EXPECT_EQ(r.code, line.code) << r.err;
        // An option the command was given but never read would be ignored.
        EXPECT_TRUE(unread.empty()) << unread.front();
        if (!line.refusal.empty()) {
            EXPECT_NE(r.err.find(line.refusal), std::string::npos) << r.err;
        }
        auto& options = given[line.argv[0]];
        for (const std::string& a : line.argv)
            if (IsOption(a)) options.insert(a.substr(0, a.find('=')));
    }
    for (const Command& c : Commands()) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(given.count(c.name), 1u) << "no line for this command";
        for (const auto& spec : c.options) {
            if (IsOption(spec.name)) {
                EXPECT_EQ(given[c.name].count(spec.name), 1u) << spec.name;
            }
        }
    }
}

TEST_F(CliOptions, AnOptionACommandDoesNotTakeIsRefusedByName) {
    std::map<std::string, Line> first;
    for (const Line& line : Lines()) first.emplace(line.argv[0], line);
    // Every command, given an option nobody takes; and options only other
    // commands take (points and scoreboard read no data folder).
    std::vector<std::pair<std::vector<std::string>, std::string>> cases;
    for (const auto& [name, line] : first) {
        std::vector<std::string> argv = line.argv;
        argv.push_back("--no-such-option");
        cases.emplace_back(argv, "--no-such-option");
    }
    cases.push_back({{"points", "--config", d, "f.dat"}, "--config"});
    cases.push_back({{"scoreboard", "--config", d, "--road", "庄"}, "--config"});
    cases.push_back({{"deal", "--shoes", "1", "--strategy", kStrategy}, "--strategy"});
    cases.push_back({{"list", "--json", "rules"}, "--json"});
    // A value missing, or a single option given twice, is refused by name too.
    cases.push_back({{"deal", "--shoes", "1", "--first"}, "--first"});
    cases.push_back(
        {{"backtest", "--strategy", "a", "--road", "庄", "--strategy", "b"}, "--strategy"});
    for (const auto& [argv, named] : cases) {
        SCOPED_TRACE(argv[0] + " " + named);
        const CliResult r = RunCli(argv);
        EXPECT_EQ(r.code, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find(named), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("usage: vardane-cli " + argv[0]), std::string::npos) << r.err;
    }
}

}  // namespace

TEST(CliHelp, EveryCommandsHelpIsItsDeclarations) {
    const CliResult top = RunCli({"--help"});
    ASSERT_EQ(top.code, 0);
    EXPECT_EQ(top.out, vardane::cli::HelpText());
    for (const Command& c : Commands()) {
        SCOPED_TRACE(c.name);
        // The program's help lists the command with its synopsis.
        EXPECT_NE(top.out.find("\n  " + vardane::cli::UsageLine(c).substr(12) + "\n"),
                  std::string::npos);
        const CliResult help = RunCli({c.name, "--help"});
        EXPECT_EQ(help.code, 0);
        EXPECT_EQ(help.err, "");
        EXPECT_EQ(help.out.rfind("usage: " + vardane::cli::UsageLine(c) + "\n", 0), 0u) << help.out;
        EXPECT_NE(help.out.find(c.summary), std::string::npos);
        for (const auto& spec : c.options) {
            // Each option or operand on a line of its own, with what it is for.
            const std::string entry =
                "\n  " + spec.name + (spec.value.empty() ? "" : " " + spec.value);
            const size_t at = help.out.find(entry);
            ASSERT_NE(at, std::string::npos) << spec.name << "\n" << help.out;
            EXPECT_NE(help.out.find(spec.help, at), std::string::npos) << spec.name;
        }
    }
    // Without a command: the help on stderr, a usage error.
    const CliResult none = RunCli({});
    EXPECT_EQ(none.code, 2);
    EXPECT_EQ(none.err, top.out);
}
