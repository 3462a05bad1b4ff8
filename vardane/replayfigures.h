#pragma once
// CReplayFiguresBar: the strip under the chart that says what the replay the
// chart shows came to (settled bets, win rate, final profit, largest
// drawdown, ...: the figures `vardane-cli backtest` prints, from the same
// code) and what the chart's two curves are. GUI thread only.

#include <QLabel>
#include <vector>

#include "engine/replaysummary.h"

namespace vardane {

class CReplayFiguresBar : public QLabel {
    Q_OBJECT
public:
    explicit CReplayFiguresBar(QWidget* parent = nullptr);

    // Shows the figures of `result` (a replay that selected its strategy).
    void SetResult(const ReplayResult& result);
    // Back to the legend alone (no replay shown).
    void Clear();

    // The figures shown, empty before the first replay.
    const std::vector<ReplayFigureText>& Figures() const { return m_figures; }

    // The label of `figure` as the bar shows it.
    static QString Label(ReplayFigure figure);
    // What `figure` means, for the tooltip.
    static QString Definition(ReplayFigure figure);

private:
    void Show();
    std::vector<ReplayFigureText> m_figures;
};

}  // namespace vardane
