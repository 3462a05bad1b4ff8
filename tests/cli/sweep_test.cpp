// vardane-cli sweep (and compare's table), run in-process.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

#include "clirun.h"
#include "simshared.h"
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

// Rule "r" answers two equal results in a row; "flat" answers a single one, whichever side it was,
// with the same bet. Key 1 is banker and 2 is player.
const char* kRules = R"([{"Name":"r","Notes":"","BackUp":0,"IgnoreHe":0,
    "Directorys":[{"eKeys":[1,1,0,0,0,0,0,0,0,0],"eBuys":[2,2,0,0,0,0,0,0,0,0]},
                  {"eKeys":[2,2,0,0,0,0,0,0,0,0],"eBuys":[1,0,0,0,0,0,0,0,0,0]}]},
    {"Name":"flat","Notes":"","BackUp":0,"IgnoreHe":0,
    "Directorys":[{"eKeys":[1,0,0,0,0,0,0,0,0,0],"eBuys":[2,0,0,0,0,0,0,0,0,0]},
                  {"eKeys":[2,0,0,0,0,0,0,0,0,0],"eBuys":[2,0,0,0,0,0,0,0,0,0]}]}])";
// "m" goes from 10 to 20 after a loss and then back to step 1. "ten" has one step that jumps to
// itself, so its stake stays at 10.
const char* kStakes = R"([{"Name":"m","Notes":"","Layer":0,"Directorys":[
    {"Idx":1,"Monery":10,"SuccessJump":1,"FaildJump":2,"SuccessNum":0,"FaildNum":0},
    {"Idx":2,"Monery":20,"SuccessJump":1,"FaildJump":1,"SuccessNum":0,"FaildNum":0}]},
    {"Name":"ten","Notes":"","Layer":0,"Directorys":[
    {"Idx":1,"Monery":10,"SuccessJump":1,"FaildJump":1,"SuccessNum":0,"FaildNum":0}]}])";
// The same stake rule with every stake times 1.5, rounded.
const char* kStakesTimes15 = R"([{"Name":"m","Notes":"","Layer":0,"Directorys":[
    {"Idx":1,"Monery":15,"SuccessJump":1,"FaildJump":2,"SuccessNum":0,"FaildNum":0},
    {"Idx":2,"Monery":30,"SuccessJump":1,"FaildJump":1,"SuccessNum":0,"FaildNum":0}]}])";
// S's step with thresholds win W and loss L; "flat" bets 10 on player after every banker or player.
std::string Strategies(int win, int loss) {
    // The arguments set S's thresholds alone. Those of "flat", 4000000000, are beyond a 32-bit
    // signed integer and far out of reach for bets of 10. The third strategy has a Chinese name
    // for the test of table alignment.
    return R"([{"Name":"S","Directorys":[{"Idx":1,"Rule":"r","Monery":"m","Win":)" +
           std::to_string(win) + R"(,"WinJumpIdx":1,"Faild":)" + std::to_string(loss) +
           R"(,"FaildJumpIdx":1}]},
        {"Name":"flat","Directorys":[{"Idx":1,"Rule":"flat","Monery":"ten","Win":4000000000,
        "WinJumpIdx":1,"Faild":4000000000,"FaildJumpIdx":1}]},
        {"Name":"甲策略","Directorys":[{"Idx":1,"Rule":"r","Monery":"m","Win":30,"WinJumpIdx":1,
        "Faild":30,"FaildJumpIdx":1}]}])";
}

