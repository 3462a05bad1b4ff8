#pragma once
// CChartRow: the upper row of the main window: the chart view, the strip of
// the replay's figures under it, and the scoreboard panel under that, in a
// splitter. The strip and the scoreboard follow the chart (the figures and
// the road of the replay or live session it draws) and give way to it: on its
// own the scoreboard never takes the height the chart's painting needs, and
// hides when the row has no room for it. F8 shows or hides it; shown by F8 it
// stays at least at its smallest size, asking the window for room first and
// else taking it from the chart, whose value labels then thin out. GUI thread only.

#include <QSplitter>

namespace vardane {

class CVardaneView;
class CScoreboardView;
class CReplayFiguresBar;

class CChartRow : public QSplitter {
    Q_OBJECT
public:
    // The chart's 18 grid rows at 14 pixels (a label's height) and its frame.
    static constexpr int kChartHeightNeeded = 110 + 18 * 14;

    // Takes `chart` into the row and makes the scoreboard under it.
    CChartRow(CVardaneView* chart, QWidget* parent = nullptr);

    CScoreboardView* Scoreboard() const { return m_scoreboard; }
    CReplayFiguresBar* Figures() const { return m_figures; }
    bool ScoreboardWanted() const { return m_bWanted; }
    void SetScoreboardWanted(bool wanted);
    // F8: hides a visible scoreboard, else shows it whatever the room.
    void ToggleScoreboard();

    // The chart's needs and its strip: the row is never made lower.
    QSize minimumSizeHint() const override;

signals:
    // The row would like `pixels` more height (for the scoreboard F8 showed).
    void RoomWanted(int pixels);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // Shows the scoreboard where the row has room for it beside the chart's
    // needs, at its preferred height when it appears.
    void Fit();

    CVardaneView* m_chart;
    CReplayFiguresBar* m_figures;
    CScoreboardView* m_scoreboard;
    bool m_bWanted = true;
    bool m_bForced = false;  // shown by F8: at least at its smallest size
};

}  // namespace vardane
