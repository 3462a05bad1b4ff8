// vardane-cli simulate and deal, run in-process.

#include <gtest/gtest.h>

#include <QImage>
#include <cstdio>
#include <sstream>

#include "clirun.h"
#include "testutil.h"
#include "util/jsonutil.h"

using vardane::CJsonPtr;
using vardane::ParseJson;
using vardane::PrintJson;
using vardane::test::CliResult;
using vardane::test::ReadFile;
using vardane::test::RunCli;
using vardane::test::TempDir;
using vardane::test::WriteFile;

namespace {

// Gives each test its own data folder with one strategy "S", made of rule "r" and stake rule "m".
// The stake rule has two steps: 10, going on to step 2 after a loss, and 20, going back to step 1
// either way. The strategy's single step has thresholds of 100 and jumps to itself, so it can go
// on for a whole session.
struct Simulate : ::testing::Test {
    TempDir dir;
    void SetUp() override {
        WriteFile(dir.file("rules.json"), R"([{"Name":"r","Notes":"","BackUp":0,"IgnoreHe":0,
            "Directorys":[{"eKeys":[1,1,0,0,0,0,0,0,0,0],"eBuys":[2,2,0,0,0,0,0,0,0,0]},
                          {"eKeys":[2,2,0,0,0,0,0,0,0,0],"eBuys":[1,0,0,0,0,0,0,0,0,0]}]}])");
        WriteFile(dir.file("monerys.json"), R"([{"Name":"m","Notes":"","Layer":0,"Directorys":[
            {"Idx":1,"Monery":10,"SuccessJump":1,"FaildJump":2,"SuccessNum":0,"FaildNum":0},
            {"Idx":2,"Monery":20,"SuccessJump":1,"FaildJump":1,"SuccessNum":0,"FaildNum":0}]}])");
        WriteFile(dir.file("strategys.json"), R"([{"Name":"S","Directorys":[{"Idx":1,"Rule":"r",
            "Monery":"m","Win":100,"WinJumpIdx":1,"Faild":100,"FaildJumpIdx":1}]}])");
    }
    // Puts the fixture's folder in front of the options, so tests pass only what they vary. deal
    // takes no data folder, so its argument list is started again without --config.
    CliResult Run(const std::string& command, std::vector<std::string> extra) {
        std::vector<std::string> argv = {command, "--config", dir.path()};
        if (command == "deal") argv = {command};
        argv.insert(argv.end(), extra.begin(), extra.end());
        return RunCli(argv);
    }
    // The JSON without its timing, printed.
    static std::string WithoutTiming(const std::string& json) {
        // Parsing and reprinting puts both sides of a comparison in the same format. The timing
        // member must exist before it is removed, so output that lost it fails here. Text that
        // does not parse is reported and gives an empty string.
        CJsonPtr root = ParseJson(json);
        EXPECT_TRUE(root) << json;
        if (!root) return {};
        EXPECT_NE(cJSON_GetObjectItem(root.get(), "timing"), nullptr);
        cJSON_DeleteItemFromObject(root.get(), "timing");
        return PrintJson(root.get());
    }
};