// Gives each test a folder with two rules, two stake rules and three strategies. S starts with
// thresholds of 100, which the sweeps then vary from the command line without touching the files.
struct Sweep : ::testing::Test {
    TempDir dir;
    void SetUp() override {
        WriteFile(dir.file("rules.json"), kRules);
        WriteFile(dir.file("monerys.json"), kStakes);
        WriteFile(dir.file("strategys.json"), Strategies(100, 100));
    }
    CliResult Run(const std::string& command, std::vector<std::string> extra,
                  const std::string& config = {}) {
        // An empty `config` stands for the fixture's folder. Passing another lets simulate read
        // changed data files while the sweep keeps the original ones.
        std::vector<std::string> argv = {command, "--config", config.empty() ? dir.path() : config};
        argv.insert(argv.end(), extra.begin(), extra.end());
        return RunCli(argv);
    }
    static CJsonPtr Parse(const std::string& json) {
        CJsonPtr root = ParseJson(json);
        // EXPECT is used because ASSERT would need a function returning void. The caller has to
        // check for null itself.
        EXPECT_TRUE(root) << json;
        return root;
    }
    // The JSON without its timing (and a point without its params), printed.
    static std::string Without(cJSON* object, const char* member) {
        // Removes the member from the caller's object, so it is gone for later reads too. It must
        // have been there, so a result that lacks it fails instead of passing unnoticed.
        EXPECT_NE(cJSON_GetObjectItem(object, member), nullptr) << member;
        cJSON_DeleteItemFromObject(object, member);
        return PrintJson(object);
    }
    static std::string WithoutTiming(const std::string& json) {
        CJsonPtr root = Parse(json);
        return root ? Without(root.get(), "timing") : "";
    }
};

// Every point is simulate with its settings on the same seed, figure for
// figure; one kind of name per row.
TEST_F(Sweep, APointIsSimulateWithItsSettings) {
    // A folder where S has thresholds 30 and 40, and one where its stakes are 1.5 times.
    TempDir step, scaled;
    // Both folders start as copies of the default one, and each then has one file replaced.
    // Whatever differs in their results comes from that one change.
    for (TempDir* d : {&step, &scaled}) {
        WriteFile(d->file("rules.json"), kRules);
        WriteFile(d->file("monerys.json"), kStakes);
        WriteFile(d->file("strategys.json"), Strategies(100, 100));
    }
    WriteFile(step.file("strategys.json"), Strategies(30, 40));
    WriteFile(scaled.file("monerys.json"), kStakesTimes15);
    struct Case {
        std::vector<std::string> vary;
        int point;                        // the point checked
        std::vector<std::string> simulate;  // what simulate is given for it
        std::string config;               // its data folder, when not the default
    };
    // Points count from 0 with the first axis outermost. 50:150:50 gives 50, 100 and 150, so point
    // 2 is 150. step1.win=100,30 with step1.loss=40,100 gives (100,40), (100,100), (30,40),
    // (30,100), so point 2 is the 30 and 40 of the `step` folder. A scale of 1.5 turns stakes 10
    // and 20 into the 15 and 30 of `scaled`.
    const std::vector<Case> cases = {
        {{"stop-win=40,80"}, 1, {"--stop-win", "80"}, {}},
        {{"stop-loss=50:150:50"}, 2, {"--stop-loss", "150"}, {}},
        {{"bankroll=60,120"}, 0, {"--bankroll", "60"}, {}},
        {{"anti-kick-rounds=0,3"}, 1, {"--anti-kick-rounds", "3"}, {}},
        {{"anti-kick-stake=0,5"}, 1, {"--anti-kick-stake", "5"}, {}},
        {{"commission=0,1"}, 0, {"--commission", "0"}, {}},
        {{"step1.win=100,30", "step1.loss=40,100"}, 2, {}, step.path()},
        {{"stake.scale=1,1.5"}, 1, {}, scaled.path()},
        // Two groups of shoes: points of one and of two shoes per session.
        {{"stop-win=50,100", "shoes-per-session=1,2"},
         3,
         {"--stop-win", "100", "--shoes-per-session", "2"},
         {}},
    };
    // Sweep and simulate both start from these options. The same seed and session count are what
    // make their figures comparable exactly and not just roughly.
    const std::vector<std::string> common = {"--strategy", "S", "--sessions", "25", "--seed", "6",
                                             "--json"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.vary[0]);
        std::vector<std::string> args = common;
        for (const std::string& v : c.vary) args.insert(args.end(), {"--vary", v});
        // The sweep alone gets two threads, so the comparison also covers independence from the
        // thread count.
        args.insert(args.end(), {"--threads", "2"});
        const CliResult sweep = Run("sweep", args);
        ASSERT_EQ(sweep.code, 0) << sweep.err;
        CJsonPtr root = Parse(sweep.out);
        ASSERT_TRUE(root);
        // The point belongs to `root`, which must outlive it; nothing here frees it separately.
        cJSON* point = cJSON_GetArrayItem(cJSON_GetObjectItem(root.get(), "points"), c.point);
        ASSERT_NE(point, nullptr);
        std::vector<std::string> single = common;
        single.insert(single.end(), c.simulate.begin(), c.simulate.end());
        const CliResult alone = Run("simulate", single, c.config);
        ASSERT_EQ(alone.code, 0) << alone.err;
        // A point has params but simulate has timing. With those two removed, everything else must
        // be the same, member for member and in the same order.
        EXPECT_EQ(Without(point, "params"), WithoutTiming(alone.out));
    }
}

