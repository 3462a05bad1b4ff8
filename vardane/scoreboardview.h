#pragma once
// CScoreboardView: the scoreboard panel under the chart. It shows the
// scoreboard roads of the road the chart last drew, painted with the shared
// scoreboard painter. GUI thread only; the main frame owns it.

#include <QWidget>
#include <string>

#include "roads/scoreboard.h"

namespace vardane {

class CScoreboardView : public QWidget {
    Q_OBJECT
public:
    // Smallest cell the panel is drawn with; below it the panel hides.
    static constexpr int kMinCell = 10;
    // The cell the panel asks for when the window has room.
    static constexpr int kPreferredCell = 24;

    explicit CScoreboardView(QWidget* parent = nullptr);

    // The roads of `roadText` (its last shoe) replace the ones shown.
    void SetRoad(const std::string& roadText);
    const CScoreboard& Board() const { return m_board; }

    // Height that draws the panel with cells of `cell` pixels.
    static int HeightFor(int cell);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    CScoreboard m_board;
};

}  // namespace vardane