// The thread count may change the timing but no figure. One thread serves as the reference for two
// and five, and 40 sessions leave plenty of work to divide.
TEST_F(Simulate, TheSameSeedGivesTheSameJsonOnAnyThreadCount) {
    const std::vector<std::string> common = {
        "--strategy",          "S", "--sessions", "40",  "--seed", "7",
        "--shoes-per-session", "2", "--bankroll", "200", "--json"};
    auto with = [&](const char* threads) {
        auto args = common;
        args.insert(args.end(), {"--threads", threads});
        auto r = Run("simulate", args);
        EXPECT_EQ(r.code, 0) << r.err;
        return WithoutTiming(r.out);
    };
    const std::string one = with("1");
    EXPECT_EQ(with("2"), one);
    EXPECT_EQ(with("5"), one);

    CJsonPtr root = ParseJson(one);
    ASSERT_TRUE(root);
    EXPECT_EQ(cJSON_GetObjectItem(root.get(), "sessions")->valueint, 40);
    const cJSON* results = cJSON_GetObjectItem(root.get(), "results");
    const double coups = cJSON_GetObjectItem(root.get(), "coups")->valuedouble;
    // 40 sessions of 2 shoes with more than 60 coups per shoe on average make more than 4800.
    EXPECT_GT(coups, 40 * 2 * 60);
    // Each coup has exactly one outcome, so the three counts add up to the total. They are whole
    // numbers far below 2^53, where doubles are exact, so plain equality holds.
    EXPECT_EQ(cJSON_GetObjectItem(results, "banker")->valuedouble +
                  cJSON_GetObjectItem(results, "player")->valuedouble +
                  cJSON_GetObjectItem(results, "tie")->valuedouble,
              coups);
    for (const char* name : {"mean", "stdev", "stderr", "p1", "p50", "p99"})
        EXPECT_TRUE(
            cJSON_IsNumber(cJSON_GetObjectItem(cJSON_GetObjectItem(root.get(), "profit"), name)))
            << name;
    const std::string other = [&] {
        auto args = common;
        // Index 5 is the value after "--seed". The rest stays as it was, so a difference in the
        // output comes from the seed.
        args[5] = "8";
        return WithoutTiming(Run("simulate", args).out);
    }();
    EXPECT_NE(other, one);
}

#ifdef VARDANE_MPIEXEC
using vardane::test::RunMpi;

// A run spread over MPI processes must print what a single process prints, as JSON and as text,
// and a refusal must be reported once for the whole run. 31 sessions is a prime number, so a few
// ranks cannot share them evenly and the uneven split is covered as well.
TEST_F(Simulate, MpiRanksShareTheSessionsAndRankZeroPrintsTheWholeRun) {
    const std::vector<std::string> args = {
        "simulate", "--config",   dir.path(),   "--strategy", "S",
        "--seed",   "5",          "--sessions", "31",         "--shoes-per-session",
        "2",        "--bankroll", "150"};
    auto with = [&](std::vector<std::string> v, std::vector<std::string> more) {
        v.insert(v.end(), more.begin(), more.end());
        return v;
    };
    const CliResult one = RunCli(with(args, {"--json"}));
    ASSERT_EQ(one.code, 0) << one.err;
    const CliResult mpi = RunMpi(with(args, {"--json", "--mpi"}));
    ASSERT_EQ(mpi.code, 0) << mpi.out;
    EXPECT_EQ(WithoutTiming(mpi.out), WithoutTiming(one.out));

    // The summary too, its timing line aside.
    auto summary = [](const std::string& text) {
        // Finds the last " s, ", which belongs to the timing line, then the line break before it,
        // and keeps what comes before that break. Searching from the end keeps an earlier match
        // from cutting the summary short.
        return text.substr(0, text.rfind('\n', text.rfind(" s, ")));
    };
    const CliResult human = RunMpi(with(args, {"--mpi"}));
    ASSERT_EQ(human.code, 0) << human.out;
    EXPECT_EQ(summary(human.out), summary(RunCli(args).out));

    // A refused strategy: one message, no figures, a failure.
    auto refused = args;
    // Index 4 is the value after "--strategy"; the data folder stays valid, so the name is the one
    // thing wrong.
    refused[4] = "missing";
    const CliResult bad = RunMpi(with(refused, {"--mpi", "--json"}));
    EXPECT_EQ(bad.code, 2) << bad.out;
    EXPECT_NE(bad.out.find("策略(missing)配置出错"), std::string::npos) << bad.out;
    // The word is a member of the JSON result, so its absence shows that no rank printed figures
    // after the refusal.
    EXPECT_EQ(bad.out.find("sessions"), std::string::npos) << bad.out;
}
#endif

