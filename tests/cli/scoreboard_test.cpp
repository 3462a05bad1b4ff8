// vardane-cli scoreboard: the roads of a road text as JSON and as text.

#include <gtest/gtest.h>

#include <QImage>

#include "clirun.h"
#include "imagecount.h"
#include "scoreboardpainter.h"
#include "testutil.h"
#include "util/jsonutil.h"

using vardane::CJsonPtr;
using vardane::Mark;
using vardane::ParseJson;
using vardane::ScoreColor;
using vardane::test::CountColor;
using vardane::test::RunCli;
using vardane::test::TempDir;
using vardane::test::WriteFile;

namespace {

// The first tie has no result to sit on, so it counts on the banker that follows. The big road's
// columns then hold 2, 1, 1 and 1 results. Big eye compares neighbouring columns: 1 against 2
// gives B, 1 against 1 gives R. Small skips one column and compares 1 with 2, giving B. Cockroach
// would need a fifth column, so it is empty.
TEST(ScoreboardCli, JsonHasTheWholeGridsAndTheAskRoad) {
    const auto r = RunCli({"scoreboard", "--road", "和庄庄闲和庄闲", "--json"});
    ASSERT_EQ(r.code, 0) << r.err;
    const CJsonPtr got = ParseJson(r.out);
    ASSERT_TRUE(got) << r.out;
    // For the ask road, a banker would open a fifth column. The fourth, with 1 result, is then
    // compared with the third (1, R), the second (1, R) and the first (2, B). A player would
    // instead go to the second row of the fourth column: the third and second columns end just
    // above that row (B, B), while the first reaches it (R).
    const CJsonPtr want = ParseJson(R"({
        "bead": [{"col": 0, "row": 0, "result": "T"}, {"col": 0, "row": 1, "result": "B"},
                 {"col": 0, "row": 2, "result": "B"}, {"col": 0, "row": 3, "result": "P"},
                 {"col": 0, "row": 4, "result": "T"}, {"col": 0, "row": 5, "result": "B"},
                 {"col": 1, "row": 0, "result": "P"}],
        "big_road": [{"col": 0, "row": 0, "result": "B", "ties": 1},
                     {"col": 0, "row": 1, "result": "B", "ties": 0},
                     {"col": 1, "row": 0, "result": "P", "ties": 1},
                     {"col": 2, "row": 0, "result": "B", "ties": 0},
                     {"col": 3, "row": 0, "result": "P", "ties": 0}],
        "big_eye": [{"col": 0, "row": 0, "color": "B"}, {"col": 1, "row": 0, "color": "R"}],
        "small": [{"col": 0, "row": 0, "color": "B"}],
        "cockroach": [],
        "ask": {"B": {"big_eye": "R", "small": "R", "cockroach": "B"},
                "P": {"big_eye": "B", "small": "B", "cockroach": "R"}}})");
    ASSERT_TRUE(want);
    // The order of members in an object does not matter, but the order of array entries does, and
    // a missing or extra member fails the comparison. The last argument makes names
    // case-sensitive.
    EXPECT_TRUE(cJSON_Compare(got.get(), want.get(), true)) << r.out;
}

TEST(ScoreboardCli, RoadFileAndNotStartedAskRoads) {
    TempDir dir;
    // Line breaks are not results; the "x" ends the first shoe.
    WriteFile(dir.file("road.txt"), "庄庄闲闲\r\n庄x庄\n庄闲\n");
    const auto r = RunCli({"scoreboard", "--road-file", dir.file("road.txt"), "--json"});
    ASSERT_EQ(r.code, 0) << r.err;
    const CJsonPtr got = ParseJson(r.out);
    ASSERT_TRUE(got);
    // Only the shoe after the "x" is on the board: 庄, then 庄闲 from the next line, which makes
    // columns of 2 and 1.
    const CJsonPtr big = ParseJson(R"([{"col": 0, "row": 0, "result": "B", "ties": 0},
                                       {"col": 0, "row": 1, "result": "B", "ties": 0},
                                       {"col": 1, "row": 0, "result": "P", "ties": 0}])");
    EXPECT_TRUE(cJSON_Compare(cJSON_GetObjectItem(got.get(), "big_road"), big.get(), true));
    // With two columns only big eye can answer. A banker would open a third column and compare 1
    // with 2, giving B; a player would reach the second row, which the first column also fills,
    // giving R. The other two roads have not started and are null, not left out.
    const CJsonPtr ask = ParseJson(R"({"B": {"big_eye": "B", "small": null, "cockroach": null},
                                       "P": {"big_eye": "R", "small": null, "cockroach": null}})");
    EXPECT_TRUE(cJSON_Compare(cJSON_GetObjectItem(got.get(), "ask"), ask.get(), true)) << r.out;
}

