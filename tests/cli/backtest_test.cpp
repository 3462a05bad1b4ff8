// vardane-cli backtest, run in-process.

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include "clirun.h"
#include "engine/replaysummary.h"
#include "testutil.h"
#include "util/jsonutil.h"

using vardane::CJsonPtr;
using vardane::ParseJson;
using vardane::test::CliResult;
using vardane::test::ReadFile;
using vardane::test::RunCli;
using vardane::test::TempDir;
using vardane::test::WriteFile;

namespace {

// The worked example of the settlement rules: 庄庄=闲闲, stakes 10/20.
struct Backtest : ::testing::Test {
    // Google Test builds a new fixture for each test, so a test may overwrite these files without
    // disturbing the others.
    TempDir dir;
    void SetUp() override {
        WriteFile(dir.file("rules.json"), R"([{"Name":"r","Notes":"","BackUp":0,"IgnoreHe":0,
            "Directorys":[{"eKeys":[1,1,0,0,0,0,0,0,0,0],"eBuys":[2,2,0,0,0,0,0,0,0,0]}]}])");
        WriteFile(dir.file("monerys.json"), R"([{"Name":"m","Notes":"","Layer":0,"Directorys":[
            {"Idx":1,"Monery":10,"SuccessJump":1,"FaildJump":2,"SuccessNum":0,"FaildNum":0},
            {"Idx":2,"Monery":20,"SuccessJump":1,"FaildJump":1,"SuccessNum":0,"FaildNum":0}]}])");
        WriteFile(dir.file("strategys.json"), R"([{"Name":"S","Directorys":[{"Idx":1,"Rule":"r",
            "Monery":"m","Win":100,"WinJumpIdx":1,"Faild":100,"FaildJumpIdx":1}]}])");
    }
    CliResult Run(std::vector<std::string> extra) {
        std::vector<std::string> argv = {"backtest", "--config", dir.path(), "--strategy", "S"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        return RunCli(argv);
    }
};

// EXPECT and not ASSERT, because ASSERT macros cannot be used in a function that returns a value.
// A missing member is reported by name and null is still returned.
const cJSON* Member(const cJSON* o, const char* name) {
    const cJSON* m = cJSON_GetObjectItemCaseSensitive(o, name);
    EXPECT_NE(m, nullptr) << name;
    return m;
}

// The first 庄庄 buys 闲 twice: 10 wins (total 10), then 10 loses (0) and the stake moves to 20. The
// 庄 before the line break and the one after it form the next 庄庄, so a break does not interrupt a
// pattern: 20 loses (-20), then 10 wins (-10). The turnover is 10 + 10 + 20 + 10 = 50.
TEST_F(Backtest, JsonHasTheSessionAndTheChart) {
    // Banker win with commission on the second line: 9.5 is exact, 0.95 * 10 checks rounding.
    auto r = Run({"--road", "庄庄闲庄\n庄庄闲", "--json"});
    ASSERT_EQ(r.code, 0) << r.err;
    CJsonPtr root = ParseJson(r.out);
    ASSERT_TRUE(root) << r.out;
    const cJSON* o = root.get();
    EXPECT_STREQ(Member(o, "strategy")->valuestring, "S");
    EXPECT_EQ(Member(o, "settled")->valueint, 4);
    EXPECT_EQ(Member(o, "wins")->valueint, 2);
    EXPECT_EQ(Member(o, "losses")->valueint, 2);
    EXPECT_EQ(Member(o, "anti_kicks")->valueint, 0);
    EXPECT_EQ(Member(o, "turnover")->valueint, 50);
    EXPECT_EQ(Member(o, "total_profit")->valuedouble, -10);
    std::vector<double> history;
    for (const cJSON* e = Member(o, "profit_history")->child; e; e = e->next)
        history.push_back(e->valuedouble);
    EXPECT_EQ(history, (std::vector<double>{10, 0, -20, -10}));
    // The curve: 0, then every settled bet, ending at the final profit.
    const cJSON* chart = Member(o, "chart");
    EXPECT_EQ(Member(chart, "count")->valueint, 5);
    std::vector<double> curve;
    for (const cJSON* e = Member(chart, "profit")->child; e; e = e->next)
        curve.push_back(e->valuedouble);
    EXPECT_EQ(curve, (std::vector<double>{0, 10, 0, -20, -10}));
    EXPECT_EQ(curve.back(), history.back());
    // The range is the largest distance from zero, here |-20|, and not the span of 30 between the
    // highest and lowest points.
    EXPECT_EQ(Member(chart, "range")->valuedouble, 20);
    EXPECT_EQ(cJSON_GetObjectItemCaseSensitive(o, "log"), nullptr);
}