// Ties three commands together: session k of simulate, shoe k of deal, and a backtest of that
// shoe's road must agree for the same seed. No --shoes-per-session is given, and each session is
// compared with one shoe.
TEST_F(Simulate, ASessionIsTheBacktestOfItsDealtShoe) {
    auto sim = Run("simulate", {"--strategy", "S", "--sessions", "3", "--seed", "11", "--csv",
                                dir.file("sessions.csv")});
    ASSERT_EQ(sim.code, 0) << sim.err;
    EXPECT_NE(sim.out.find("sessions 3"), std::string::npos) << sim.out;
    std::istringstream csv(ReadFile(dir.file("sessions.csv")));
    std::string line;
    std::getline(csv, line);  // header
    auto deal = Run("deal", {"--seed", "11", "--shoes", "3"});
    ASSERT_EQ(deal.code, 0) << deal.err;
    std::istringstream roads(deal.out);
    // The CSV rows and the dealt roads are read in step, one line of each per session, with
    // sessions and shoes both counted from 0.
    for (int session = 0; session < 3; ++session) {
        SCOPED_TRACE(session);
        std::string road;
        ASSERT_TRUE(std::getline(csv, line));
        ASSERT_TRUE(std::getline(roads, road));
        // Shoe k alone is the same shoe.
        auto alone =
            Run("deal", {"--seed", "11", "--shoes", "1", "--first", std::to_string(session)});
        // A shoe depends on the seed and its own number, not on the shoes dealt before it, so
        // starting at --first gives the same road. getline removed the line break, which is put
        // back here.
        EXPECT_EQ(alone.out, road + "\n");

        auto bt =
            Run("backtest", {"--strategy", "S", "--road", road, "--window-len", "0", "--json"});
        ASSERT_EQ(bt.code, 0) << bt.err;
        CJsonPtr root = ParseJson(bt.out);
        ASSERT_TRUE(root);
        const double profit = cJSON_GetObjectItem(root.get(), "total_profit")->valuedouble;
        // The row starts with the session number and goes on with its profit. stod stops at the
        // first character that is not part of a number, so later columns do no harm.
        const size_t comma = line.find(',');
        ASSERT_EQ(line.substr(0, comma), std::to_string(session));
        // The CSV holds the profit as decimal text, so a small rounding difference from the
        // backtest's JSON figure is allowed.
        EXPECT_NEAR(std::stod(line.substr(comma + 1)), profit, 1e-3) << line;
    }
}

// With --cards the output for one shoe is its road, then a line for the burnt cards, then one line
// per coup. One deck and a cut card at 20 keep the shoe short.
TEST_F(Simulate, DealPrintsCards) {
    auto r =
        Run("deal", {"--seed", "3", "--shoes", "1", "--decks", "1", "--cut-card", "20", "--cards"});
    ASSERT_EQ(r.code, 0) << r.err;
    std::istringstream lines(r.out);
    std::string road, burn, coup;
    std::getline(lines, road);
    std::getline(lines, burn);
    // rfind with position 0 can match at the very start only, so this is a test for a prefix.
    EXPECT_EQ(burn.rfind("burn ", 0), 0u) << burn;
    int coups = 0;
    while (std::getline(lines, coup)) {
        EXPECT_EQ(coup.rfind("P ", 0), 0u) << coup;
        ++coups;
    }
    // The road's signs take three bytes each in UTF-8, so 10 coups make a road of 30 bytes. The
    // road and the card lines must therefore describe the same number of coups.
    EXPECT_EQ(size_t(coups) * 3, road.size());  // one UTF-8 sign per coup
}

