/*
 * Runs a live betting session from a form: the fields are restored from the profile, turned into
 * EngineSettings and handed to the live engine together with the desktop it reads and clicks.
 * While a session runs the page is the engine's observer. Rounds, limits and window changes are
 * only noted as they arrive; the tick then redraws the status and the chart, or notices that the
 * engine has stopped. Both ways of ending, the stop button and the tick, go through Ended, which
 * detaches the engine from page and desktop.
 */
#include "livepage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStringList>
#include <limits>

#include "config/msgmgr.h"
#include "config/strategymanager.h"
#include "engine/desktop.h"
#include "engine/harlowserver.h"
#include "livecommon.h"
#include "userprofile.h"
#include "appmessages.h"
#include "vardanedoc.h"
#include "vardaneview.h"

namespace vardane {

namespace {

// CX11Desktop compares this with the whole class part of WM_CLASS, so a partial or differently
// cased name finds no window.
constexpr const char* kGameWindowClass = "NativeWindowClass";

// A number field's label must sit directly before it, because the constructor derives the label's
// id as the field's minus one. The chips take 1206 to 1210, so the numbering resumes at kChip1 + 5
// = 1211.
enum Id {
    kPlatformLabel = 1201,
    kPlatform,
    kStrategyLabel,
    kStrategy,
    kChipLabel,
    kChip1,  // ... kChip1 + 4
    kAntiKickRoundsLabel = kChip1 + 5,
    kAntiKickRounds,
    kAntiKickStakeLabel,
    kAntiKickStake,
    kLossLabel,
    kLoss,
    kWinLabel,
    kWin,
    kTurnoverLabel,
    kTurnover,
    kPeriodLabel,
    kPeriod,
    kRecipientLabel,
    kRecipient,
    kCommission,
    kShoeModeLabel,
    kShoeMode,
    kStart,
    kStop,
    kDetail,
    kStatus,
    kLog,
};

// Stands in for profile values that are absent or not numbers; see LoadProfile.
struct Defaults {
    std::array<int, 5> chips{10, 50, 100, 500, 1000};
    int antiKickRounds = 30, antiKickStake = 10;
    int loss = 500, win = 500, turnover = 100000, period = 2000;
    int shoeMode = 1;
    bool commission = true;
};

QSpinBox* NewSpin(QWidget* parent, int min, int max, const QString& tip = {}) {
    auto* spin = new QSpinBox(parent);
    spin->setRange(min, max);
    spin->setToolTip(tip);
    return spin;
}

// An empty, non-numeric or overflowing entry gives `fallback`. The range is not checked here: the
// spin boxes clamp what they are given, and LoadProfile clamps the shoe mode itself.
int ProfileInt(const char* key, int fallback) {
    bool ok = false;
    const int v = ReadProfileString(QString::fromLatin1(key)).toInt(&ok);
    return ok ? v : fallback;
}

}  // namespace

CLivePage::CLivePage(AppContext& services, QWidget* parent)
    : CDialogResize(parent), m_services(services) {
    setObjectName(QStringLiteral("CLivePage"));
    resize(566, 194);
    const auto label = [this](int id, const char* text, int x, int y, int w = 56) {
        AddControl(id, new QLabel(QString::fromUtf8(text), this), x, y, w, 22);
    };
    label(kPlatformLabel, "平台", 8, 4);
    m_platform = AddControl(kPlatform, new QComboBox(this), 66, 4, 218, 22);
    m_platform->setToolTip(
        QStringLiteral("数据目录 platforms/ 下的平台点位文件（平台标定页制作）"));
    label(kStrategyLabel, "策略", 8, 27);
    m_strategy = AddControl(kStrategy, new QComboBox(this), 66, 27, 218, 22);
    label(kChipLabel, "筹码", 8, 50);
    for (int i = 0; i < 5; ++i) {
        // Five boxes 42 wide at a step of 44 run from 66 to 284, the same right edge as the combo
        // boxes above.
        m_chips[size_t(i)] = AddControl(
            kChip1 + i, NewSpin(this, 0, 1000000, QStringLiteral("筹码%1 的面值").arg(i + 1)),
            66 + i * 44, 50, 42, 22);
        // Without arrows the narrow box leaves its width to the digits.
        m_chips[size_t(i)]->setButtonSymbols(QAbstractSpinBox::NoButtons);
    }
    // The most a QSpinBox can hold. As no minimum is below 0, the casts to uint32_t in
    // FormSettings keep every value.
    const int maxAmount = std::numeric_limits<int>::max();
    // A labelled number field; the label's id is the field's minus one.
    const auto field = [&](int id, const char* text, int x, int y, int min, int max,
                           const char* tip) {
        // Takes the id before the field's, so kLoss puts its caption on kLossLabel.
        label(id - 1, text, x, y);
        return AddControl(id, NewSpin(this, min, max, QString::fromUtf8(tip)), x + 58, y, 76, 22);
    };
    m_antiKickRounds =
        field(kAntiKickRounds, "防踢局数", 8, 73, 0, 100000, "连续多少局未下注后下防踢注");
    m_antiKickStake =
        field(kAntiKickStake, "防踢注码", 150, 73, 0, maxAmount, "防踢时庄、闲各下的金额");
    m_lossTarget = field(kLoss, "止损", 8, 96, 1, maxAmount, "输超过此金额即停止并发提醒");
    m_winTarget = field(kWin, "止盈", 150, 96, 1, maxAmount, "赢超过此金额即停止并发提醒");
    m_turnoverTarget =
        field(kTurnover, "流水上限", 8, 119, 1, maxAmount, "流水超过此金额即停止并发提醒");
    m_capturePeriod = field(kPeriod, "周期毫秒", 150, 119, 3, 600000, "每隔多少毫秒读一次游戏窗口");
    label(kRecipientLabel, "提醒邮箱", 8, 142);
    m_recipient = AddControl(kRecipient, new QLineEdit(this), 66, 142, 218, 22);
    m_recipient->setPlaceholderText(QStringLiteral("达到止损、止盈或流水上限时发信到此地址"));
    m_commission = AddControl(kCommission, new QCheckBox(QStringLiteral("庄赢抽水 5%"), this), 8,
                              165, 120, 22);
    // A short label, so that the box shows its longest choice.
    label(kShoeModeLabel, "换靴", 150, 165, 30);
    m_shoeMode = AddControl(kShoeMode, new QComboBox(this), 182, 165, 102, 22);
    m_shoeMode->addItems(
        {QStringLiteral("不清除"), QStringLiteral("清路单注码"), QStringLiteral("全部清除")});
    m_shoeMode->setToolTip(QStringLiteral("新的一靴开始（路单清空）时清除什么"));

    m_start = AddControl(kStart, new QPushButton(QStringLiteral("开始"), this), 292, 4, 70, 24);
    m_stop = AddControl(kStop, new QPushButton(QStringLiteral("停止"), this), 366, 4, 70, 24);
    m_detail = AddControl(kDetail, new QCheckBox(QStringLiteral("详细"), this), 444, 4, 70, 24);
    m_detail->setToolTip(QStringLiteral("也显示每个采样点的颜色"));
    m_status = AddControl(kStatus, new QLabel(this), 292, 30, 266, 36);
    m_status->setWordWrap(true);
    m_log = AddControl(kLog, new QPlainTextEdit(this), 292, 70, 266, 118);
    m_log->setReadOnly(true);
    // Once the limit is reached the oldest lines drop out, so a long session does not grow the log
    // without end.
    m_log->setMaximumBlockCount(kLogLines);
    m_log->setLineWrapMode(QPlainTextEdit::NoWrap);

    connect(m_start, &QPushButton::clicked, this, [this] { (void)OnStart(); });
    connect(m_stop, &QPushButton::clicked, this, &CLivePage::OnStop);

    // Leaves out the platform and strategy: a name can be selected only once it is in the list, so
    // RefreshPage restores those two while filling them.
    LoadProfile();
    RefreshPage();
    SetRunning(false);
    // Only an early notice. The start button stays enabled, and OnStart asks again, since the
    // connection can also be lost later.
    if (!m_services.desktop)
        m_status->setText(QStringLiteral("实盘不可用：") +
                          QString::fromStdString(m_services.desktopMissing));
    else if (const std::string why = m_services.desktop->Unavailable(); !why.empty())
        m_status->setText(QStringLiteral("实盘不可用：") + QString::fromStdString(why));
    InitResize(false, false);
}

// The engine belongs to the services, not to the page, and would otherwise keep a pointer to a
// destroyed observer. Outside a session nothing is left to detach: Ended and each refusal in
// OnStart have already done it.
CLivePage::~CLivePage() {
    if (m_bRunning) {
        (void)m_services.ws.LiveEngine().Stop();
        m_services.ws.LiveEngine().SetObserver(nullptr);
        m_services.ws.LiveEngine().SetDesktop(nullptr);
    }
}

// Extra width goes to the status and the log, extra height to the log alone; the form on the left
// keeps its size.
std::vector<ResizeMapEntry> CLivePage::GetResizeMap() const {
    return {{kStatus, RESIZE_SIZE_X}, {kLog, RESIZE_SIZE_X | RESIZE_SIZE_Y}};
}

// Loads the point files first, because PlatformNames lists only what the store holds. The
// profile's names count only when the current choice is not in the new list, as on the first call,
// when the boxes are empty. An empty list is left for OnStart to refuse.
void CLivePage::RefreshPage() {
    (void)m_services.ws.Points().LoadAll("platforms", m_services.ws.DataDir());
    FillCombo(m_platform, PlatformNames(m_services),
              ReadProfileString(QStringLiteral("LivePlatform")));
    FillCombo(m_strategy, StrategyNames(m_services),
              ReadProfileString(QStringLiteral("LiveStrategy")));
}

// The chips are one comma-separated entry that must have exactly five parts. "10,50" therefore
// gives all five defaults, while "10,50,x,500,1000" replaces only the third, with 100.
void CLivePage::LoadProfile() {
    const Defaults d;
    const QStringList chips = ReadProfileString(QStringLiteral("LiveChips")).split(',');
    for (int i = 0; i < 5; ++i) {
        bool ok = chips.size() == 5;
        // toInt overwrites `ok`, so below it means both that the count was right and that this
        // part is a number.
        const int v = ok ? chips[i].toInt(&ok) : 0;
        m_chips[size_t(i)]->setValue(ok ? v : d.chips[size_t(i)]);
    }
    m_antiKickRounds->setValue(ProfileInt("LiveAntiKickRounds", d.antiKickRounds));
    m_antiKickStake->setValue(ProfileInt("LiveAntiKickStake", d.antiKickStake));
    m_lossTarget->setValue(ProfileInt("LiveLossTarget", d.loss));
    m_winTarget->setValue(ProfileInt("LiveWinTarget", d.win));
    m_turnoverTarget->setValue(ProfileInt("LiveTurnoverTarget", d.turnover));
    m_capturePeriod->setValue(ProfileInt("LiveCapturePeriod", d.period));
    m_recipient->setText(ReadProfileString(QStringLiteral("LiveAlertRecipient")));
    m_commission->setChecked(ProfileInt("LiveBankerCommission", d.commission) != 0);
    // The box has three choices, 0 to 2. A stored 7 becomes 2 and a -1 becomes 0; unclamped,
    // either would leave nothing selected.
    m_shoeMode->setCurrentIndex(std::clamp(ProfileInt("LiveShoeMode", d.shoeMode), 0, 2));
}

// The keys must match those read by LoadProfile and RefreshPage. OnStart calls this before its
// checks, so a refused start keeps the user's entries too.
void CLivePage::SaveProfile() const {
    QStringList chips;
    for (const QSpinBox* chip : m_chips) chips << QString::number(chip->value());
    WriteProfileString(QStringLiteral("LivePlatform"), m_platform->currentText());
    WriteProfileString(QStringLiteral("LiveStrategy"), m_strategy->currentText());
    WriteProfileString(QStringLiteral("LiveChips"), chips.join(','));
    const auto number = [](const char* key, int value) {
        WriteProfileString(QString::fromLatin1(key), QString::number(value));
    };
    number("LiveAntiKickRounds", m_antiKickRounds->value());
    number("LiveAntiKickStake", m_antiKickStake->value());
    number("LiveLossTarget", m_lossTarget->value());
    number("LiveWinTarget", m_winTarget->value());
    number("LiveTurnoverTarget", m_turnoverTarget->value());
    number("LiveCapturePeriod", m_capturePeriod->value());
    WriteProfileString(QStringLiteral("LiveAlertRecipient"), m_recipient->text().trimmed());
    number("LiveBankerCommission", m_commission->isChecked() ? 1 : 0);
    number("LiveShoeMode", m_shoeMode->currentIndex());
}

// A snapshot: the engine is given these values at the start, and SetRunning locks the fields they
// come from until the session ends.
EngineSettings CLivePage::FormSettings() const {
    EngineSettings s;
    s.PlatformName = m_platform->currentText().toStdString();
    s.StrategyName = m_strategy->currentText().toStdString();
    for (size_t i = 0; i < 5; ++i) s.ChipValues[i] = m_chips[i]->value();
    s.AntiKickRounds = uint32_t(m_antiKickRounds->value());
    s.AntiKickStake = uint32_t(m_antiKickStake->value());
    s.LossTarget = uint32_t(m_lossTarget->value());
    s.WinTarget = uint32_t(m_winTarget->value());
    s.TurnoverTarget = uint32_t(m_turnoverTarget->value());
    s.CapturePeriod = uint32_t(m_capturePeriod->value());
    s.AlertRecipient = m_recipient->text().trimmed().toStdString();
    s.BankerCommission = m_commission->isChecked() ? 1 : 0;
    // The position in the list is the stored and transmitted value, so reordering the choices
    // would change what existing profiles mean.
    s.ShoeMode = m_shoeMode->currentIndex();
    // ShowProgress passes the engine's ProfitHistory to the view for the chart.
    s.KeepProfitHistory = true;
    return s;
}

// Level 0 passes the filter in Log, so the reason stays in the log after the status line has been
// replaced.
void CLivePage::Refuse(const QString& why) {
    m_status->setText(why);
    Log(0, why.toStdString());
}

// Looks through the engine's action points for events 1 to 5 and returns the text of the first
// without one: with points for 1, 2 and 4 it names event 3. Empty when all five are there.
QString CLivePage::MissingChipPoint() const {
    for (int event = 1; event <= 5; ++event) {
        bool found = false;
        for (const MsgPoint& p : m_services.ws.LiveEngine().ActionPoints()) found = found || p.Event == event;
        if (!found) return QString::fromUtf8(EventText(event));
    }
    return {};
}

// Returns true only with a running session. Each refusal shows its reason, and the engine is
// touched only after the desktop, platform and strategy checks have passed.
bool CLivePage::OnStart() {
    if (m_bRunning) return false;
    SaveProfile();
    if (!m_services.desktop) {
        Refuse(QStringLiteral("实盘不可用：") + QString::fromStdString(m_services.desktopMissing));
        return false;
    }
    if (const std::string why = m_services.desktop->Unavailable(); !why.empty()) {
        Refuse(QStringLiteral("实盘不可用：") + QString::fromStdString(why));
        return false;
    }
    if (m_platform->currentText().isEmpty()) {
        Refuse(QStringLiteral(
            "没有平台：请先在“平台标定”页标定一个平台（数据目录 platforms/ 下没有点位文件）"));
        return false;
    }
    if (m_strategy->currentText().isEmpty()) {
        Refuse(QStringLiteral("没有策略：请先在“策略配置”页建一个策略"));
        return false;
    }
    CHarlowServer& engine = m_services.ws.LiveEngine();
    const EngineSettings settings = FormSettings();
    // From here on every early return must take the observer off again.
    engine.SetObserver(this);
    // The engine's refusals come as messages: the page says them instead.
    std::string refusal;
    {
        const MessageSink previous = engine.Messages();
        // Holds `refusal` by reference and keeps only the last message.
        engine.SetMessages(MessageSink(
            [&refusal](const std::string& text, const std::string&) { refusal = text; }));
        // The session runs on the rules and the platform's points as they stand now.
        engine.SetRuleBook(m_services.ws.RuleBook());
        // The fallback text is used only when the engine refused without a message.
        // MissingChipPoint reads the engine's points, so it has to come after SelectPlatform.
        if (!engine.SelectPlatform(settings, m_services.ws.Points()) && refusal.empty())
            refusal = QStringLiteral("平台(%1)缺少%2按钮的点位，请在“平台标定”页补上")
                          .arg(m_platform->currentText(), MissingChipPoint())
                          .toStdString();
        // Any message so far counts as a refusal, even if SelectPlatform returned true; the
        // strategy is then not tried.
        if (refusal.empty() && !engine.SelectStrategy(settings) && refusal.empty())
            refusal = "策略(" + settings.StrategyName + ")无法使用";
        // Must happen before `refusal` goes out of scope, so nothing in this block may return
        // early.
        engine.SetMessages(previous);
    }
    if (!refusal.empty()) {
        engine.SetObserver(nullptr);
        Refuse(QStringLiteral("无法开始：") + QString::fromStdString(refusal));
        return false;
    }
    std::vector<IGameWindow*> windows;
    // Only checks that a window exists. The pointers are not kept, as the next FindWindows ends
    // their validity.
    m_services.desktop->FindWindows(windows, kGameWindowClass);
    if (windows.empty()) {
        engine.SetObserver(nullptr);
        Refuse(QStringLiteral("无法开始：没有找到游戏窗口（窗口类 %1），请先打开游戏桌台")
                   .arg(QString::fromLatin1(kGameWindowClass)));
        return false;
    }
    // A live session starts from the table's own road: nothing of an earlier
    // replay or session is carried into it.
    engine.ForgetRoads();
    engine.SetDesktop(m_services.desktop);
    if (!engine.Start()) {
        engine.SetObserver(nullptr);
        engine.SetDesktop(nullptr);
        Refuse(QStringLiteral("无法开始：采集定时器无法启动"));
        return false;
    }
    m_bWindowSeen = true;
    m_nRoadLength = 0;
    m_strRoad.clear();
    m_nRounds = 0;
    // If the last session's pair were kept, a new session reaching the same rounds and turnover
    // would leave the old chart standing.
    m_shownRounds = kNothingShown;
    m_meter.Reset();
    m_limitText.clear();
    SetRunning(true);
    Log(0, "实盘开始：平台 " + settings.PlatformName + "，策略 " + settings.StrategyName);
    ShowProgress();
    return true;
}

void CLivePage::OnStop() {
    if (!m_bRunning) return;
    (void)m_services.ws.LiveEngine().Stop();
    Ended(QStringLiteral("已停止"));
}

// ShowProgress comes first, so that the final figures are drawn and stand in the status line,
// which is reused below.
void CLivePage::Ended(const QString& why) {
    ShowProgress();
    if (m_services.doc)
        if (CVardaneView* view = m_services.doc->FirstView()) view->EndLive();
    m_services.ws.LiveEngine().SetObserver(nullptr);
    m_services.ws.LiveEngine().SetDesktop(nullptr);
    SetRunning(false);
    Log(0, "实盘结束：" + why.toStdString());
    // Wraps the last progress line instead of replacing it. Both texts go in through one arg()
    // call, so a percent sign followed by a digit in `why` is not taken for a placeholder.
    m_status->setText(QStringLiteral("实盘结束：%1。%2").arg(why, m_status->text()));
}

// The detail box is not locked: Log reads it for each line, so it may be switched during a
// session.
void CLivePage::SetRunning(bool running) {
    m_bRunning = running;
    m_start->setEnabled(!running);
    m_stop->setEnabled(running);
    for (QWidget* w : std::initializer_list<QWidget*>{
             m_platform, m_strategy, m_antiKickRounds, m_antiKickStake, m_lossTarget, m_winTarget,
             m_turnoverTarget, m_capturePeriod, m_recipient, m_commission, m_shoeMode})
        w->setEnabled(!running);
    for (QSpinBox* chip : m_chips) chip->setEnabled(!running);
}

void CLivePage::ShowProgress() {
    const CHarlowServer& engine = m_services.ws.LiveEngine();
    // Turnover and anti-kick count are taken from the engine on each call, while the settled
    // rounds come in through OnRound.
    m_meter.Count(engine.Turnover(), uint32_t(engine.AntiKickCount()));
    const RoundFigures& figures = m_meter.Figures();
    // The chart, its strip and the scoreboard change only with a round or a
    // stake placed: a quiet capture tick leaves them as they are.
    const std::pair<uint64_t, uint32_t> shown{m_nRounds, engine.Turnover()};
    // Going from 12 rounds and turnover 500 to the same pair draws nothing; a stake of 100 makes
    // it 12 and 600 and redraws, although no round has been added.
    if (shown != m_shownRounds && m_services.doc)
        if (CVardaneView* view = m_services.doc->FirstView()) {
            // Stored only when a view exists, so without one the drawing is tried again on the
            // next tick. It has to precede the ReplayResult, whose name hides the pair.
            m_shownRounds = shown;
            ReplayResult shown;
            shown.Selected = true;
            shown.Characters = m_nRoadLength;
            shown.Figures = figures;
            shown.Turnover = engine.Turnover();
            shown.TotalProfit = engine.TotalProfit();
            view->ShowLive(engine.Settings().PlatformName, engine.ProfitHistory(), shown,
                           m_strRoad);
        }
    // The last placeholder stays empty until OnLimitPassed has set a text.
    m_status->setText(
        QStringLiteral("%1 路单%2手 已结算%3注 盈亏%4 流水%5%6")
            .arg(m_bWindowSeen ? QStringLiteral("跟踪中：") : QStringLiteral("等待游戏窗口："))
            .arg(m_nRoadLength)
            .arg(figures.Settled)
            .arg(figures.Profit, 0, 'f', 2)
            .arg(figures.Turnover)
            .arg(m_limitText.empty() ? QString()
                                     : QStringLiteral("，") + QString::fromStdString(m_limitText)));
}

// Lines of level 2 and up are dropped while the detail box is off, so ticking it later does not
// bring them back.
void CLivePage::Log(int level, const std::string& text) {
    if (level >= 2 && !m_detail->isChecked()) return;
    m_log->appendPlainText(QDateTime::currentDateTime().toString(QStringLiteral("HH:mm:ss ")) +
                           QString::fromStdString(text));
}

// Appended, so a closing text from Ended stays readable. During a session the next ShowProgress
// overwrites the status and the log keeps the line.
void CLivePage::AlertFailed(const std::string& error) {
    const QString line = QStringLiteral("提醒邮件没有发出：") + QString::fromStdString(error);
    Log(1, line.toStdString());
    m_status->setText(m_status->text() + QStringLiteral("。") + line);
}

void CLivePage::OnLog(int level, const std::string& text) {
    Log(level, text);
}

// Draws nothing itself: the raised round count makes the next ShowProgress redraw. The text is
// rebuilt from the whole road because a new shoe can shorten it. If the road is cleared after 60
// rounds, the next one gives length 1 but count 61.
void CLivePage::OnRound(const RoundOutcome& round, const Road& road) {
    m_meter.Add(round);
    ++m_nRounds;
    m_nRoadLength = road.size();
    m_strRoad.clear();
    for (const CRoadInfo& r : road) m_strRoad += CodeToText(r.Result);
}

// Only notes the reason. The session is closed by OnTick once the engine no longer runs.
void CLivePage::OnLimitPassed(LiveLimit limit) {
    m_limitText = LimitText(limit);
}

// The status line follows at the next ShowProgress; the log line appears at once.
void CLivePage::OnGameWindow(bool seen) {
    Log(1, seen ? "游戏窗口又出现了，继续跟踪" : "游戏窗口不见了（已关闭或最小化），等待它出现");
    m_bWindowSeen = seen;
}

void CLivePage::OnTick() {
    // Keeps a late tick from running Ended a second time.
    if (!m_bRunning) return;
    // This is how the page learns that the engine has stopped by itself. A limit noted earlier is
    // given as the reason, otherwise a general text.
    if (!m_services.ws.LiveEngine().Running()) {
        Ended(m_limitText.empty() ? QStringLiteral("引擎已停止")
                                  : QString::fromStdString(m_limitText));
        return;
    }
    ShowProgress();
}

}  // namespace vardane