// Each 闲 buys one 庄 and each 庄 comes, so the road gives three wins of 7 less commission.
TEST_F(Backtest, FloatsReadBackExactly) {
    WriteFile(dir.file("rules.json"), R"([{"Name":"r","Notes":"","BackUp":0,"IgnoreHe":0,
        "Directorys":[{"eKeys":[2,0,0,0,0,0,0,0,0,0],"eBuys":[1,0,0,0,0,0,0,0,0,0]}]}])");
    WriteFile(dir.file("monerys.json"), R"([{"Name":"m","Notes":"","Layer":0,"Directorys":[
        {"Idx":1,"Monery":7,"SuccessJump":1,"FaildJump":1,"SuccessNum":0,"FaildNum":0}]}])");
    auto r = Run({"--road", "闲庄闲庄闲庄", "--json"});
    ASSERT_EQ(r.code, 0) << r.err;
    // 7 * 0.95 = 6.65 in double, stored as a float three times over.
    float expected = 0;
    // Rounds to float after each addition, as the running total does; one multiplication by three
    // could differ in the last bits.
    for (int i = 0; i < 3; ++i) expected = float(double(expected) + 7 * 0.95);
    CJsonPtr root = ParseJson(r.out);
    ASSERT_TRUE(root);
    // 15 is the length of "total_profit": with its quotes and colon; strtof skips the white space
    // after it. The number is read once as text to float and once through cJSON's double, and both
    // must give the same float.
    const char* text = r.out.c_str() + r.out.find("\"total_profit\":") + 15;
    EXPECT_EQ(std::strtof(text, nullptr), expected);
    EXPECT_EQ(float(Member(root.get(), "total_profit")->valuedouble), expected);
}

TEST_F(Backtest, HumanSummaryCsvAndLog) {
    const std::string csv = dir.file("history.csv");
    WriteFile(dir.file("road.txt"), "庄庄闲庄\r\n庄庄闲\r\n");
    auto r = Run({"--road-file", dir.file("road.txt"), "--csv", csv, "--log"});
    ASSERT_EQ(r.code, 0) << r.err;
    // The same hands as in the JSON test, here with \r\n line ends. The drawdown of 30 runs from
    // the peak of 10 down to -20, and the losing run of 2 is bets two and three.
    for (const char* line :
         {"Settled bets:       4", "Wins:               2", "Losses:             2",
          "Pushes:             0", "Win rate:           50.0%", "Turnover:           50",
          "Final profit:       -10", "Largest drawdown:   30", "Longest losing run: 2",
          "Anti-kick bets:     0", "[0] 选择策略:S", "[1] 本轮买:闲, 金额10 中奖"})
        EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
    // One row for each settled bet, numbered from 1; the chart's starting 0 is not among them.
    EXPECT_EQ(ReadFile(csv), "bet,total_profit\n1,10\n2,0\n3,-20\n4,-10\n");
    // The summary alone (no history kept) reads the same.
    const auto plain = Run({"--road-file", dir.file("road.txt")});
    const auto withCsv = Run({"--road-file", dir.file("road.txt"), "--csv", csv});
    EXPECT_EQ(plain.out + "Profit history written to " + csv + "\n", withCsv.out);

    auto j = Run({"--road", "庄庄闲", "--json", "--log"});
    CJsonPtr root = ParseJson(j.out);
    ASSERT_TRUE(root);
    const cJSON* first = Member(root.get(), "log")->child;
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(cJSON_GetArrayItem(first, 0)->valueint, 0);
    EXPECT_STREQ(cJSON_GetArrayItem(first, 1)->valuestring, "选择策略:S");
}