// Each case must fail with a message on the error stream and nothing on standard output, so a
// script reading the output cannot take a partial result for a real one.
TEST_F(Simulate, BadInputIsRefusedWithoutAResult) {
    // The first word is the command. Shards count from 1, so 0/2 and 3/2 both fall outside, and a
    // bare 2 lacks the total. --size needs a picture to apply to and refuses 9x9 even with one.
    // --mpi divides the sessions itself and goes with neither --shard nor --png.
    const std::vector<std::vector<std::string>> cases = {
        {"simulate", "--strategy", "nope", "--sessions", "5"},
        {"simulate", "--sessions", "5"},
        {"simulate", "--strategy", "S"},
        {"simulate", "--strategy", "S", "--sessions", "0"},
        {"simulate", "--strategy", "S", "--sessions", "x"},
        {"simulate", "--strategy", "S", "--sessions", "5", "--decks", "9"},
        {"simulate", "--strategy", "S", "--sessions", "5", "--decks", "0"},
        {"simulate", "--strategy", "S", "--sessions", "5", "--cut-card", "3"},
        {"simulate", "--strategy", "S", "--sessions", "5", "--decks", "1", "--cut-card", "27"},
        {"simulate", "--strategy", "S", "--sessions", "5", "--shard", "3/2"},
        {"simulate", "--strategy", "S", "--sessions", "5", "--shard", "0/2"},
        {"simulate", "--strategy", "S", "--sessions", "5", "--shard", "2"},
        {"simulate", "--strategy", "S", "--sessions", "5", "--threads", "0"},
        {"simulate", "--strategy", "S", "--sessions", "5", "--bankroll", "-3"},
        {"simulate", "--strategy", "S", "--sessions", "5", "--seed", "-1"},
        {"simulate", "--strategy", "S", "--sessions", "5", "--size", "800x600"},
        {"simulate", "--strategy", "S", "--sessions", "5", "--png", "x.png", "--size", "9x9"},
        {"compare", "--strategies", "S", "--sessions", "5", "--size", "800x600"},
        {"simulate", "--strategy", "S", "--sessions", "5", "--mpi", "--shard", "1/2"},
        {"simulate", "--strategy", "S", "--sessions", "5", "--mpi", "--png", "x.png"},
#ifndef VARDANE_MPIEXEC
        {"simulate", "--strategy", "S", "--sessions", "5", "--mpi"},  // a build without MPI
#endif
        {"deal", "--shoes", "0"},
        {"deal", "--shoes", "2", "--decks", "12"},
        {"deal"},
    };
    for (const auto& c : cases) {
        std::string joined;
        for (const auto& a : c) joined += a + " ";
        SCOPED_TRACE(joined);
        auto r = Run(c[0], std::vector<std::string>(c.begin() + 1, c.end()));
        // Any code but 0 will do, because the list mixes wrong usage with faults in the data, such
        // as a strategy that does not exist.
        EXPECT_NE(r.code, 0);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err, "");
    }
}

// Nine sessions in two shards cannot be halved evenly. The shards' rows, put one after the other,
// must equal the whole run's, so sessions keep their number from the whole run and none is lost or
// run twice.
TEST_F(Simulate, ShardsCoverTheRun) {
    auto part = [&](const char* shard) {
        // The CSV is named after the shard's first digit, "1/2" giving p1.csv, so the two parts do
        // not overwrite each other.
        auto r = Run("simulate", {"--strategy", "S", "--sessions", "9", "--seed", "5", "--shard",
                                  shard, "--csv", dir.file(std::string("p") + shard[0] + ".csv")});
        EXPECT_EQ(r.code, 0) << r.err;
        std::string text = ReadFile(dir.file(std::string("p") + shard[0] + ".csv"));
        // Each CSV has its own header, which must go before the rows can be joined.
        return text.substr(text.find('\n') + 1);
    };
    auto whole = Run("simulate", {"--strategy", "S", "--sessions", "9", "--seed", "5", "--csv",
                                  dir.file("all.csv")});
    ASSERT_EQ(whole.code, 0) << whole.err;
    std::string all = ReadFile(dir.file("all.csv"));
    all = all.substr(all.find('\n') + 1);
    EXPECT_EQ(part("1/2") + part("2/2"), all);
}

