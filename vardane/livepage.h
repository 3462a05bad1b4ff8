#pragma once
// CLivePage: 实盘, a live session on a casino platform's game window. The user
// picks the platform (the point files in the data folder's platforms/) and
// the strategy and fills in the engine's live settings; 开始 attaches the page
// to the engine as its observer and the application's desktop as the
// engine's, selects the platform and the strategy and starts the capture;
// 停止 (or a live limit) ends it. The page learns what happens from the
// engine's events: it shows the engine's log (levels 0 and 1; level 2 with
// 详细), the session's figures (one meter over the rounds) and draws its
// profit curve on the chart view. Every refusal is said on the page. The settings are kept
// in the user's profile.
//
// Ownership: the engine, the desktop and the chart view are the
// application's and outlive the page; the page detaches itself from the
// engine when the session ends and when it is destroyed. GUI thread only.

#include <QString>
#include <array>
#include <string>
#include <utility>

#include "appcontext.h"
#include "dialogresize.h"
#include "engine/harlowserver.h"
#include "engine/engineobserver.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;

namespace vardane {

class CLivePage : public CDialogResize, public IEngineObserver {
    Q_OBJECT
public:
    // Log lines the view keeps; older ones scroll away.
    static constexpr int kLogLines = 2000;

    CLivePage(AppContext& services, QWidget* parent);
    ~CLivePage() override;

    std::vector<ResizeMapEntry> GetResizeMap() const override;
    // Reloads the platforms and strategies, keeping the choices still there.
    void RefreshPage() override;
    void ShownFromTree() override { RefreshPage(); }

    // 开始: false, with the reason on the page, when the session cannot start.
    bool OnStart();
    // 停止.
    void OnStop();
    bool Running() const { return m_bRunning; }
    // An alert mail was not sent (also after the session that sent it ended).
    void AlertFailed(const std::string& error);

    // IEngineObserver.
    void OnLog(int level, const std::string& text) override;
    void OnRound(const RoundOutcome& round, const Road& road) override;
    void OnLimitPassed(LiveLimit limit) override;
    void OnGameWindow(bool seen) override;
    void OnTick() override;

    QComboBox* Platforms() const { return m_platform; }
    QComboBox* Strategies() const { return m_strategy; }
    QSpinBox* Chip(int i) const { return m_chips[size_t(i)]; }
    QSpinBox* AntiKickRounds() const { return m_antiKickRounds; }
    QSpinBox* AntiKickStake() const { return m_antiKickStake; }
    QSpinBox* LossTarget() const { return m_lossTarget; }
    QSpinBox* WinTarget() const { return m_winTarget; }
    QSpinBox* TurnoverTarget() const { return m_turnoverTarget; }
    QSpinBox* CapturePeriod() const { return m_capturePeriod; }
    QLineEdit* AlertRecipient() const { return m_recipient; }
    QCheckBox* BankerCommission() const { return m_commission; }
    QComboBox* ShoeMode() const { return m_shoeMode; }
    QCheckBox* Detail() const { return m_detail; }
    QPushButton* StartButton() const { return m_start; }
    QPushButton* StopButton() const { return m_stop; }
    QPlainTextEdit* LogView() const { return m_log; }
    // The page's one-line state: what runs, or why nothing does.
    QLabel* Status() const { return m_status; }

private:
    // One line in the log view (level 2 only with 详细).
    void Log(int level, const std::string& text);
    void Refuse(const QString& why);
    void SetRunning(bool running);
    // The form as the engine's settings, and both ways with the profile.
    EngineSettings FormSettings() const;
    void LoadProfile();
    void SaveProfile() const;
    // What the running session has come to, on the status line and on the
    // chart with its figures strip and scoreboard.
    void ShowProgress();
    void Ended(const QString& why);
    QString MissingChipPoint() const;

    AppContext& m_services;
    QComboBox* m_platform;
    QComboBox* m_strategy;
    std::array<QSpinBox*, 5> m_chips{};
    QSpinBox* m_antiKickRounds;
    QSpinBox* m_antiKickStake;
    QSpinBox* m_lossTarget;
    QSpinBox* m_winTarget;
    QSpinBox* m_turnoverTarget;
    QSpinBox* m_capturePeriod;
    QLineEdit* m_recipient;
    QCheckBox* m_commission;
    QComboBox* m_shoeMode;
    QPushButton* m_start;
    QPushButton* m_stop;
    QLabel* m_status;
    QCheckBox* m_detail;
    QPlainTextEdit* m_log;

    bool m_bRunning = false;
    bool m_bWindowSeen = false;  // the last window search found the game window
    size_t m_nRoadLength = 0;    // results of the last road the engine settled
    std::string m_strRoad;       // that road as text, for the scoreboard
    uint64_t m_nRounds = 0;      // rounds of the session so far
    // The rounds and turnover the chart was last handed.
    static constexpr std::pair<uint64_t, uint32_t> kNothingShown{UINT64_MAX, 0};
    std::pair<uint64_t, uint32_t> m_shownRounds = kNothingShown;
    RoundMeter m_meter;          // the session's figures
    std::string m_limitText;     // the live limit that ended the session, if one did
};

}  // namespace vardane
