#pragma once
// Scoreboard roads of one shoe, as a baccarat table shows them: the bead
// plate, the big road, the three derived roads (big eye boy, small road,
// cockroach pig) and the ask road, built result by result from the engine's
// result codes.
//
// Grids have 6 rows (0 at the top) and as many columns as the shoe needs
// (0 at the left). A cell's drawn position can differ from its logical place:
// a run that meets the bottom row or an occupied cell turns right and runs
// along its row (the dragon tail), while the derived roads keep reading the
// logical columns.
//
// Plain values; not thread-safe, copy freely.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace vardane {

constexpr int kScoreRows = 6;

enum class Mark : uint8_t { Banker, Player, Tie, Red, Blue };

struct ScoreCell {
    int col = 0;  // drawn column
    int row = 0;  // drawn row
    Mark mark = Mark::Banker;
    int ties = 0;        // big road: ties counted on this cell
    int logicalCol = 0;  // the run this cell belongs to
    int logicalRow = 0;  // its place in the run (may pass the bottom row)
    bool operator==(const ScoreCell&) const = default;
};

// Cells in the order they were drawn.
struct ScoreGrid {
    std::vector<ScoreCell> cells;
    // Drawn width: one past the rightmost column, 0 when empty.
    int Columns() const;
};

// Lays marks out the way a big road does: a new column when the mark
// changes, the column going down and then right along its row.
class CRoadLayout {
public:
    void Clear();
    const ScoreCell& Add(Mark mark);
    const ScoreGrid& Grid() const { return m_grid; }
    // Length of every logical column (run), oldest first.
    const std::vector<int>& Runs() const { return m_runs; }
    // The newest cell, or null when empty.
    ScoreCell* Last() { return m_grid.cells.empty() ? nullptr : &m_grid.cells.back(); }

private:
    bool Used(int col, int row) const;
    void Use(int col, int row);

    ScoreGrid m_grid;
    std::vector<int> m_runs;
    std::vector<uint8_t> m_used;  // per drawn column, one bit per row
    int m_nRunStart = -1;         // drawn column where the newest run starts
    bool m_bTurned = false;       // the newest run has turned right
};

enum DerivedRoad { kBigEye = 0, kSmallRoad = 1, kCockroach = 2 };
using AskMarks = std::array<std::optional<Mark>, 3>;  // by DerivedRoad

class CScoreboard {
public:
    void Clear();
    // One road character's code: 1 banker, 2 player, 3 tie. Any other code
    // ends the shoe: the grids start again.
    void Add(int32_t code);
    // Every character of a road text (line breaks and surrounding blanks
    // ignored, as the replay does).
    void AddText(std::string_view roadText);
    static CScoreboard FromText(std::string_view roadText);

    const ScoreGrid& Bead() const { return m_bead; }
    const ScoreGrid& BigRoad() const { return m_big.Grid(); }
    const ScoreGrid& Derived(DerivedRoad road) const { return m_derived[road].Grid(); }
    // The mark each derived road would add if the next result were `next`
    // (banker or player); empty for a road that would add none.
    AskMarks Ask(Mark next) const;

private:
    ScoreGrid m_bead;
    CRoadLayout m_big;
    std::array<CRoadLayout, 3> m_derived;
    int m_nLeadingTies = 0;  // ties before the shoe's first banker or player
};

// The derived-road mark of a big-road cell at logical column `col`, row
// `row`, given the lengths of the runs before it (`runs[col]` need not be
// set); empty when the road has not reached that cell. `road` 0, 1, 2 compares
// with the run 1, 2, 3 columns back.
std::optional<Mark> DerivedMark(const std::vector<int>& runs, int col, int row, DerivedRoad road);

// The last `width` drawn columns of `grid`, moved to start at column 0, as a
// scoreboard of that width shows them.
ScoreGrid NewestColumns(const ScoreGrid& grid, int width);

}  // namespace vardane