// One sweep of 3 by 2 points is checked as JSON, as CSV and as text. The "ruined" objective is one
// where the lowest value wins.
TEST_F(Sweep, TextJsonCsvAndTheBestPoint) {
    const std::vector<std::string> args = {"--strategy", "S",        "--sessions",
                                           "30",         "--seed",   "2",
                                           "--vary",     "stop-win=30:90:30",
                                           "--vary",     "bankroll=50,100",
                                           "--objective", "ruined"};
    auto json = args;
    json.insert(json.end(), {"--json", "--csv", dir.file("points.csv")});
    const CliResult r = Run("sweep", json);
    ASSERT_EQ(r.code, 0) << r.err;
    CJsonPtr root = Parse(r.out);
    ASSERT_TRUE(root);
    const cJSON* points = cJSON_GetObjectItem(root.get(), "points");
    ASSERT_EQ(cJSON_GetArraySize(points), 6);
    // The first axis outermost.
    const cJSON* p3 = cJSON_GetObjectItem(cJSON_GetArrayItem(points, 3), "params");
    // With two bankrolls per stop-win, point 3 is the second stop-win and the second bankroll: 60
    // and 100.
    EXPECT_EQ(cJSON_GetObjectItem(p3, "stop-win")->valuedouble, 60);
    EXPECT_EQ(cJSON_GetObjectItem(p3, "bankroll")->valuedouble, 100);
    // The best is the first point with the lowest ruined share.
    double lowest = 2;
    int first = -1;
    for (int i = 0; i < 6; ++i) {
        const double v = cJSON_GetObjectItem(cJSON_GetArrayItem(points, i), "ruined")->valuedouble;
        // The start value of 2 lies above any share, so the first point is taken. The strict
        // comparison then keeps the earlier point when two are equal, as the sweep must.
        if (v < lowest) lowest = v, first = i;
    }
    const cJSON* best = cJSON_GetObjectItem(root.get(), "best");
    EXPECT_EQ(cJSON_GetObjectItem(best, "point")->valueint, first);
    EXPECT_EQ(cJSON_GetObjectItem(best, "ruined")->valuedouble, lowest);
    // The grid lists the axes, of which there are two, and not the six points.
    EXPECT_EQ(cJSON_GetArraySize(cJSON_GetObjectItem(root.get(), "grid")), 2);

    const std::string csv = ReadFile(dir.file("points.csv"));
    EXPECT_EQ(csv.rfind("point,stop-win,bankroll,sessions,mean,", 0), 0u) << csv;
    // One header and six rows, each ending in a line break.
    EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 7);

    // The same sweep without --json prints the table for people.
    const CliResult text = Run("sweep", args);
    ASSERT_EQ(text.code, 0) << text.err;
    EXPECT_NE(text.out.find("best by ruined: "), std::string::npos) << text.out;
    // The table: header and six rows, right-aligned, so all of one width.
    std::istringstream lines(text.out);
    std::string line;
    std::vector<size_t> widths;
    // Collecting starts at the line with the column names and stops after seven lines, so the text
    // before and after the table does not count.
    while (std::getline(lines, line))
        if (line.find("stop-win  bankroll") != std::string::npos || (!widths.empty() && widths.size() < 7))
            widths.push_back(line.size());
    ASSERT_EQ(widths.size(), 7u) << text.out;
    for (size_t w : widths) EXPECT_EQ(w, widths[0]) << text.out;
}