// The road has no 庄, so the rule finds no match and each of the 300 hands is an idle round. The
// turnover of 3000 is 10 a round, twice the stake of 5. The second run leaves the other settings
// at their defaults and counts 240.
TEST_F(Backtest, SettingsReachTheEngine) {
    // Anti-kick every idle round with stake 5, no commission, whole road.
    std::string road;
    for (int i = 0; i < 300; ++i) road += "闲";
    auto r = Run({"--road", road, "--json", "--window-len", "0", "--anti-kick-rounds", "0",
                  "--anti-kick-stake", "5", "--commission", "0", "--shoe-mode", "2"});
    ASSERT_EQ(r.code, 0) << r.err;
    CJsonPtr root = ParseJson(r.out);
    EXPECT_EQ(Member(root.get(), "anti_kicks")->valueint, 300);
    EXPECT_EQ(Member(root.get(), "turnover")->valueint, 3000);
    auto windowed = Run({"--road", road, "--json", "--anti-kick-rounds", "0"});
    root = ParseJson(windowed.out);
    EXPECT_EQ(Member(root.get(), "anti_kicks")->valueint, 240);
}

TEST_F(Backtest, LatinLettersAndUnknownCharacters) {
    const auto chinese = Run({"--road", "庄庄闲庄庄庄闲"});
    const auto latin = Run({"--road", "BBPBBBP"});
    ASSERT_EQ(latin.code, 0) << latin.err;
    EXPECT_EQ(latin.out, chinese.out);
    EXPECT_EQ(chinese.out.find("Unknown characters"), std::string::npos);
    // A road typed with separators settles nothing, and says why.
    const auto spaced = Run({"--road", "B B P B B B P"});
    // The six blanks between the seven letters each start a new shoe, so no two 庄 stand together
    // and the rule has nothing to match.
    EXPECT_NE(spaced.out.find("Settled bets:       0\n"), std::string::npos) << spaced.out;
    EXPECT_NE(spaced.out.find("Unknown characters: 6 "), std::string::npos) << spaced.out;
    auto j = Run({"--road", "B,B", "--json"});
    CJsonPtr root = ParseJson(j.out);
    ASSERT_TRUE(root) << j.out;
    EXPECT_EQ(Member(root.get(), "unknown_characters")->valueint, 1);
}

TEST(ProfitText, FloatTextBelowTwoToTheTwentyThirdCentsAbove) {
    struct Case {
        double value;
        const char* text;
    };
    // 2^23 is 8388608. Below it a float still holds halves, so 8388607.5 prints as a float; from
    // there on floats are whole numbers apart, and the double is printed with two decimals. The
    // sign does not matter, as -12618481.35 shows.
    const Case cases[] = {
        {0, "0"},
        {-10, "-10"},
        {19.95, "19.9500008"},  // as the float the engine holds prints
        {8388607.5, "8388607.5"},
        {-12618481.35, "-12618481.35"},
        {4749995250.0, "4749995250.00"},
    };
    for (const Case& c : cases) EXPECT_EQ(vardane::ProfitText(c.value), c.text) << c.text;
}

TEST_F(Backtest, RefusalsAndUsage) {
    auto refused = Run({"--road", "庄", "--strategy", "x"});
    // --strategy given twice: the first one (S) is taken, the second is an unknown leftover.
    EXPECT_EQ(refused.code, 2);

    // Calls RunCli directly because Run() already passes --strategy S. With --json the error text
    // appears both on standard error and as JSON on standard output.
    auto missing = RunCli(
        {"backtest", "--config", dir.path(), "--strategy", "nope", "--road", "庄", "--json"});
    EXPECT_EQ(missing.code, 2);
    EXPECT_NE(missing.err.find("策略(nope)配置出错"), std::string::npos) << missing.err;
    CJsonPtr root = ParseJson(missing.out);
    ASSERT_TRUE(root) << missing.out;
    EXPECT_STREQ(Member(root.get(), "error")->valuestring, "策略(nope)配置出错");

    // In turn: two sources for the road, no road, a negative window, a commission out of range and
    // a stake that is not a number.
    const std::vector<std::vector<std::string>> usage = {
        {"--road", "庄", "--road-file", "f"},       {},
        {"--road", "庄", "--window-len", "-1"},     {"--road", "庄", "--commission", "2"},
        {"--road", "庄", "--anti-kick-stake", "x"},
    };
    for (const auto& u : usage) EXPECT_EQ(Run(u).code, 2);
    EXPECT_EQ(RunCli({"backtest", "--road", "庄"}).code, 2);  // no strategy
    EXPECT_EQ(Run({"--road-file", dir.file("absent.txt")}).code, 1);
    // Kept last because it breaks the folder for later runs. Files that cannot be read give code
    // 1, wrong arguments 2.
    WriteFile(dir.file("rules.json"), "{broken");
    EXPECT_EQ(Run({"--road", "庄"}).code, 1);
}

}  // namespace
