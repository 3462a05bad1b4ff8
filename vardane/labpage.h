#pragma once
// CLabPage: the strategy lab (策略实验). The user picks strategies and the
// session settings; 开始 plays the sessions on worker threads, each with an
// engine of its own over the stores (never the GUI thread, never the
// back-test engine), with a progress bar, the rate and the time left; 停止
// stops at once and keeps the figures of the sessions finished. The result is
// a table, one column per strategy, and the pictures `vardane-cli simulate
// --png` draws, exportable as PNG and CSV. The figures are those of
// `vardane-cli simulate` (or `compare`) with the same settings and seed.
//
// In the 参数扫描 mode the one strategy ticked is played over a grid of one
// or two varied settings and their ranges, every point on the same sessions
// and shoes (`vardane-cli sweep`); the page shows the chosen figure as a
// curve or a heatmap, and a click on a point shows that point's histogram
// and fan as a normal run does.
// GUI thread only, but for the run it starts.

#include <QPointer>
#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "appcontext.h"
#include "dialogresize.h"
#include "labpicture.h"
#include "sim/session.h"
#include "sim/sweep.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QTableWidget;

namespace vardane {

class CSweepView;

class CLabPage : public CDialogResize {
    Q_OBJECT
public:
    enum ControlId : int {
        kStrategiesLabel = 1101,
        kStrategies = 1102,
        kSessionsLabel = 1103,
        kSessions = 1104,
        kShoesLabel = 1105,
        kShoes = 1106,
        kBankrollLabel = 1107,
        kBankroll = 1108,
        kStopWinLabel = 1109,
        kStopWin = 1110,
        kStopLossLabel = 1111,
        kStopLoss = 1112,
        kSeedLabel = 1113,
        kSeed = 1114,
        kStart = 1115,
        kStop = 1116,
        kProgress = 1117,
        kStatus = 1118,
        kFigures = 1119,
        kPicture = 1120,
        kPng = 1121,
        kCsv = 1122,
        kModeLabel = 1123,
        kMode = 1124,
        kFigureLabel = 1125,
        kFigure = 1126,
        kParam1Label = 1127,
        kParam1 = 1128,
        kRange1Label = 1129,
        kRange1 = 1130,
        kParam2Label = 1131,
        kParam2 = 1132,
        kRange2Label = 1133,
        kRange2 = 1134,
        kSweepView = 1135,
        kHelp = 1136,  // 这些数字是什么意思
    };

    CLabPage(AppContext& services, QWidget* parent);
    ~CLabPage() override;

    std::vector<ResizeMapEntry> GetResizeMap() const override;
    // Refills the strategy list from the store, keeping the ticks of names still there.
    void RefreshPage() override;
    void ShownFromTree() override { RefreshPage(); }

    void OnStart();  // 开始
    void OnStop();   // 停止
    bool Running() const { return m_worker != nullptr; }

    // What the last run came to, one entry per strategy (empty before a run).
    struct Outcome {
        std::string strategy;
        sim::RunSummary summary;
        sim::ProfitFan fan;  // the profit path's bands
        std::vector<sim::SessionFigures> sessions;
        uint64_t firstSession = 0;
        sim::RunSettings run;  // what repeats it (no fan collector)
    };
    const std::vector<Outcome>& Outcomes() const { return m_outcomes; }
    bool Partial() const { return m_bPartial; }
    // The pictures of the last run at `size`.
    QImage Picture(QSize size) const;
    bool ExportPng(const QString& file) const;
    bool ExportCsv(const QString& file) const;

    QListWidget* Strategies() const { return m_strategies; }
    QSpinBox* SessionsBox() const { return m_sessions; }
    QSpinBox* ShoesBox() const { return m_shoes; }
    QLineEdit* SeedEdit() const { return m_seed; }
    QLineEdit* BankrollEdit() const { return m_bankroll; }
    QLineEdit* StopWinEdit() const { return m_stopWin; }
    QLineEdit* StopLossEdit() const { return m_stopLoss; }
    QProgressBar* Progress() const { return m_progress; }
    QLabel* Status() const { return m_status; }
    QLabel* HelpLink() const { return m_help; }
    QTableWidget* Table() const { return m_table; }

    // 参数扫描: the mode box (0 策略比较, 1 参数扫描), the two settings varied
    // (the second may be 不变) with their ranges, the figure shown.
    QComboBox* ModeBox() const { return m_mode; }
    QComboBox* ParamBox(int i) const { return m_param[i]; }
    QLineEdit* RangeEdit(int i) const { return m_range[i]; }
    QComboBox* FigureBox() const { return m_figure; }
    CSweepView* SweepView() const { return m_sweepView; }
    bool SweepMode() const;

    // What the last sweep came to (null before one).
    struct SweepOutcome {
        sim::SweepSettings sweep;
        std::vector<std::vector<sim::SessionFigures>> sessions;  // per point
        std::vector<sim::RunSummary> summaries;
        bool partial = false;  // stopped: every point over the same sessions finished
    };
    const SweepOutcome* Sweep() const { return m_sweep.get(); }
    // The sweep's picture at `size`.
    QImage SweepPicture(QSize size) const;
    // Plays point `point` of the last sweep again with its profit path and
    // shows its histogram and fan as a normal run's (RunEnded when done).
    void ShowPoint(size_t point);

signals:
    // A run ended (finished, stopped or refused).
    void RunEnded();

private:
    // The settings of the form; false (and the message shown) when one is wrong.
    bool ReadSettings(sim::RunSettings& run, std::vector<std::string>& names);
    void Progressed(uint64_t done, uint64_t total, double seconds);
    void Finished(std::vector<Outcome> outcomes, bool partial, std::string error);
    void ShowOutcomes();
    void ShowPicture();
    void SetRunning(bool running);
    // Runs `work` on the worker thread over the stores' rules as they stand
    // (a book that the run keeps); `report(done, total)`
    // shows its progress. The work posts its own result back.
    using ProgressReport = std::function<void(uint64_t done, uint64_t total)>;
    using Work = std::function<void(const RuleBookPtr&, const ProgressReport&)>;
    void StartWorker(Work work);
    bool ReadSweep(sim::SweepSettings& sweep);
    void StartSweep(const sim::SweepSettings& sweep);
    void SweepFinished(std::shared_ptr<SweepOutcome> outcome, bool partial, std::string error);
    void UpdateButtons();
    void ShowSweep();
    void ModeChanged();
    QString SweepCsv() const;
    QString OutcomesCsv() const;
    void ShowHelp();

    AppContext& m_services;
    QListWidget* m_strategies;
    QSpinBox* m_sessions;
    QSpinBox* m_shoes;
    QLineEdit* m_bankroll;
    QLineEdit* m_stopWin;
    QLineEdit* m_stopLoss;
    QLineEdit* m_seed;
    QPushButton* m_start;
    QPushButton* m_stop;
    QProgressBar* m_progress;
    QLabel* m_status;
    QLabel* m_help;
    QTableWidget* m_table;
    QPushButton* m_picture;
    QPushButton* m_png;
    QPushButton* m_csv;
    QComboBox* m_mode;
    QComboBox* m_param[2];
    QLineEdit* m_range[2];
    QComboBox* m_figure;
    CSweepView* m_sweepView;
    std::shared_ptr<SweepOutcome> m_sweep;

    std::atomic<bool> m_stopRequested{false};
    std::unique_ptr<std::thread> m_worker;
    std::vector<Outcome> m_outcomes;
    bool m_bPartial = false;
};

}  // namespace vardane