// A Chinese character takes two columns on a terminal but three bytes in UTF-8, so padding by
// bytes would push the columns apart. Widths are therefore measured with DisplayWidth and not with
// size().
TEST_F(Sweep, CompareAndSweepTablesAlignChineseNames) {
    const CliResult r = Run("compare", {"--strategies", "甲策略,S", "--sessions", "10"});
    ASSERT_EQ(r.code, 0) << r.err;
    std::istringstream lines(r.out);
    std::string line;
    std::vector<size_t> widths;
    // Everything from the header to the end is collected. The count of three below thus also says
    // that nothing follows the two rows.
    while (std::getline(lines, line))
        if (line.rfind("strategy", 0) == 0 || !widths.empty())
            widths.push_back(vardane::cli::DisplayWidth(line));
    ASSERT_EQ(widths.size(), 3u) << r.out;
    EXPECT_EQ(widths[1], widths[0]) << r.out;
    EXPECT_EQ(widths[2], widths[0]) << r.out;
    // Three wide characters, a space and a letter: 3 * 2 + 1 + 1 = 8 columns, against 11 bytes.
    EXPECT_EQ(vardane::cli::DisplayWidth("甲策略 S"), 8u);
}

// Six points of seven sessions each are split three ways, and merging in another order must still
// give the figures of the whole sweep for every point.
TEST_F(Sweep, MergedShardsAreTheWholeSweep) {
    const std::vector<std::string> args = {"--strategy", "S",      "--sessions", "7",
                                           "--seed",     "4",      "--vary",     "stop-win=40,80",
                                           "--vary",     "bankroll=60:180:60"};
    auto run = [&](std::vector<std::string> extra, const std::string& file = {}) {
        auto all = args;
        all.insert(all.end(), extra.begin(), extra.end());
        const CliResult r = Run("sweep", all);
        EXPECT_EQ(r.code, 0) << r.err;
        if (!file.empty()) WriteFile(dir.file(file), r.out);
        return r.out;
    };
    const std::string whole = WithoutTiming(run({"--json"}));
    // Two shards are run without --json and one with it, yet merge reads all three: a shard's
    // output is JSON either way, since it is meant for merging.
    run({"--shard", "1/3"}, "a.json");
    run({"--shard", "2/3", "--threads", "2"}, "b.json");
    run({"--shard", "3/3", "--json"}, "c.json");
    // The same shard number with another deck count, so its place in the split fits but its
    // settings do not.
    run({"--shard", "2/3", "--decks", "6"}, "other.json");
    run({"--shard", "2/2"}, "halves.json");
    const CliResult merged =
        RunCli({"merge", dir.file("c.json"), dir.file("a.json"), dir.file("b.json")});
    ASSERT_EQ(merged.code, 0) << merged.err;
    EXPECT_EQ(WithoutTiming(merged.out), whole);

    // A proper shard in the right position, but made by simulate. merge has to tell the two kinds
    // apart and not only look at the numbers.
    const CliResult simulate = Run("simulate", {"--strategy", "S", "--sessions", "7", "--shard",
                                                "2/3", "--json"});
    WriteFile(dir.file("simulate.json"), simulate.out);
    for (const std::vector<std::string>& files :
         std::vector<std::vector<std::string>>{{"a.json", "b.json"},
                                               {"a.json", "b.json", "b.json"},
                                               {"a.json", "other.json", "c.json"},
                                               {"a.json", "halves.json", "c.json"},
                                               {"a.json", "simulate.json", "c.json"}}) {
        std::vector<std::string> argv = {"merge"};
        for (const auto& f : files) argv.push_back(dir.file(f));
        SCOPED_TRACE(files[1]);
        const CliResult r = RunCli(argv);
        // As with simulate's shards, a refused merge prints a message and no result.
        EXPECT_NE(r.code, 0);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err, "");
    }
}

