/*
 * Stacks the chart pane and the scoreboard in a vertical splitter and decides when the scoreboard
 * may appear. Resizing, SetScoreboardWanted and F8 all end in Fit, which weighs the row's height
 * against the wanted and forced flags. Its contents arrive separately, through the chart's Shown
 * signal.
 */
#include "chartrow.h"

#include <QKeySequence>
#include <QShortcut>
#include <QVBoxLayout>
#include <algorithm>

#include "replayfigures.h"
#include "scoreboardview.h"
#include "vardaneview.h"

namespace vardane {

CChartRow::CChartRow(CVardaneView* chart, QWidget* parent)
    : QSplitter(Qt::Vertical, parent),
      m_chart(chart),
      m_figures(new CReplayFiguresBar(this)),
      m_scoreboard(new CScoreboardView(this)) {
    setObjectName(QStringLiteral("chartRow"));
    // The chart and its strip are one pane: the strip goes wherever the chart does.
    auto* pane = new QWidget(this);
    pane->setObjectName(QStringLiteral("chartPane"));
    auto* layout = new QVBoxLayout(pane);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_chart, 1);
    layout->addWidget(m_figures, 0);
    addWidget(pane);
    addWidget(m_scoreboard);
    // Height gained by the row goes to the chart pane; the scoreboard keeps its own.
    setStretchFactor(0, 1);
    setStretchFactor(1, 0);
    setChildrenCollapsible(false);
    // It starts hidden so that its first appearance goes through Fit, which gives it its size.
    m_scoreboard->hide();
    connect(m_chart, &CVardaneView::Shown, this, [this] {
        m_figures->SetResult(m_chart->ShownResult());
        m_scoreboard->SetRoad(m_chart->ShownRoad());
    });
    auto* key = new QShortcut(QKeySequence(Qt::Key_F8), this);
    connect(key, &QShortcut::activated, this, &CChartRow::ToggleScoreboard);
}

void CChartRow::SetScoreboardWanted(bool wanted) {
    m_bWanted = wanted;
    if (!wanted) m_bForced = false;
    Fit();
}

void CChartRow::ToggleScoreboard() {
    // A scoreboard that is wanted but hidden for lack of room is not visible, so F8 then forces it
    // instead of switching it off.
    if (m_scoreboard->isVisible()) {
        SetScoreboardWanted(false);
        return;
    }
    m_bWanted = true;
    m_bForced = true;
    const int lacking = kChartHeightNeeded + m_figures->sizeHint().height() + handleWidth() +
                        CScoreboardView::HeightFor(CScoreboardView::kPreferredCell) - height();
    // The request goes out before Fit, so a directly connected slot that enlarges the row does so
    // before the room is measured.
    if (lacking > 0) emit RoomWanted(lacking);
    Fit();
}

QSize CChartRow::minimumSizeHint() const {
    return QSize(QSplitter::minimumSizeHint().width(),
                 kChartHeightNeeded + m_figures->sizeHint().height());
}

void CChartRow::resizeEvent(QResizeEvent* event) {
    QSplitter::resizeEvent(event);
    Fit();
}

void CChartRow::Fit() {
    const int strip = m_figures->sizeHint().height();
    const int smallest = CScoreboardView::HeightFor(CScoreboardView::kMinCell);
    // What is left for the scoreboard once the chart's 362 pixels, the strip and the handle are
    // taken off; it can be negative in a low row.
    int room = height() - kChartHeightNeeded - strip - handleWidth();
    if (!m_bWanted || (room < smallest && !m_bForced)) {
        m_scoreboard->hide();
        return;
    }
    // Shown by F8 in a row too low for both: the chart gives up the panel's smallest size.
    room = std::max(room, smallest);
    // The splitter's handle can then never push the chart below its needs.
    m_scoreboard->setMaximumHeight(room);
    // The sizes are set only when the panel appears, so later resizes keep a handle position the
    // user has chosen.
    if (m_scoreboard->isHidden()) {
        m_scoreboard->show();
        const int wanted =
            std::min(room, CScoreboardView::HeightFor(CScoreboardView::kPreferredCell));
        setSizes({height() - wanted - handleWidth(), wanted});
    }
}

}  // namespace vardane
