// Scoreboard roads against grids worked out by hand.

#include "roads/scoreboard.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using namespace vardane;

namespace {

// Draws baccarat results as a bead road, a big road and three derived roads, and compares each
// with a grid written out by hand. Letter, Text and AskText turn marks, grids and next-result
// answers into short strings, so an expected grid can be read in the table and a mismatch shows
// which cell moved. The later tests look at what those strings leave out or do not reach: the
// logical place of a tail cell, building a board in steps, and cutting a grid to its newest
// columns.
char Letter(Mark m) {
    switch (m) {
        case Mark::Banker:
            return 'B';
        case Mark::Player:
            return 'P';
        case Mark::Tie:
            return 'T';
        case Mark::Red:
            return 'r';
        case Mark::Blue:
            return 'b';
    }
    return '?';
}

// "B0,0 P1,0+2": mark, drawn column, drawn row, "+ties"; in drawing order.
std::string Text(const ScoreGrid& grid) {
    std::string out;
    for (const ScoreCell& c : grid.cells) {
        if (!out.empty()) out += ' ';
        // The character is joined to a std::string first, which makes the whole expression text;
        // added straight to the number it would be arithmetic.
        out += Letter(c.mark) + std::to_string(c.col) + ',' + std::to_string(c.row);
        if (c.ties > 0) out += '+' + std::to_string(c.ties);
    }
    return out;
}

// "B:rb- P:br-": big eye, small road, cockroach; '-' for no mark.
std::string AskText(const CScoreboard& board) {
    std::string out;
    // Both questions go to the same const board, so the answer for Banker is not yet on the road
    // when Player is asked.
    for (Mark next : {Mark::Banker, Mark::Player}) {
        out += out.empty() ? "" : " ";
        // The letter and the colon are appended separately because adding two chars gives an
        // integer sum, not a two-character string.
        out += Letter(next);
        out += ':';
        for (const auto& m : board.Ask(next)) out += m ? Letter(*m) : '-';
    }
    return out;
}

// Takes a string rather than a char because a Chinese character is several bytes in UTF-8. A count
// of zero or less gives an empty string.
std::string Repeat(const char* s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// An unset optional means the grid is not checked in that case, while an empty string is a real
// expectation that the grid has no cells.
struct RoadCase {
    const char* name;
    std::string road;
    std::optional<std::string> bead, big, bigEye, small, cockroach, ask;
};

TEST(Scoreboard, RoadsAgainstHandWorkedGrids) {
    // The bead road fills six rows downward, so the seventh result opens column 1. The big road
    // opens a column for each change of side and turns right when the cell below is taken or the
    // grid ends. In the dragon case eight bankers fill rows 0 to 5 and run on to B1,5 and B2,5;
    // the players in column 1 then stop at row 4 and continue at P2,4. Ask can answer while the
    // derived grids are still empty: after 庄庄庄闲 another player would give the big eye its first
    // mark, red.
    const RoadCase cases[] = {
        {"empty road", "", "", "", "", "", "", "B:--- P:---"},
        {"only ties: nothing on the big road yet", "和和", "T0,0 T0,1", "", "", "", "",
         "B:--- P:---"},
        {"ties at the start go on the first cell", "和和庄和闲闲和庄",
         "T0,0 T0,1 B0,2 T0,3 P0,4 P0,5 T1,0 B1,1", "B0,0+3 P1,0 P1,1+1 B2,0", "b0,0 b0,1", "", "",
         "B:rb- P:br-"},
        {"before any derived road starts", "庄庄庄闲", std::nullopt, "B0,0 B0,1 B0,2 P1,0", "", "",
         "", "B:b-- P:r--"},
        {"big eye starts on the third column when the second has one cell", "庄和庄庄闲和庄",
         "B0,0 T0,1 B0,2 B0,3 P0,4 T0,5 B1,0", "B0,0+1 B0,1 B0,2 P1,0+1 B2,0", "b0,0", "", "",
         "B:br- P:rb-"},
        {"strict alternation: derived roads all red, with their own tails", "庄闲庄闲庄闲庄闲庄闲",
         "B0,0 P0,1 B0,2 P0,3 B0,4 P0,5 B1,0 P1,1 B1,2 P1,3",
         "B0,0 P1,0 B2,0 P3,0 B4,0 P5,0 B6,0 P7,0 B8,0 P9,0",
         "r0,0 r0,1 r0,2 r0,3 r0,4 r0,5 r1,5 r2,5", "r0,0 r0,1 r0,2 r0,3 r0,4 r0,5 r1,5",
         "r0,0 r0,1 r0,2 r0,3 r0,4 r0,5", "B:rrr P:bbb"},
        // A tail meets the tail below it, and each tie lands on the tail cell
        // it follows (not on the logical column's bottom cell).
        {"dragon tails meeting, ties after the tails",
         Repeat("庄", 8) + Repeat("闲", 7) + "和" + Repeat("庄", 5) + "和" + Repeat("闲", 4),
         "B0,0 B0,1 B0,2 B0,3 B0,4 B0,5 B1,0 B1,1 P1,2 P1,3 P1,4 P1,5 P2,0 P2,1 P2,2 T2,3 B2,4 "
         "B2,5 B3,0 B3,1 B3,2 T3,3 P3,4 P3,5 P4,0 P4,1",
         "B0,0 B0,1 B0,2 B0,3 B0,4 B0,5 B1,5 B2,5 P1,0 P1,1 P1,2 P1,3 P1,4 P2,4 P3,4+1 B2,0 B2,1 "
         "B2,2 B2,3 B3,3+1 P3,0 P3,1 P3,2 P4,2",
         "r0,0 r0,1 r0,2 r0,3 r0,4 r0,5 b1,0 r2,0 r2,1 r2,2 r2,3 b3,0 r4,0 r4,1 r4,2",
         "r0,0 r0,1 r0,2 r0,3 b1,0 r2,0 r2,1 r2,2", "r0,0 r0,1 r0,2", "B:bbb P:rrr"},
        // Each run turns one row higher until one runs along the top row; the
        // next run then starts after that tail.
        {"staircase of tails up to the top row",
         Repeat("庄", 7) + Repeat("闲", 6) + Repeat("庄", 5) + Repeat("闲", 4) + Repeat("庄", 3) +
             "闲闲和庄庄",
         std::nullopt,
         "B0,0 B0,1 B0,2 B0,3 B0,4 B0,5 B1,5 P1,0 P1,1 P1,2 P1,3 P1,4 P2,4 B2,0 B2,1 B2,2 B2,3 "
         "B3,3 P3,0 P3,1 P3,2 P4,2 B4,0 B4,1 B5,1 P5,0 P6,0+1 B7,0 B7,1",
         "r0,0 r0,1 r0,2 r0,3 r0,4 b1,0 r2,0 r2,1 r2,2 r2,3 b3,0 r4,0 r4,1 r4,2 b5,0 r6,0 r6,1 "
         "b7,0 r8,0 b9,0 r10,0",
         "r0,0 r0,1 r0,2 r0,3 b1,0 r2,0 r2,1 r2,2 b3,0 r4,0 r4,1 b5,0 r6,0 b7,0 r8,0", std::nullopt,
         std::nullopt},
        {"a character that is not a result starts a new shoe", "庄庄闲闲闲|闲和庄",
         "P0,0 T0,1 B0,2", "P0,0+1 B1,0", "", "", "", "B:b-- P:r--"},
        {"pause is not a result either", "庄庄停闲", "P0,0", "P0,0", "", "", "", "B:--- P:---"},
        {"line breaks and surrounding blanks are not results", " 庄\r\n庄\n闲 ", "B0,0 B0,1 P0,2",
         "B0,0 B0,1 P1,0", "", "", "", "B:b-- P:r--"},
    };
    for (const RoadCase& c : cases) {
        SCOPED_TRACE(c.name);
        const CScoreboard board = CScoreboard::FromText(c.road);
        // Tests whether a value is present, not whether it is empty, so an expected "" is still
        // compared.
        if (c.bead) {
            EXPECT_EQ(Text(board.Bead()), *c.bead);
        }
        if (c.big) {
            EXPECT_EQ(Text(board.BigRoad()), *c.big);
        }
        if (c.bigEye) {
            EXPECT_EQ(Text(board.Derived(kBigEye)), *c.bigEye);
        }
        if (c.small) {
            EXPECT_EQ(Text(board.Derived(kSmallRoad)), *c.small);
        }
        if (c.cockroach) {
            EXPECT_EQ(Text(board.Derived(kCockroach)), *c.cockroach);
        }
        if (c.ask) {
            EXPECT_EQ(AskText(board), *c.ask);
        }
    }
}

TEST(Scoreboard, TailCellsKeepTheirLogicalPlace) {
    const CScoreboard board =
        CScoreboard::FromText(Repeat("庄", 8) + Repeat("闲", 7) + "和" + Repeat("庄", 2));
    const auto& cells = board.BigRoad().cells;
    // Eight bankers, seven players and two bankers make 17 cells; the tie adds to a cell and makes
    // none. The check stops the test before index 14 is read from a shorter list.
    ASSERT_EQ(cells.size(), 17u);
    // The seventh player: drawn at column 3 row 4, logically run 1 row 6.
    const ScoreCell& p7 = cells[14];
    EXPECT_EQ(p7.mark, Mark::Player);
    EXPECT_EQ(std::pair(p7.col, p7.row), std::pair(3, 4));
    // The logical place ignores the turn: the run is the second, index 1, and its seventh cell has
    // row 6, even though only six rows are drawn.
    EXPECT_EQ(std::pair(p7.logicalCol, p7.logicalRow), std::pair(1, 6));
    EXPECT_EQ(p7.ties, 1);
    // The width counts drawn columns. There are three runs, but the player tail reaches column 3,
    // so the answer is 4.
    EXPECT_EQ(board.BigRoad().Columns(), 4);
}

TEST(Scoreboard, AddingResultByResultMatchesTheWholeText) {
    const std::string road = "庄闲闲和庄庄庄闲和和闲庄闲闲闲闲闲闲闲庄";
    const CScoreboard whole = CScoreboard::FromText(road);
    CScoreboard board;
    // Gives the reset something to drop. If this result survived, the bead road would start with
    // an extra cell and differ from the whole text.
    board.Add(1);
    board.Add(0);  // the shoe before is dropped
    board.AddText(road);
    for (DerivedRoad r : {kBigEye, kSmallRoad, kCockroach})
        EXPECT_EQ(board.Derived(r).cells, whole.Derived(r).cells);
    EXPECT_EQ(board.BigRoad().cells, whole.BigRoad().cells);
    EXPECT_EQ(board.Bead().cells, whole.Bead().cells);
}

TEST(Scoreboard, NewestColumnsAreKept) {
    const CScoreboard board = CScoreboard::FromText(Repeat("庄", 8) + Repeat("闲", 7) + "和" +
                                                    Repeat("庄", 5) + "和" + Repeat("闲", 4));
    const ScoreGrid& big = board.BigRoad();
    // The expected strings below depend on this width: keeping two of five columns moves the kept
    // cells left by three.
    ASSERT_EQ(big.Columns(), 5);
    // The cut follows drawn columns, not runs, so the player tail cell P3,4+1 stays as P0,4+1
    // without the rest of its run. Cells keep their drawing order, rows and ties.
    EXPECT_EQ(Text(NewestColumns(big, 2)), "P0,4+1 B0,3+1 P0,0 P0,1 P0,2 P1,2");
    EXPECT_EQ(NewestColumns(big, 5).cells, big.cells);
    // Asking for more columns than exist must return the grid unmoved, not shifted right by the
    // difference.
    EXPECT_EQ(NewestColumns(big, 50).cells, big.cells);
    EXPECT_TRUE(NewestColumns(big, 0).cells.empty());
    // The road has 26 results, ties included: four full bead columns of six and two cells in the
    // fifth, which becomes column 0.
    EXPECT_EQ(Text(NewestColumns(board.Bead(), 1)), "P0,0 P0,1");
}

}  // namespace
