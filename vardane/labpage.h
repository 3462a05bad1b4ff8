#pragma once
// CLabPage: the strategy lab (策略实验). The user picks strategies and the
// session settings; 开始 plays the sessions on worker threads, each with an
// engine of its own over the stores (never the GUI thread, never the
// back-test engine), with a progress bar, the rate and the time left; 停止
// stops at once and keeps the figures of the sessions finished. The result is
// a table, one column per strategy, and the pictures `vardane-cli simulate
// --png` draws, exportable as PNG and CSV. The figures are those of
// `vardane-cli simulate` (or `compare`) with the same settings and seed.
// GUI thread only, but for the run it starts.

#include <QPointer>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "appcontext.h"
#include "dialogresize.h"
#include "labpicture.h"
#include "sim/session.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QTableWidget;

namespace vardane {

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
    QTableWidget* Table() const { return m_table; }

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
    QTableWidget* m_table;
    QPushButton* m_picture;
    QPushButton* m_png;
    QPushButton* m_csv;

    std::atomic<bool> m_stopRequested{false};
    std::unique_ptr<std::thread> m_worker;
    std::vector<Outcome> m_outcomes;
    bool m_bPartial = false;
};

}  // namespace vardane