// Merging the JSON of all shards must give the very figures of the undivided run, including those
// that cannot simply be added up, such as the median. 23 sessions do not divide by three, so the
// shards differ in size.
TEST_F(Simulate, MergedShardsAreTheWholeRun) {
    // Runs simulate with shared settings plus `extra`, and stores the output under `file` when a
    // name is given. That makes the shard files which merge reads further down.
    auto run = [&](std::vector<std::string> extra, const std::string& file = {}) {
        std::vector<std::string> args = {"--strategy", "S",   "--sessions", "23", "--seed", "4",
                                         "--bankroll", "150", "--json"};
        args.insert(args.end(), extra.begin(), extra.end());
        auto r = Run("simulate", args);
        EXPECT_EQ(r.code, 0) << r.err;
        if (!file.empty()) WriteFile(dir.file(file), r.out);
        return r.out;
    };
    const std::string whole = WithoutTiming(run({}));
    run({"--shard", "1/3"}, "a.json");
    run({"--shard", "2/3", "--threads", "2"}, "b.json");
    run({"--shard", "3/3"}, "c.json");
    // Shard 2/3 again, but with another setting. It fits the gap by number, so merge has to
    // compare the configuration too.
    run({"--shard", "2/3", "--stop-win", "50"}, "other.json");
    // Second in position like b.json, but from a split into two.
    run({"--shard", "2/2"}, "halves.json");
    // In any order.
    auto merged = RunCli({"merge", dir.file("c.json"), dir.file("a.json"), dir.file("b.json")});
    ASSERT_EQ(merged.code, 0) << merged.err;
    EXPECT_EQ(WithoutTiming(merged.out), whole);

    WriteFile(dir.file("junk.json"), "{\"sessions\": 3}");
    const std::vector<std::vector<std::string>> bad = {
        {"a.json", "b.json"},                 // a shard missing
        {"a.json", "b.json", "b.json"},       // repeated
        {"a.json", "other.json", "c.json"},   // another configuration
        {"a.json", "halves.json", "c.json"},  // another split
        {"a.json", "junk.json", "c.json"},    // not a shard
        {"a.json", "missing.json", "c.json"},
    };
    for (const auto& files : bad) {
        std::vector<std::string> argv = {"merge"};
        for (const auto& f : files) argv.push_back(dir.file(f));
        // The first list has two files, so a third name is added to the trace only if there is
        // one.
        SCOPED_TRACE(files[1] + (files.size() > 2 ? " " + files[2] : ""));
        auto r = RunCli(argv);
        EXPECT_NE(r.code, 0);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err, "");
    }
}

// S and T share rule and stakes but have thresholds of 100 and 30. Each entry of the comparison
// must equal a simulate run of that strategy alone, which holds only if both strategies meet the
// same shoes.
TEST_F(Simulate, CompareRunsEveryStrategyOnTheSameShoes) {
    // A second strategy: the same rule under another name.
    WriteFile(dir.file("strategys.json"), R"([{"Name":"S","Directorys":[{"Idx":1,"Rule":"r",
        "Monery":"m","Win":100,"WinJumpIdx":1,"Faild":100,"FaildJumpIdx":1}]},
        {"Name":"T","Directorys":[{"Idx":1,"Rule":"r","Monery":"m","Win":30,"WinJumpIdx":1,
        "Faild":30,"FaildJumpIdx":1}]}])");
    const std::vector<std::string> options = {"--sessions", "12",         "--seed",
                                              "3",          "--bankroll", "100"};
    auto args = options;
    args.insert(args.begin(), {"--strategies", "S,T", "--json", "--threads", "2"});
    auto r = Run("compare", args);
    ASSERT_EQ(r.code, 0) << r.err;
    CJsonPtr root = ParseJson(r.out);
    ASSERT_TRUE(root) << r.out;
    const cJSON* list = cJSON_GetObjectItem(root.get(), "strategies");
    ASSERT_EQ(cJSON_GetArraySize(list), 2);
    for (int i = 0; i < 2; ++i) {
        const char* name = i ? "T" : "S";
        SCOPED_TRACE(name);
        auto single = options;
        single.insert(single.begin(), {"--strategy", name, "--json"});
        const std::string alone = WithoutTiming(Run("simulate", single).out);
        // The entry is compared as it stands while simulate's output loses its timing, so an entry
        // must not carry a timing of its own.
        EXPECT_EQ(PrintJson(cJSON_GetArrayItem(list, i)), alone);
    }
    auto table = Run("compare", {"--strategies", "S,T", "--sessions", "12"});
    ASSERT_EQ(table.code, 0) << table.err;
    // The line break before the name ties the match to the start of a table row.
    EXPECT_NE(table.out.find("\nS "), std::string::npos) << table.out;
    EXPECT_NE(table.out.find("\nT "), std::string::npos) << table.out;

    // One unknown name fails the whole comparison, although S alone could run. A list of nothing
    // but a comma counts as no strategies.
    for (const std::vector<std::string>& bad :
         {std::vector<std::string>{"--strategies", "S,nope", "--sessions", "5"},
          std::vector<std::string>{"--strategies", ",", "--sessions", "5"},
          std::vector<std::string>{"--sessions", "5"},
          std::vector<std::string>{"--strategies", "S", "--sessions", "5", "--decks", "0"}}) {
        SCOPED_TRACE(bad[1]);
        auto b = Run("compare", bad);
        EXPECT_NE(b.code, 0);
        EXPECT_EQ(b.out, "");
        EXPECT_NE(b.err, "");
    }
}

}  // namespace

