#include "roads/scoreboard.h"

#include <algorithm>

namespace vardane {

int ScoreGrid::Columns() const {
    int width = 0;
    for (const ScoreCell& c : cells) width = std::max(width, c.col + 1);
    return width;
}

void CRoadLayout::Clear() {
    *this = CRoadLayout();
}

bool CRoadLayout::Used(int col, int row) const {
    return size_t(col) < m_used.size() && (m_used[size_t(col)] >> row & 1) != 0;
}

void CRoadLayout::Use(int col, int row) {
    if (size_t(col) >= m_used.size()) m_used.resize(size_t(col) + 1);
    m_used[size_t(col)] |= uint8_t(1u << row);
}

const ScoreCell& CRoadLayout::Add(Mark mark) {
    ScoreCell cell;
    cell.mark = mark;
    if (m_grid.cells.empty() || m_grid.cells.back().mark != mark) {
        // A new run starts at the top of the column after the previous run's
        // first column; a tail along the top row pushes it further right.
        int col = m_nRunStart + 1;
        while (Used(col, 0)) ++col;
        m_nRunStart = col;
        m_bTurned = false;
        cell.col = col;
        cell.logicalCol = int(m_runs.size());
        m_runs.push_back(1);
    } else {
        const ScoreCell& last = m_grid.cells.back();
        cell.col = last.col;
        cell.row = last.row;
        if (!m_bTurned && last.row + 1 < kScoreRows && !Used(last.col, last.row + 1)) {
            ++cell.row;
        } else {
            // The dragon tail: once turned, the run keeps going right along
            // the row it reached.
            m_bTurned = true;
            do ++cell.col;
            while (Used(cell.col, cell.row));
        }
        cell.logicalCol = last.logicalCol;
        cell.logicalRow = last.logicalRow + 1;
        ++m_runs.back();
    }
    Use(cell.col, cell.row);
    m_grid.cells.push_back(cell);
    return m_grid.cells.back();
}

std::optional<Mark> DerivedMark(const std::vector<int>& runs, int col, int row, DerivedRoad road) {
    const int back = int(road) + 1;
    if (row == 0) {
        // A new run: were the two runs before it as long as each other?
        if (col < back + 1 || size_t(col - 1) >= runs.size()) return std::nullopt;
        return runs[size_t(col - 1)] == runs[size_t(col - 1 - back)] ? Mark::Red : Mark::Blue;
    }
    // Down a run: blue only where the run `back` columns earlier has just
    // ended (it has a cell in the row above but none in this row).
    if (col < back || size_t(col - back) >= runs.size()) return std::nullopt;
    return runs[size_t(col - back)] == row ? Mark::Blue : Mark::Red;
}

void CScoreboard::Clear() {
    *this = CScoreboard();
}

void CScoreboard::Add(int32_t code) {
    if (code < 1 || code > 3) {
        Clear();
        return;
    }
    const Mark mark = code == 1 ? Mark::Banker : code == 2 ? Mark::Player : Mark::Tie;
    const int n = int(m_bead.cells.size());
    m_bead.cells.push_back(
        {n / kScoreRows, n % kScoreRows, mark, 0, n / kScoreRows, n % kScoreRows});

    if (mark == Mark::Tie) {
        // A tie is counted on the cell it follows, wherever that cell is drawn.
        if (ScoreCell* last = m_big.Last())
            ++last->ties;
        else
            ++m_nLeadingTies;
        return;
    }
    const ScoreCell& cell = m_big.Add(mark);
    const int col = cell.logicalCol, row = cell.logicalRow;
    if (m_nLeadingTies > 0) {  // ties before the first result go on the first cell
        m_big.Last()->ties += m_nLeadingTies;
        m_nLeadingTies = 0;
    }
    for (DerivedRoad road : {kBigEye, kSmallRoad, kCockroach})
        if (auto derived = DerivedMark(m_big.Runs(), col, row, road)) m_derived[road].Add(*derived);
}

AskMarks CScoreboard::Ask(Mark next) const {
    AskMarks marks;
    const ScoreGrid& big = m_big.Grid();
    if ((next != Mark::Banker && next != Mark::Player) || big.cells.empty()) return marks;
    const ScoreCell& last = big.cells.back();
    const bool same = last.mark == next;
    const int col = same ? last.logicalCol : last.logicalCol + 1;
    const int row = same ? last.logicalRow + 1 : 0;
    for (DerivedRoad road : {kBigEye, kSmallRoad, kCockroach})
        marks[road] = DerivedMark(m_big.Runs(), col, row, road);
    return marks;
}

ScoreGrid NewestColumns(const ScoreGrid& grid, int width) {
    ScoreGrid out;
    if (width <= 0) return out;
    const int first = std::max(0, grid.Columns() - width);
    for (ScoreCell c : grid.cells) {
        if (c.col < first) continue;
        c.col -= first;
        out.cells.push_back(c);
    }
    return out;
}

}  // namespace vardane