// Every case must end with exit code 2, no output, and a message containing the given word, so
// that the user learns which of several options was wrong.
TEST_F(Sweep, BadSpecsAreUsageErrorsThatNameThem) {
    struct Case {
        std::vector<std::string> args;
        const char* named;  // what the message must name
    };
    // 5:1:1 starts beyond its end and so has no values, while a step of 0 would not get anywhere.
    // 0:100:1 includes both ends and has 101 values; two such axes make 10201 points, over the
    // limit of 10000 that the message names. Two axes are accepted, three are not, and neither is
    // the same axis twice.
    const std::vector<Case> cases = {
        {{"--vary", "stopwin=1,2"}, "stopwin"},
        {{"--vary", "stop-win"}, "stop-win"},
        {{"--vary", "stop-win="}, "empty"},
        {{"--vary", "stop-win=5:1:1"}, "empty"},
        {{"--vary", "stop-win=1:5:0"}, "STEP"},
        {{"--vary", "stop-win=1:5"}, "FROM:TO:STEP"},
        {{"--vary", "stop-win=1,,2"}, "stop-win=1,,2"},
        {{"--vary", "stop-win=-5,2"}, "stop-win=-5,2"},
        {{"--vary", "bankroll=1e3"}, "bankroll=1e3"},
        {{"--vary", "commission=2"}, "commission"},
        {{"--vary", "shoes-per-session=0,1"}, "shoes-per-session"},
        {{"--vary", "anti-kick-rounds=1.5"}, "anti-kick-rounds"},
        {{"--vary", "stake.scale=0,1"}, "stake.scale"},
        {{"--vary", "step0.win=1"}, "step0.win"},
        {{"--vary", "step2.win=1,2"}, "step2.win"},  // S has one step
        {{"--vary", "stop-win=0:100:1", "--vary", "bankroll=0:100:1"}, "10000"},
        {{"--vary", "stop-win=1,2", "--vary", "stop-win=3"}, "stop-win"},
        {{"--vary", "stop-win=1", "--vary", "bankroll=1", "--vary", "stop-loss=1"}, "--vary"},
        {{}, "--vary"},
        {{"--vary", "stop-win=1,2", "--objective", "luck"}, "--objective"},
        {{"--vary", "stop-win=1,2", "--validate", "0"}, "--validate"},
        {{"--vary", "stop-win=1,2", "--shard", "1/2", "--png", "x.png"}, "--png"},
        {{"--vary", "stop-win=1,2", "--shard", "3/2"}, "--shard"},
    };
    for (const Case& c : cases) {
        std::string joined;
        for (const auto& a : c.args) joined += a + " ";
        SCOPED_TRACE(joined);
        // These options are valid in themselves, so a failure comes from what the case adds. The
        // case without any addition lacks --vary.
        std::vector<std::string> args = {"--strategy", "S", "--sessions", "5"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const CliResult r = Run("sweep", args);
        EXPECT_EQ(r.code, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find(c.named), std::string::npos) << r.err;
    }
}

// A flat bet whose stakes are scaled: every point has the same edge, so the
// best point by mean is pure luck, and its out-of-sample edge is the game's.
TEST_F(Sweep, ValidationShowsTheBestPointsLuck) {
    // The best of five points is run again on 3 seeds that had no part in choosing it. The fixed
    // seed keeps this statistical test repeatable.
    const CliResult r = Run("sweep", {"--strategy", "flat", "--sessions", "300", "--seed", "21",
                                      "--vary", "stake.scale=1:5:1", "--validate", "3", "--json",
                                      "--threads", "2"});
    ASSERT_EQ(r.code, 0) << r.err;
    CJsonPtr root = Parse(r.out);
    ASSERT_TRUE(root);
    const cJSON* points = cJSON_GetObjectItem(root.get(), "points");
    const double edge0 = cJSON_GetObjectItem(cJSON_GetArrayItem(points, 0), "edge")->valuedouble;
    // Scaling multiplies profit and turnover alike, so their ratio stays the same. The tolerance
    // covers the rounding of the division.
    for (int i = 1; i < 5; ++i)
        EXPECT_NEAR(cJSON_GetObjectItem(cJSON_GetArrayItem(points, i), "edge")->valuedouble, edge0,
                    1e-12);
    const cJSON* v = cJSON_GetObjectItem(root.get(), "validation");
    ASSERT_NE(v, nullptr) << r.out;
    const double in = cJSON_GetObjectItem(v, "in_sample")->valuedouble;
    const double out = cJSON_GetObjectItem(v, "out_of_sample")->valuedouble;
    // Exact equality of doubles read from JSON, which needs them printed with enough digits to
    // read back unchanged.
    EXPECT_EQ(cJSON_GetObjectItem(v, "difference")->valuedouble, in - out);
    EXPECT_GT(cJSON_GetObjectItem(v, "stderr")->valuedouble, 0);
    const cJSON* figures = cJSON_GetObjectItem(v, "figures");
    // Three validation seeds of 300 sessions each are pooled: 900.
    EXPECT_EQ(cJSON_GetObjectItem(figures, "sessions")->valuedouble, 900);
    const double edge = cJSON_GetObjectItem(figures, "edge")->valuedouble;
    const double perSession = cJSON_GetObjectItem(figures, "turnover")->valuedouble / 900;
    // The standard error of the profit is in money per session; dividing by the turnover per
    // session puts it on the scale of the edge. An error of 5 at a turnover of 500 would be 0.01.
    // The edge may then lie up to three of these from the known value.
    const double stderrOfEdge =
        cJSON_GetObjectItem(cJSON_GetObjectItem(figures, "profit"), "stderr")->valuedouble /
        perSession;
    // A player bet: -1.24 % of turnover.
    EXPECT_LT(std::abs(edge - -0.0124), 3 * stderrOfEdge) << edge << " ± " << stderrOfEdge;

    const CliResult text = Run("sweep", {"--strategy", "flat", "--sessions", "50", "--vary",
                                         "stake.scale=1,2", "--validate", "2"});
    ASSERT_EQ(text.code, 0) << text.err;
    // The text form gives the number of validation seeds as well.
    EXPECT_NE(text.out.find("validation on 2 fresh seed(s)"), std::string::npos) << text.out;
}

// One varied setting is drawn as a curve and two as a heatmap. The test checks that either kind
// runs and yields a picture file, not what it shows.
TEST_F(Sweep, PictureIsACurveOrAHeatmap) {
    for (const auto& [vary, second] :
         std::vector<std::pair<std::string, std::string>>{{"stop-win=30:90:30", ""},
                                                          {"stop-win=30:90:30", "bankroll=50,100"}}) {
        SCOPED_TRACE(second);
        std::vector<std::string> args = {"--strategy", "S",      "--sessions", "40", "--vary",
                                         vary,         "--png",  dir.file("s.png"),
                                         "--size",     "800x500"};
        // An empty second axis adds nothing, since an empty --vary would be a usage error.
        if (!second.empty()) args.insert(args.end(), {"--vary", second});
        const CliResult r = Run("sweep", args);
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_NE(r.out.find("Picture written to"), std::string::npos);
        // A PNG file starts with one non-ASCII byte followed by the letters PNG, so the three
        // bytes from index 1 identify the format.
        EXPECT_EQ(ReadFile(dir.file("s.png")).substr(1, 3), "PNG");
    }
}

#ifdef VARDANE_MPIEXEC
using vardane::test::RunMpi;

// Six points in two groups, of one and of two shoes per session, are spread over the ranks
// together with the validation on two further seeds. The joined result must be that of one
// process.
TEST_F(Sweep, MpiRanksShareTheGridAndRankZeroPrintsTheWholeSweep) {
    const std::vector<std::string> args = {
        "sweep",    "--config", dir.path(), "--strategy", "S",      "--seed",
        "5",        "--sessions", "9",      "--vary",     "stop-win=40,80,120",
        "--vary",   "shoes-per-session=1,2", "--validate", "2"};
    auto with = [](std::vector<std::string> v, std::vector<std::string> more) {
        v.insert(v.end(), more.begin(), more.end());
        return v;
    };
    const CliResult one = RunCli(with(args, {"--json"}));
    ASSERT_EQ(one.code, 0) << one.err;
    const CliResult mpi = RunMpi(with(args, {"--json", "--mpi"}));
    ASSERT_EQ(mpi.code, 0) << mpi.out;
    EXPECT_EQ(WithoutTiming(mpi.out), WithoutTiming(one.out));
    // The table, its timing line (which starts with the seconds) aside.
    auto table = [](const std::string& text) {
        // Cuts at the line break before the last " s, ", so the table and the validation text stay
        // and the line with the varying seconds goes.
        return text.substr(0, text.rfind('\n', text.rfind(" s, ")));
    };
    const CliResult human = RunMpi(with(args, {"--mpi"}));
    ASSERT_EQ(human.code, 0) << human.out;
    // The plain text must agree too, down to the spacing, which also shows that no other rank
    // printed anything of its own.
    EXPECT_EQ(table(human.out), table(RunCli(args).out));
}
#endif

}  // namespace