namespace {

// Pixels of `image` of exactly `colour`.
int CountColour(const QImage& image, QRgb colour) {
    int n = 0;
    // Colours must match exactly, alpha included, and qRgb gives an opaque colour. Pixels blended
    // at the edge of a line or letter are therefore not counted.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) n += image.pixel(x, y) == colour;
    return n;
}

TEST_F(Simulate, PictureShowsProfitsAndPathTheSameOnAnyThreadCount) {
    auto draw = [&](const char* threads, const std::string& file) {
        auto r = Run("simulate", {"--strategy", "S", "--sessions", "300", "--seed", "4",
                                  "--threads", threads, "--png", file, "--size", "900x600"});
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_NE(r.out.find("Picture written to " + file), std::string::npos) << r.out;
        // The bytes of the file are returned, so the comparison between thread counts covers the
        // encoded picture and not just its look.
        return ReadFile(file);
    };
    const std::string one = draw("1", dir.file("one.png"));
    EXPECT_EQ(one, draw("2", dir.file("two.png")));
    const QImage image(QString::fromStdString(dir.file("one.png")));
    // An image that failed to load has size 0x0, so this also stops the test before it counts
    // pixels in nothing.
    ASSERT_EQ(image.size(), QSize(900, 600));
    // Histogram bars: gains red, losses green; the median line yellow.
    EXPECT_GT(CountColour(image, qRgb(240, 0, 0)), 500);
    EXPECT_GT(CountColour(image, qRgb(0, 200, 0)), 500);
    // These are lower limits, not exact counts, so the layout may shift a little as long as bars
    // and line stay plainly visible.
    EXPECT_GT(CountColour(image, qRgb(255, 255, 0)), 100);
}

TEST_F(Simulate, ComparePictureHasAColumnPerStrategy) {
    const std::string file = dir.file("cmp.png");
    // Naming a strategy twice is allowed and gives two columns. No --size is passed, so the
    // picture takes the default of 1400x800, and each column is 700 pixels wide.
    auto r = Run("compare", {"--strategies", "S,S", "--sessions", "50", "--png", file});
    ASSERT_EQ(r.code, 0) << r.err;
    const QImage image(QString::fromStdString(file));
    ASSERT_EQ(image.size(), QSize(1400, 800));
    // The same strategy twice on the same shoes: both halves alike.
    EXPECT_EQ(image.copy(0, 0, 700, 800), image.copy(700, 0, 700, 800));
}

}  // namespace
