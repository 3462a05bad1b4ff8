#pragma once
// CVardaneView: the chart view, the upper pane of the main window. It replays
// a road through a strategy on the workspace's replay engine, keeps the
// replay's parameters (table, strategy, road, window length) and paints the
// document's profit chart with the shared chart painter; printing uses the
// same painter. While a live session runs the chart shows the session (the
// live page hands it over) and replays are done but not drawn.
// GUI thread only; the main frame owns the view, the document and the
// services outlive it.

#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <string>
#include <vector>

#include "appcontext.h"
#include "configchanged.h"
#include "engine/replay.h"
#include "service/servicecommands.h"

class QPrinter;

namespace vardane {

class CVardaneDoc;

class CVardaneView : public QWidget, public IReplayTarget {
    Q_OBJECT
public:
    static constexpr unsigned kMinWindowLen = 240;
    static constexpr int kFollowPeriodMs = 30000;
    static constexpr int kTestTableId = 600001;

    CVardaneView(AppContext& services, CVardaneDoc& doc, QWidget* parent = nullptr);

    CVardaneDoc& GetDocument() const { return m_doc; }

    // Replays `roadText` through `strategyName` and redraws the chart. With
    // `remember` the three become the view's stored parameters, which keys,
    // the wheel and configuration changes replay again.
    void Replay(int tableId, const std::string& strategyName, const std::string& roadText,
                bool remember) override;
    // The live session's state: its profit after every settled bet as the
    // curve, titled with its platform's name, its figures and its road for
    // the strip and the scoreboard. From the first call until EndLive the
    // chart follows the session; replays meanwhile run on the replay engine
    // but are not drawn.
    void ShowLive(const std::string& platform, const std::vector<float>& history,
                  const ReplayResult& figures, const std::string& roadText);
    // The session ended: the chart keeps its last state until the next replay.
    void EndLive() { m_bLive = false; }
    bool FollowsLive() const { return m_bLive; }

    // A road transfer failed: nothing is replayed, the chart stays; the frame says so.
    void RoadFetchFailed(int tableId) override { emit RoadFailed(tableId); }
    // The completion of a road request whose reply this view shows; a reply
    // that arrives after the view has gone is dropped.
    RoadDone RoadReplies();

    // Paints the chart as the window shows it, scaled to fit `target` on `p`.
    void PaintScaled(QPainter& p, const QRect& target);

    QTimer& FollowTimer() { return m_followTimer; }

    // The road of the replay or live session the chart shows (set before Shown).
    const std::string& ShownRoad() const { return m_strShownRoad; }
    // Its figures (set before Shown).
    const ReplayResult& ShownResult() const { return m_shownResult; }

    int m_nCellHeight = 0;
    int m_nCellWidth = 0;
    int m_nClientRight = 0;
    int m_nClientBottom = 0;
    bool m_bRecalc = false;
    unsigned m_nWindowLen = kMinWindowLen;
    int m_nTableId = 0;
    std::string m_strStrategy;
    std::string m_strRoad;

public slots:
    void Print();
    void PrintPreview();
    // Paints the chart on `printer`'s page, scaled to fit (print and preview).
    void PrintTo(QPrinter* printer);
    // One tick of the follow timer: asks for the followed table's road again.
    void OnFollowTimer();

signals:
    // A replay finished (also one that selected no strategy: `selected` false).
    void Replayed(bool selected);
    // The chart shows another replay or live state (ShownRoad, ShownResult).
    void Shown();
    // The road of `tableId` could not be fetched.
    void RoadFailed(int tableId);

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void ReplayStored() { Replay(m_nTableId, m_strStrategy, m_strRoad, false); }

    AppContext& m_services;
    CVardaneDoc& m_doc;
    QTimer m_followTimer;
    std::string m_strShownRoad;
    ReplayResult m_shownResult;
    bool m_bLive = false;  // the chart follows a live session
};

}  // namespace vardane