TEST(ScoreboardCli, LatinLettersReadAsTheirResults) {
    // Both alphabets, in text and JSON, give the same board; 停 and "|" end a shoe.
    const std::pair<const char*, const char*> roads[] = {
        {"BBPTPB", "庄庄闲和闲庄"},
        {"BPPB|TBB\nP", "庄闲闲庄停和庄庄\r\n闲"},
    };
    // The second pair also differs in its line break, \n against \r\n, which must not change the
    // output.
    for (const auto& [latin, chinese] : roads) {
        for (bool json : {false, true}) {
            std::vector<std::string> a = {"scoreboard", "--road", latin};
            std::vector<std::string> b = {"scoreboard", "--road", chinese};
            if (json) a.push_back("--json"), b.push_back("--json");
            const auto ra = RunCli(a), rb = RunCli(b);
            ASSERT_EQ(ra.code, 0) << ra.err;
            ASSERT_EQ(rb.code, 0) << rb.err;
            EXPECT_EQ(ra.out, rb.out) << latin;
            // Equal outputs could both be empty boards, so one known piece is looked for as well.
            // It fits either road because both big roads start with a banker column and then a
            // player column. The tab after the colon is cJSON's formatted output.
            EXPECT_NE(ra.out.find(json ? "\"result\":\t\"P\"" : "Big road:\n  BP"),
                      std::string::npos)
                << ra.out;
        }
    }
}

TEST(ScoreboardCli, TextGrids) {
    const auto r = RunCli({"scoreboard", "--road", "庄庄庄庄庄庄庄闲和"});
    ASSERT_EQ(r.code, 0) << r.err;
    // The seventh banker runs along the bottom row; the player starts column 1.
    EXPECT_NE(r.out.find("Big road:\n  BP\n  B.\n  B.\n  B.\n  B.\n  BB\n"), std::string::npos)
        << r.out;
    // A new banker column would compare 1 with 7, hence B. The dash stands for a road that has not
    // started, which the JSON gives as null.
    EXPECT_NE(r.out.find("If the next result is banker: big_eye B small - cockroach -"),
              std::string::npos)
        << r.out;
}

TEST(ScoreboardCli, Refusals) {
    TempDir dir;
    struct Case {
        std::vector<std::string> argv;
        int code;
        const char* err;
    };
    // Code 2 is for a wrong command line, 1 for a file that cannot be read or written. 10x10 has
    // the form the message asks for, so it is the size itself that is refused. The last path lies
    // in a folder that does not exist.
    const Case cases[] = {
        {{"scoreboard"}, 2, "give one of --road and --road-file"},
        {{"scoreboard", "--road", "庄", "--road-file", "f"}, 2, "give one of"},
        {{"scoreboard", "--road", "庄", "--bogus"}, 2, "not expected: --bogus"},
        {{"scoreboard", "--road-file", dir.file("missing.txt")}, 1, "cannot read"},
        {{"scoreboard", "--road", "庄", "--size", "400x300"}, 2, "--size goes with --png"},
        {{"scoreboard", "--road", "庄", "--png", dir.file("a.png"), "--size", "10x10"},
         2,
         "--size takes WxH"},
        {{"scoreboard", "--road", "庄", "--png", dir.file("no/such/a.png")},
         1,
         "cannot write the scoreboard"},
    };
    for (const Case& c : cases) {
        const auto r = RunCli(c.argv);
        EXPECT_EQ(r.code, c.code) << c.argv.back();
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        // A refused run prints nothing on stdout, even when it got as far as writing the picture.
        EXPECT_TRUE(r.out.empty());
    }
}

TEST(ScoreboardCli, PngDrawsEachResultInItsColourOnItsCell) {
    TempDir dir;
    const std::string file = dir.file("board.png");
    const auto r = RunCli({"scoreboard", "--road", "庄闲和", "--png", file, "--size", "700x240"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("Scoreboard written to"), std::string::npos);
    const QImage image(QString::fromStdString(file));
    // An image that failed to load has size 0x0, so this also proves that the file could be read
    // as a picture.
    ASSERT_EQ(image.size(), QSize(700, 240));
    const QColor red = ScoreColor(Mark::Banker), blue = ScoreColor(Mark::Player),
                 green = ScoreColor(Mark::Tie);
    // 240 / 12 = 20-pixel cells; the bead plate is the first 6 columns.
    const QRect bead0(0, 0, 20, 20), bead1(0, 20, 20, 20), bead2(0, 40, 20, 20);
    // A cell has 400 pixels. The limits are low bounds, not exact counts, and are lower for the
    // rings of the big road than for the beads.
    EXPECT_GT(CountColor(image, bead0, red), 60);
    EXPECT_EQ(CountColor(image, bead0, blue), 0);
    EXPECT_GT(CountColor(image, bead1, blue), 60);
    EXPECT_GT(CountColor(image, bead2, green), 60);
    // The road has three results, so the fourth bead cell must stay empty.
    EXPECT_EQ(CountColor(image, QRect(0, 60, 20, 20), red) +
                  CountColor(image, QRect(0, 60, 20, 20), blue),
              0);
    // The big road from x = 120: a banker ring, then a player ring with the tie's stroke.
    const QRect big0(120, 0, 20, 20), big1(140, 0, 20, 20);
    EXPECT_GT(CountColor(image, big0, red), 20);
    EXPECT_EQ(CountColor(image, big0, green), 0);
    EXPECT_GT(CountColor(image, big1, blue), 20);
    EXPECT_GT(CountColor(image, big1, green), 5);
    // This is the full height of the big road's third column, six cells of 20 pixels. The tie is
    // drawn on the player's cell and must not open a column of its own.
    EXPECT_EQ(CountColor(image, QRect(160, 0, 20, 120), red) +
                  CountColor(image, QRect(160, 0, 20, 120), blue),
              0);
}

}  // namespace
