/*
 * Simulates the ticked strategies, or sweeps one strategy over one or two settings, and shows,
 * draws and exports the figures. The controls are read and checked on the GUI thread and copied
 * into a job, which StartWorker runs on a worker thread. The job touches no widget: progress and
 * results come back as queued calls to Progressed, Finished and SweepFinished. A set m_worker
 * means that a run is in play; the finishing calls join and clear it before they refresh the
 * buttons. m_outcomes feeds the figures table and the charts, m_sweep the grid view.
 */
#include "labpage.h"

#include <QComboBox>
#include <QDialog>
#include <QFileDialog>
#include <QHeaderView>
#include <QImageWriter>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSaveFile>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>
#include <chrono>
#include <cmath>
#include <set>

#include "appmessages.h"
#include "config/monerymanager.h"
#include "config/rulemanager.h"
#include "config/strategymanager.h"
#include "labpainter.h"
#include "sim/profitfan.h"
#include "sweeppainter.h"
#include "sweepview.h"

namespace vardane {

namespace {

// The page keeps the profit path of at most this many sessions for its fan.
constexpr uint64_t kPageFanSessions = 100'000;

// What the 参数扫描 mode can vary, as the sweep names it.
const std::pair<const char*, const char*> kSweepParams[] = {
    {"止盈", "stop-win"},
    {"止损", "stop-loss"},
    {"本金", "bankroll"},
    {"每场靴数", "shoes-per-session"},
    {"防踢回合", "anti-kick-rounds"},
    {"防踢注码", "anti-kick-stake"},
    {"庄佣金", "commission"},
    {"注码倍数", "stake.scale"},
    {"第1步赢跳", "step1.win"},
    {"第1步输跳", "step1.loss"},
    {"第2步赢跳", "step2.win"},
    {"第2步输跳", "step2.loss"},
};

// The figures the sweep can show, by the sweep's names.
const std::pair<const char*, const char*> kSweepFigures[] = {
    {"平均盈亏", "mean"}, {"标准差", "stdev"},        {"5% 分位", "p5"},
    {"中位数", "p50"},    {"95% 分位", "p95"},        {"盈利场次占比", "ahead"},
    {"破产率", "ruined"}, {"每单位流水盈亏", "edge"}, {"回撤 95% 分位", "drawdown-p95"},
};

// The table's rows: a label, its definition and the figure of a summary.
enum class Unit { Count, Money, Percent };
// One figure of a summary. The value member is a plain function pointer, filled by lambdas without
// captures, so a row is constant data. The decimals apply to money and percentages on screen;
// counts and the CSV ignore them.
struct Row {
    const char* label;
    const char* definition;
    double (*value)(const sim::RunSummary&);
    Unit unit;
    int decimals;
    bool needsBankroll;  // no figure without a bankroll
};

// The one list behind the table, its tooltips, the help and the figures CSV, so the order here is
// the row order in all of them. It is built at the first call and kept, which keeps the returned
// reference valid. The index into a percentile array has to fit the label: Profit[1], Profit[3]
// and Profit[5] are shown as the 5% point, the median and the 95% point.
const std::vector<Row>& Rows() {
    using S = sim::RunSummary;
    static const std::vector<Row> rows = {
        {"场次", "模拟的场次数。一场从本金开始，打“每场靴数”靴牌，或在破产、止盈、止损时提前结束",
         [](const S& s) { return double(s.Sessions); }, Unit::Count, 0, false},
        {"平均盈亏", "所有场次最终盈亏的平均值", [](const S& s) { return s.Mean; }, Unit::Money, 2,
         false},
        {"标准误差", "平均盈亏的标准误差：平均盈亏约有 95% 的把握落在 ±2 倍标准误差之内",
         [](const S& s) { return s.Stderr; }, Unit::Money, 2, false},
        {"5% 分位", "最终盈亏的 5% 分位：5% 的场次输得比这更多",
         [](const S& s) { return s.Profit[1]; }, Unit::Money, 2, false},
        {"中位数", "最终盈亏的中位数：一半场次高于它，一半低于它",
         [](const S& s) { return s.Profit[3]; }, Unit::Money, 2, false},
        {"95% 分位", "最终盈亏的 95% 分位：只有 5% 的场次赢得比这更多",
         [](const S& s) { return s.Profit[5]; }, Unit::Money, 2, false},
        {"盈利场次占比", "最终盈亏大于 0 的场次所占的比例", [](const S& s) { return s.Ahead; },
         Unit::Percent, 2, false},
        {"破产率",
         "破产的场次所占的比例。一场从不下超过剩余本金（本金加当前盈亏）的注：下一注的注码超过剩余"
         "本金、"
         "或剩余本金为 0 "
         "时，这一场在这一注之前以破产结束，所以没有一场输得比本金更多。未设本金时不计破产，显示“—"
         "”",
         [](const S& s) { return s.Ruined; }, Unit::Percent, 2, true},
        {"每单位流水盈亏", "所有场次的总盈亏除以总流水：每下 100 元平均赢（正）或输（负）多少元",
         [](const S& s) { return s.Edge; }, Unit::Percent, 3, false},
        {"回撤 95% 分位",
         "每场最大回撤（盈亏从此前最高点回落的最大幅度，从 0 起算）的 95% 分位：95% "
         "的场次回撤不超过它",
         [](const S& s) { return s.Drawdown[1]; }, Unit::Money, 2, false},
        {"总流水", "所有场次下注金额的总和（含防踢注）",
         [](const S& s) { return double(s.Turnover); }, Unit::Count, 0, false},
        {"总手数", "所有场次打过的手数（每手一个庄、闲或和的结果）",
         [](const S& s) { return double(s.Coups); }, Unit::Count, 0, false},
    };
    return rows;
}

// A bankroll of 0 stands for no limit, where a ruin rate has no meaning. FigureText and
// FigureNumber both ask here, so screen and CSV leave out the same figures.
bool Shown(const Row& row, const sim::RunSettings& run) {
    return !row.needsBankroll || run.Session.Bankroll > 0;
}

// The row's figure as the table shows it; "—" when it does not apply.
QString FigureText(const Row& row, const sim::RunSummary& s, const sim::RunSettings& run) {
    if (!Shown(row, run)) return QStringLiteral("—");
    const double v = row.value(s);
    switch (row.unit) {
        case Unit::Count:
            // The cast to an integer keeps large totals in plain digits; as a double, 1234567
            // would come out as 1.23457e+06.
            return QString::number(uint64_t(v));
        case Unit::Money:
            return QString::number(v, 'f', row.decimals);
        case Unit::Percent:
            // Shares are held as fractions: 0.0523 with two decimals shows as 5.23%.
            return QString::number(v * 100, 'f', row.decimals) + "%";
    }
    return {};
}

// The row's figure as a plain number for the CSV (percentages in percent);
// empty when it does not apply.
QString FigureNumber(const Row& row, const sim::RunSummary& s, const sim::RunSettings& run) {
    if (!Shown(row, run)) return {};
    const double v = row.value(s);
    // Seventeen digits give a double back exactly. A percentage has been multiplied by 100 and
    // gets 15, which hides the rounding noise of that product: 0.07 is written as 7, not as
    // 7.0000000000000009.
    return row.unit == Unit::Percent ? QString::number(v * 100, 'g', 15)
                                     : QString::number(v, 'g', 17);
}

// The CSV cells hold bare numbers, so the unit moves into the label: 破产率 becomes 破产率 (%).
QString CsvLabel(const Row& row) {
    return QString::fromUtf8(row.label) +
           (row.unit == Unit::Percent ? QStringLiteral(" (%)") : QString());
}

// The row's tooltip: rich text, so that a long definition wraps.
QString Tip(const Row& row) {
    return "<p><b>" + QString::fromUtf8(row.label) + "</b>：" +
           QString::fromUtf8(row.definition).toHtmlEscaped() + "</p>";
}

// All the definitions, for the page's help.
QString Definitions() {
    QString text;
    for (const Row& r : Rows()) text += Tip(r);
    return text;
}

// A number of 0 or more, or empty for 0.
bool ReadAmount(const QLineEdit* edit, double& out) {
    const QString text = edit->text().trimmed();
    if (text.isEmpty()) {
        out = 0;
        return true;
    }
    bool ok = false;
    out = text.toDouble(&ok);
    return ok && out >= 0 && std::isfinite(out);
}

// Shows `image` scaled to the dialog's size.
class CPictureDialog : public QDialog {
public:
    // Keeps a reference to the page, not a copy of its results, so the page has to outlive the
    // dialog; both places that create one make the page its parent.
    CPictureDialog(const CLabPage& page, QWidget* parent) : QDialog(parent), m_page(page) {
        setWindowTitle(QStringLiteral("策略实验图表"));
        m_label = new QLabel(this);
        m_label->setMinimumSize(400, 300);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(m_label);
        resize(1200, 800);
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QDialog::resizeEvent(event);
        // The page draws the picture again at the label's new size, so text and lines are not
        // stretched.
        m_label->setPixmap(QPixmap::fromImage(m_page.Picture(m_label->size())));
    }

private:
    const CLabPage& m_page;
    QLabel* m_label;
};

}  // namespace

// Creates the controls at fixed coordinates, connects them, and then lets InitResize record the
// layout, which therefore has to come after the last AddControl. The three calls at the end bring
// buttons, table and mode into a state that fits a page without results.
CLabPage::CLabPage(AppContext& services, QWidget* parent)
    : CDialogResize(parent), m_services(services) {
    setObjectName(QStringLiteral("CLabPage"));
    // Four columns: the strategies, the run's settings, the sweep's settings
    // and the figures. The figures table is as tall as the page and shows all
    // its rows; extra room goes to it and to the strategy list.
    resize(796, 244);
    AddControl(kStrategiesLabel, new QLabel(QStringLiteral("策略"), this), 8, 4, 120, 18);
    m_strategies = AddControl(kStrategies, new QListWidget(this), 8, 22, 130, 194);
    m_strategies->setToolTip(QStringLiteral("勾选要比较的策略：每个策略打同样的牌靴"));
    m_help =
        AddControl(kHelp, new QLabel(QStringLiteral("<a href=\"#\">这些数字是什么意思</a>"), this),
                   8, 220, 130, 20);
    m_help->setToolTip(QStringLiteral("每个数字的定义"));
    connect(m_help, &QLabel::linkActivated, this, [this] { ShowHelp(); });

    auto label = [this](int id, const char* text, int y) {
        AddControl(id, new QLabel(QString::fromUtf8(text), this), 146, y, 62, 22);
    };
    label(kSessionsLabel, "场次", 4);
    m_sessions = AddControl(kSessions, new QSpinBox(this), 210, 4, 100, 22);
    // Each session's figures are kept for the percentiles: a million is about 100 MB.
    m_sessions->setRange(1, 1'000'000);
    m_sessions->setValue(10000);
    label(kShoesLabel, "每场靴数", 28);
    m_shoes = AddControl(kShoes, new QSpinBox(this), 210, 28, 100, 22);
    m_shoes->setRange(1, 1000);
    m_sessions->setToolTip(QStringLiteral("模拟多少场；每一场从本金开始，互不相关"));
    m_shoes->setToolTip(QStringLiteral("每一场打几靴牌（每靴约 80 手）"));
    label(kBankrollLabel, "本金", 52);
    m_bankroll = AddControl(kBankroll, new QLineEdit(this), 210, 52, 100, 22);
    m_bankroll->setPlaceholderText(QStringLiteral("不限"));
    m_bankroll->setToolTip(QStringLiteral(
        "每一场的本金：一场从不下超过剩余本金的注，下一注超过剩余本金时这一场以破产结束"));
    label(kStopWinLabel, "止盈", 76);
    m_stopWin = AddControl(kStopWin, new QLineEdit(this), 210, 76, 100, 22);
    m_stopWin->setPlaceholderText(QStringLiteral("不设"));
    label(kStopLossLabel, "止损", 100);
    m_stopLoss = AddControl(kStopLoss, new QLineEdit(this), 210, 100, 100, 22);
    m_stopLoss->setPlaceholderText(QStringLiteral("不设"));
    label(kSeedLabel, "种子", 124);
    m_seed = AddControl(kSeed, new QLineEdit(QStringLiteral("1"), this), 210, 124, 100, 22);
    m_seed->setToolTip(QStringLiteral("同样的种子给出同样的牌靴和结果"));
    m_start = AddControl(kStart, new QPushButton(QStringLiteral("开始"), this), 146, 152, 78, 26);
    m_stop = AddControl(kStop, new QPushButton(QStringLiteral("停止"), this), 232, 152, 78, 26);
    // The progress and its words run under the run's and the sweep's settings.
    m_progress = AddControl(kProgress, new QProgressBar(this), 146, 186, 394, 18);
    m_status = AddControl(kStatus, new QLabel(QStringLiteral("未运行"), this), 146, 208, 394, 18);

    m_table = AddControl(kFigures, new QTableWidget(this), 548, 4, 240, 236);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->verticalHeader()->setDefaultSectionSize(18);

    // 参数扫描: one strategy over a grid of one or two settings.
    auto small = [this](int id, const char* text, int y) {
        AddControl(id, new QLabel(QString::fromUtf8(text), this), 318, y, 44, 22);
    };
    small(kModeLabel, "模式", 4);
    m_mode = AddControl(kMode, new QComboBox(this), 364, 4, 176, 22);
    m_mode->addItems({QStringLiteral("策略比较"), QStringLiteral("参数扫描")});
    m_mode->setToolTip(
        QStringLiteral("参数扫描：一个策略在一组参数上，每个参数点打同样的局和牌靴"));
    small(kFigureLabel, "指标", 28);
    m_figure = AddControl(kFigure, new QComboBox(this), 364, 28, 176, 22);
    // The caption is for the user, while the item's data carries the sweep's own name, which
    // ShowSweep looks up; the parameter boxes below work the same way for ReadSweep. Captions can
    // thus be reworded without touching the simulation.
    for (const auto& [label, name] : kSweepFigures)
        m_figure->addItem(QString::fromUtf8(label), QString::fromUtf8(name));
    for (int i = 0; i < 2; ++i) {
        // Each parameter takes two lines of 24 pixels: the first sits at 52 with its range at 76,
        // the second at 100 with its range at 124, clear of the buttons at 152.
        const int y = 52 + 48 * i;
        small(i == 0 ? kParam1Label : kParam2Label, i == 0 ? "参数一" : "参数二", y);
        m_param[i] = AddControl(i == 0 ? kParam1 : kParam2, new QComboBox(this), 364, y, 176, 22);
        // Only the second parameter can be left out. This entry carries an empty name, which
        // ReadSweep skips, so the sweep then has a single axis.
        if (i == 1) m_param[i]->addItem(QStringLiteral("不变"), QString());
        for (const auto& [label, name] : kSweepParams)
            m_param[i]->addItem(QString::fromUtf8(label), QString::fromUtf8(name));
        small(i == 0 ? kRange1Label : kRange2Label, "范围", y + 24);
        m_range[i] =
            AddControl(i == 0 ? kRange1 : kRange2, new QLineEdit(this), 364, y + 24, 176, 22);
        m_range[i]->setPlaceholderText(QStringLiteral("从:到:步长 或 值,值,…"));
    }
    m_picture =
        AddControl(kPicture, new QPushButton(QStringLiteral("图表"), this), 318, 152, 62, 26);
    m_png = AddControl(kPng, new QPushButton(QStringLiteral("导出PNG"), this), 384, 152, 76, 26);
    m_csv = AddControl(kCsv, new QPushButton(QStringLiteral("导出CSV"), this), 464, 152, 76, 26);
    m_range[0]->setText(QStringLiteral("100:500:100"));
    // Occupies the same rectangle as the figures table; ModeChanged shows one of the two and hides
    // the other.
    m_sweepView = AddControl(kSweepView, new CSweepView(this), 548, 4, 240, 236);
    m_sweepView->setToolTip(QStringLiteral("点击一个参数点：显示它的盈亏分布和走势"));
    // Connected only after the boxes are filled and the controls exist: adding the first item to a
    // combo box already emits currentIndexChanged, and the slots would otherwise run on a
    // half-built page. ModeChanged is called by hand at the end instead.
    connect(m_mode, &QComboBox::currentIndexChanged, this, [this] { ModeChanged(); });
    connect(m_figure, &QComboBox::currentIndexChanged, this, [this] { ShowSweep(); });
    connect(m_sweepView, &CSweepView::PointClicked, this,
            [this](int point) { ShowPoint(size_t(point)); });

    connect(m_start, &QPushButton::clicked, this, &CLabPage::OnStart);
    connect(m_stop, &QPushButton::clicked, this, &CLabPage::OnStop);
    connect(m_picture, &QPushButton::clicked, this, [this] {
        // The dialog is modal, so the user cannot start a run that clears the outcomes while it is
        // drawing from them.
        CPictureDialog dialog(*this, this);
        dialog.exec();
    });
    connect(m_png, &QPushButton::clicked, this, [this] {
        const QString file =
            QFileDialog::getSaveFileName(this, QStringLiteral("导出PNG"), QStringLiteral("lab.png"),
                                         QStringLiteral("PNG (*.png)"));
        if (!file.isEmpty() && !ExportPng(file))
            ShowMessage("无法写入 " + file.toStdString(), "策略实验");
    });
    connect(m_csv, &QPushButton::clicked, this, [this] {
        const QString file =
            QFileDialog::getSaveFileName(this, QStringLiteral("导出CSV"), QStringLiteral("lab.csv"),
                                         QStringLiteral("CSV (*.csv)"));
        if (!file.isEmpty() && !ExportCsv(file))
            ShowMessage("无法写入 " + file.toStdString(), "策略实验");
    });
    InitResize(false, true);
    SetRunning(false);
    ShowOutcomes();
    ModeChanged();
}

// The worker uses this page's members, so it must have ended before they are destroyed; destroying
// a joinable std::thread would also terminate the program. The flag is set first, so that the join
// waits for a run that has been told to stop rather than for a complete one.
CLabPage::~CLabPage() {
    m_stopRequested = true;
    if (m_worker) m_worker->join();
}

// The table and the sweep view carry the same flags, so they keep covering the same area whichever
// is visible. The list grows downwards and the help link below it moves by the same amount.
std::vector<ResizeMapEntry> CLabPage::GetResizeMap() const {
    return {{kStrategies, RESIZE_SIZE_Y},
            {kHelp, RESIZE_MOVE_Y},
            {kFigures, RESIZE_SIZE_X | RESIZE_SIZE_Y},
            {kSweepView, RESIZE_SIZE_X | RESIZE_SIZE_Y},
            {-1, 0}};
}

// Rebuilds the list from the store and carries the ticks over by name: a renamed or deleted
// strategy loses its tick, and a new one starts without.
void CLabPage::RefreshPage() {
    std::set<QString> ticked;
    for (int i = 0; i < m_strategies->count(); ++i)
        if (m_strategies->item(i)->checkState() == Qt::Checked)
            ticked.insert(m_strategies->item(i)->text());
    m_strategies->clear();
    std::vector<CStrategy> all;
    m_services.ws.Strategies().GetAll(all);
    for (const CStrategy& s : all) {
        auto* item = new QListWidgetItem(QString::fromStdString(s.Name), m_strategies);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        // The item's constructor has already added it to the list, so a count of 1 means the first
        // strategy. It is ticked only when nothing was ticked before, so that a fresh page has
        // something to run.
        const bool tick =
            ticked.count(item->text()) || (ticked.empty() && m_strategies->count() == 1);
        item->setCheckState(tick ? Qt::Checked : Qt::Unchecked);
    }
}

// Fills run and names from the controls, or tells the user what is wrong and returns false; either
// may then be partly filled and must not be used. The callers set run.Strategy themselves, since
// the check below leaves the last name in it.
bool CLabPage::ReadSettings(sim::RunSettings& run, std::vector<std::string>& names) {
    for (int i = 0; i < m_strategies->count(); ++i)
        if (m_strategies->item(i)->checkState() == Qt::Checked)
            names.push_back(m_strategies->item(i)->text().toStdString());
    if (names.empty()) {
        ShowMessage("请勾选至少一个策略", "策略实验");
        return false;
    }
    run.Sessions = uint64_t(m_sessions->value());
    run.Session.ShoesPerSession = uint32_t(m_shoes->value());
    bool ok = false;
    // An empty field, a minus sign or a number beyond 64 bits makes the conversion fail, so no
    // seed is silently replaced by 0.
    run.Session.Seed = m_seed->text().trimmed().toULongLong(&ok);
    if (!ok) {
        ShowMessage("种子须为 0 到 18446744073709551615 的整数", "策略实验");
        return false;
    }
    if (!ReadAmount(m_bankroll, run.Session.Bankroll) ||
        !ReadAmount(m_stopWin, run.Session.StopWin) ||
        !ReadAmount(m_stopLoss, run.Session.StopLoss)) {
        ShowMessage("本金、止盈、止损须为 0 或更大的数（留空为不设）", "策略实验");
        return false;
    }
    // hardware_concurrency may return 0 when the count is unknown.
    run.Threads = std::max(1u, std::thread::hardware_concurrency());
    // The settings are checked with every ticked strategy in turn, so one that cannot run is
    // reported before the worker starts and not halfway through the comparison.
    for (const std::string& name : names) {
        run.Strategy = name;
        if (auto why = sim::CheckRunSettings(run); !why.empty()) {
            ShowMessage(why, "策略实验");
            return false;
        }
    }
    return true;
}

// Does nothing while a run is in play. In sweep mode the work goes to StartSweep; otherwise the
// ticked strategies are run one after another in a single job.
void CLabPage::OnStart() {
    if (m_worker) return;
    if (SweepMode()) {
        sim::SweepSettings sweep;
        if (ReadSweep(sweep)) StartSweep(sweep);
        return;
    }
    sim::RunSettings run;
    std::vector<std::string> names;
    if (!ReadSettings(run, names)) return;
    QPointer<CLabPage> self(this);
    // Settings and names are captured by value, so the job does not depend on controls that the
    // user may edit meanwhile. Through this it reads m_stopRequested, which stays valid because
    // the destructor joins the thread.
    StartWorker([=, this](const RuleBookPtr& book, const ProgressReport& report) {
        const uint64_t total = run.Sessions * names.size();
        std::vector<Outcome> outcomes;
        bool partial = false;
        std::string error;
        for (size_t k = 0; k < names.size() && !m_stopRequested; ++k) {
            sim::RunSettings one = run;
            one.Strategy = names[k];
            const std::unique_ptr<sim::CFanCollector> fan = sim::FanFor(one, kPageFanSessions);
            one.Fan = fan.get();
            sim::RunResult result;
            // Makes one count out of several runs: with 3 strategies of 10000 sessions, 2500 done
            // in the second one is reported as 12500 of 30000.
            auto progress = [&, k](uint64_t done) { report(k * run.Sessions + done, total); };
            if (!sim::RunSessions(book, one, result, error, &m_stopRequested,
                                  progress))
                break;
            Outcome o;
            o.strategy = names[k];
            o.run = one;
            // The collector dies at the end of this pass, so the stored settings must not keep a
            // pointer to it.
            o.run.Fan = nullptr;
            // The summary has to be taken before the sessions are moved out of the result.
            o.summary = sim::Summarize(result.Sessions);
            o.sessions = std::move(result.Sessions);
            o.firstSession = one.FirstSession;
            o.fan = fan->Bands();
            partial = partial || result.Partial;
            outcomes.push_back(std::move(o));
        }
        // A stop between two strategies, or a failed run, leaves fewer outcomes than names. The
        // result then counts as partial even if each finished strategy is complete.
        partial = partial || outcomes.size() < names.size();
        // Queued on the page, so that Finished runs on the GUI thread. A call still waiting when
        // the page is destroyed is dropped with it.
        QMetaObject::invokeMethod(
            self,
            [self, outcomes = std::move(outcomes), partial, error]() mutable {
                if (self) self->Finished(std::move(outcomes), partial, error);
            },
            Qt::QueuedConnection);
    });
}

// Common start of a comparison, a sweep and a clicked point. The stop flag is cleared before the
// thread exists, so a stop asked for during the last run cannot end this one. Callers make sure
// that no worker is set: assigning over a running thread would terminate the program.
void CLabPage::StartWorker(Work work) {
    m_stopRequested = false;
    // A new run starts from an empty table: no figure of the last one stays.
    m_outcomes.clear();
    m_bPartial = false;
    ShowOutcomes();
    SetRunning(true);
    m_progress->setRange(0, 1000);
    m_progress->setValue(0);
    m_status->setText(QStringLiteral("运行中…"));
    QPointer<CLabPage> self(this);
    // The run reads the rules as they stand now; edits made meanwhile are the next run's.
    m_worker = std::make_unique<std::thread>([self, work = std::move(work),
                                              book = m_services.ws.RuleBook()] {
        const auto started = std::chrono::steady_clock::now();
        // Called from the running job, so it only measures the time since the start and posts the
        // numbers to the GUI thread.
        const ProgressReport report = [self, started](uint64_t done, uint64_t total) {
            const double s =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
            QMetaObject::invokeMethod(
                self,
                [self, done, total, s] {
                    if (self) self->Progressed(done, total, s);
                },
                Qt::QueuedConnection);
        };
        work(book, report);
    });
    UpdateButtons();  // nothing is exported while a run is in play
}

// Only asks: the job ends when the simulation sees the flag, and the start button comes back when
// the finishing call arrives.
void CLabPage::OnStop() {
    m_stopRequested = true;
}

void CLabPage::Progressed(uint64_t done, uint64_t total, double seconds) {
    // A report that arrives after the worker was cleared is dropped, so it cannot overwrite the
    // final status text.
    if (!m_worker) return;
    m_progress->setValue(int(1000.0 * double(done) / double(std::max<uint64_t>(1, total))));
    // With 2000 of 10000 sessions done after 4 seconds the rate is 500 per second and the
    // remaining time 16 seconds. Both divisions are guarded against zero.
    const double rate = seconds > 0 ? double(done) / seconds : 0;
    m_status->setText(QStringLiteral("%1/%2 场，%3 场/秒，约剩 %4 秒")
                          .arg(done)
                          .arg(total)
                          .arg(rate, 0, 'f', 0)
                          .arg(rate > 0 ? double(total - done) / rate : 0.0, 0, 'f', 0));
}

// Ends a comparison or a clicked point. The call is posted as the job's last step, so the join is
// short. m_worker has to be cleared before ShowOutcomes, because UpdateButtons keeps the charts
// and exports off while it is set.
void CLabPage::Finished(std::vector<Outcome> outcomes, bool partial, std::string error) {
    if (m_worker) m_worker->join();
    m_worker.reset();
    SetRunning(false);
    if (!error.empty()) ShowMessage(error, "策略实验");
    m_outcomes = std::move(outcomes);
    m_bPartial = partial;
    // A partial run leaves the bar where it stopped.
    m_progress->setValue(partial ? m_progress->value() : m_progress->maximum());
    m_status->setText(m_outcomes.empty() ? QStringLiteral("未完成")
                      : partial ? QStringLiteral("已停止：显示已完成的场次（部分结果）")
                                : QStringLiteral("完成"));
    ShowOutcomes();
    // A point of a sweep, clicked: its histogram and fan at once.
    if (SweepMode() && !m_outcomes.empty() && isVisible()) {
        // Shown without blocking, so it is created on the heap and deletes itself on closing. The
        // grid stays usable beside it for clicking another point.
        auto* dialog = new CPictureDialog(*this, this);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setWindowTitle(QString::fromStdString(m_outcomes[0].strategy));
        dialog->show();
    }
    emit RunEnded();
}

void CLabPage::ShowOutcomes() {
    const auto& rows = Rows();
    // clear drops the items and headers but keeps the table's dimensions, so both counts are set
    // afresh below.
    m_table->clear();
    m_table->setRowCount(int(rows.size()));
    m_table->setColumnCount(int(m_outcomes.size()));
    for (size_t r = 0; r < rows.size(); ++r) {
        auto* header = new QTableWidgetItem(QString::fromUtf8(rows[r].label));
        header->setToolTip(Tip(rows[r]));
        m_table->setVerticalHeaderItem(int(r), header);
    }
    QStringList names;
    for (size_t c = 0; c < m_outcomes.size(); ++c) {
        const Outcome& o = m_outcomes[c];
        names << QString::fromStdString(o.strategy);
        for (size_t r = 0; r < rows.size(); ++r) {
            auto* item = new QTableWidgetItem(FigureText(rows[r], o.summary, o.run));
            item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            item->setToolTip(Tip(rows[r]));
            m_table->setItem(int(r), int(c), item);
        }
    }
    m_table->setHorizontalHeaderLabels(names);
    UpdateButtons();
}

// The chart needs outcomes, which in sweep mode are those of the clicked point. The exports follow
// the mode: the sweep itself in sweep mode, the outcomes otherwise. All three stay off during a
// run.
void CLabPage::UpdateButtons() {
    const bool any = !m_outcomes.empty() && !m_worker;
    const bool exports = !m_worker && (SweepMode() ? m_sweep != nullptr : any);
    m_picture->setEnabled(any);
    m_png->setEnabled(exports);
    m_csv->setEnabled(exports);
}

QImage CLabPage::Picture(QSize size) const {
    std::vector<LabPicture> pictures;
    for (const Outcome& o : m_outcomes) {
        pictures.push_back(MakeLabPicture(o.strategy, o.sessions, o.summary, o.fan));
        // Tells the painter whether a ruin rate applies, by the same test as Shown uses for the
        // table.
        pictures.back().RuinCounted = o.run.Session.Bankroll > 0;
    }
    LabTexts texts;
    texts.Figures =
        QStringLiteral("%1 场 · 平均盈亏 %2 ± %3 · 盈利场次 %4% · 破产率 %5 · 每单位流水盈亏 %6%");
    texts.Histogram = QStringLiteral("每场最终盈亏（纵轴：场次占比；黄线：平均值）");
    texts.Fan = QStringLiteral("盈亏随手数的走势：中位数、25–75% 与 5–95% 的场次");
    return RenderLab(pictures, size, texts);
}

bool CLabPage::ExportPng(const QString& file) const {
    if (SweepMode()) return m_sweep && QImageWriter(file, "png").write(SweepPicture({1200, 800}));
    if (m_outcomes.empty()) return false;
    // Each strategy gets 700 pixels within limits: one gives 1200, three give 2100, and fifteen
    // would need 10500 and get 10000.
    const int width = std::min<int>(10000, std::max<int>(1200, 700 * int(m_outcomes.size())));
    QImageWriter writer(file, "png");
    return writer.write(Picture(QSize(width, 800)));
}

bool CLabPage::ExportCsv(const QString& file) const {
    if (SweepMode() ? !m_sweep : m_outcomes.empty()) return false;
    const QString text = SweepMode() ? SweepCsv() : OutcomesCsv();
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly)) return false;
    // QSaveFile writes to a temporary file and replaces the target on commit. A failed write makes
    // commit return false and leaves an existing file as it was, so this result needs no check of
    // its own.
    out.write(text.toUtf8());
    return out.commit();
}

// Locks the strategy list and the mode, which decide what a finished run is shown as. The number
// fields stay editable, since the job has its own copies.
void CLabPage::SetRunning(bool running) {
    m_start->setEnabled(!running);
    m_stop->setEnabled(running);
    m_strategies->setEnabled(!running);
    m_mode->setEnabled(!running);
}

bool CLabPage::SweepMode() const {
    return m_mode->currentIndex() == 1;
}

// Switches between table and grid without discarding results: m_outcomes and m_sweep are both
// kept, and the buttons are refreshed because the exports depend on the mode.
void CLabPage::ModeChanged() {
    const bool sweep = SweepMode();
    m_table->setVisible(!sweep);
    m_sweepView->setVisible(sweep);
    for (QWidget* w : {static_cast<QWidget*>(m_figure), static_cast<QWidget*>(m_param[0]),
                       static_cast<QWidget*>(m_param[1]), static_cast<QWidget*>(m_range[0]),
                       static_cast<QWidget*>(m_range[1])})
        w->setEnabled(sweep);
    UpdateButtons();
}

// Builds on ReadSettings, then adds one axis per chosen parameter. Exactly one strategy must be
// ticked. Each axis is parsed on its own first, so that a mistyped range gets its own message, and
// the sweep is then checked as a whole.
bool CLabPage::ReadSweep(sim::SweepSettings& sweep) {
    std::vector<std::string> names;
    if (!ReadSettings(sweep.Base, names)) return false;
    if (names.size() != 1) {
        ShowMessage("参数扫描只用一个策略：请只勾选一个", "策略实验");
        return false;
    }
    sweep.Base.Strategy = names[0];
    for (int i = 0; i < 2; ++i) {
        const QString name = m_param[i]->currentData().toString();
        if (name.isEmpty()) continue;
        sim::SweepAxis axis;
        // Puts the parameter into the simulation's own notation, for example stop-win=100:500:100.
        const std::string spec = (name + "=" + m_range[i]->text().trimmed()).toStdString();
        if (auto why = sim::ParseSweepAxis(spec, axis); !why.empty()) {
            ShowMessage(why, "策略实验");
            return false;
        }
        sweep.Axes.push_back(std::move(axis));
    }
    if (auto why = sim::CheckSweepSettings(sweep); !why.empty()) {
        ShowMessage(why, "策略实验");
        return false;
    }
    return true;
}

// Drops the old sweep first, so that the grid is empty during the run and a failure does not leave
// old points on show.
void CLabPage::StartSweep(const sim::SweepSettings& sweep) {
    m_sweep.reset();
    ShowSweep();
    QPointer<CLabPage> self(this);
    StartWorker([=, this](const RuleBookPtr& book, const ProgressReport& report) {
        // Progress counts sessions over all points: 5 points of 10000 sessions make 50000.
        const uint64_t total = sim::PointCount(sweep) * sweep.Base.Sessions;
        auto progress = [&](uint64_t done) { report(done, total); };
        sim::SweepResult result;
        std::string error;
        // Held by a shared pointer, so handing the result to the GUI thread copies no session
        // data.
        auto outcome = std::make_shared<SweepOutcome>();
        if (sim::RunSweep(book, sweep, sim::WholeGrid(sweep), result, error,
                          &m_stopRequested, progress)) {
            outcome->sweep = sweep;
            outcome->partial = result.Partial;
            outcome->sessions = std::move(result.Sessions);
            // One summary per point, in the same order as the sessions, so a point's number works
            // as an index into both.
            for (const auto& sessions : outcome->sessions)
                outcome->summaries.push_back(sim::Summarize(sessions));
        } else {
            // A null outcome tells SweepFinished that there is nothing to show; m_sweep then stays
            // empty, as StartSweep left it.
            outcome.reset();
        }
        QMetaObject::invokeMethod(
            self,
            [self, outcome, partial = result.Partial, error] {
                if (self) self->SweepFinished(outcome, partial, error);
            },
            Qt::QueuedConnection);
    });
}

void CLabPage::SweepFinished(std::shared_ptr<SweepOutcome> outcome, bool partial,
                             std::string error) {
    if (m_worker) m_worker->join();
    m_worker.reset();
    SetRunning(false);
    if (!error.empty()) ShowMessage(error, "策略实验");
    if (outcome) m_sweep = std::move(outcome);
    m_bPartial = partial;
    m_progress->setValue(partial ? m_progress->value() : m_progress->maximum());
    m_status->setText(!m_sweep ? QStringLiteral("未完成")
                      : partial
                          ? QStringLiteral("已停止：每个参数点显示同样的已完成场次（部分结果）")
                          : QStringLiteral("完成：点击一个参数点看它的分布和走势"));
    ShowSweep();
    emit RunEnded();
}

// Redraws the grid from the stored summaries, so choosing another figure needs no new run.
void CLabPage::ShowSweep() {
    if (!m_sweep) {
        m_sweepView->SetPicture({});
    } else {
        const sim::SweepObjective* objective =
            sim::FindObjective(m_figure->currentData().toString().toStdString());
        if (objective) {
            // The type needs its namespace here: inside the class the bare name finds the member
            // function SweepPicture.
            vardane::SweepPicture picture =
                MakeSweepPicture(m_sweep->sweep, *objective, m_sweep->summaries,
                                 sim::BestPoint(m_sweep->summaries, *objective));
            // The figure, the settings and the band in the page's own words.
            picture.Objective = m_figure->currentText().toStdString();
            // Axis names arrive as the sweep's keys and are replaced by the captions of the
            // parameter boxes, for example stop-win by 止盈.
            for (std::string& name : picture.AxisNames)
                for (const auto& [label, key] : kSweepParams)
                    if (name == key) name = label;
            if (picture.Band == vardane::SweepPicture::BandKind::Profit)
                picture.BandLabel = "各场最终盈亏的 5%–95% 分位";
            else if (picture.Band == vardane::SweepPicture::BandKind::Share)
                picture.BandLabel = "比例的 5%–95% 置信区间";
            m_sweepView->SetPicture(std::move(picture));
        }
    }
    UpdateButtons();
}

QImage CLabPage::SweepPicture(QSize size) const {
    return RenderSweep(m_sweepView->Picture(), size, CSweepView::Texts());
}

void CLabPage::ShowPoint(size_t point) {
    // Clicks can arrive during a run, as the grid is not disabled; they are ignored, and so is a
    // point without a summary.
    if (m_worker || !m_sweep || point >= m_sweep->summaries.size()) return;
    // The point alone, on the same seed: the same sessions, now with their paths.
    sim::SweepSettings one = m_sweep->sweep;
    // The values have to be read while the axes still hold the whole grid; the loop then cuts each
    // axis down to the one value of this point.
    const std::vector<double> values = sim::PointValues(one, point);
    std::string label = one.Base.Strategy;
    for (size_t a = 0; a < one.Axes.size(); ++a) {
        one.Axes[a].Values = {values[a]};
        label +=
            (a ? ", " : " · ") + one.Axes[a].Name + " " + QString::number(values[a]).toStdString();
    }
    QPointer<CLabPage> self(this);
    StartWorker([=, this](const RuleBookPtr& book, const ProgressReport&) {
        // After the cut the grid has a single point, so index 0 here and in result.Sessions means
        // the clicked one. The run is repeated because the sweep keeps no profit paths, which the
        // fan needs.
        const std::unique_ptr<sim::CFanCollector> fan =
            sim::FanFor(sim::PointRun(one, 0), kPageFanSessions);
        sim::SweepResult result;
        std::string error;
        std::vector<Outcome> outcomes;
        if (sim::RunSweep(book, one, sim::WholeGrid(one), result, error,
                          &m_stopRequested, {}, fan.get())) {
            Outcome o;
            o.strategy = label;
            o.run = sim::PointRun(one, 0);
            o.summary = sim::Summarize(result.Sessions[0]);
            o.sessions = std::move(result.Sessions[0]);
            o.fan = fan->Bands();
            outcomes.push_back(std::move(o));
        }
        QMetaObject::invokeMethod(
            self,
            [self, outcomes = std::move(outcomes), partial = result.Partial, error]() mutable {
                if (self) self->Finished(std::move(outcomes), partial, error);
            },
            Qt::QueuedConnection);
    });
}

// The settings that repeat a run, each as line(name, value): Chinese names
// for the figures' CSV, the CLI's names for the sweep's (`english`).
namespace {
// Calls line once per setting, so both CSV exports list the same settings in the same order.
// Bankroll and the two stops are written with 17 digits, which read back as the same double.
template <typename Line>
void RunSettingLines(const sim::RunSettings& run, bool english, Line&& line) {
    const sim::SessionSettings& s = run.Session;
    const std::pair<const char*, QString> lines[] = {
        {english ? "seed" : "种子", QString::number(s.Seed)},
        {english ? "sessions" : "场次", QString::number(run.Sessions)},
        {english ? "shoes_per_session" : "每场靴数", QString::number(s.ShoesPerSession)},
        {english ? "decks" : "副数", QString::number(s.Shoe.Decks)},
        {english ? "cut_card" : "切牌位置", QString::number(s.Shoe.CutCard)},
        {english ? "bankroll" : "本金", QString::number(s.Bankroll, 'g', 17)},
        {english ? "stop_win" : "止盈", QString::number(s.StopWin, 'g', 17)},
        {english ? "stop_loss" : "止损", QString::number(s.StopLoss, 'g', 17)},
        {english ? "anti_kick_rounds" : "防踢回合", QString::number(s.Engine.AntiKickRounds)},
        {english ? "anti_kick_stake" : "防踢注码", QString::number(s.Engine.AntiKickStake)},
        {english ? "commission" : "庄佣金", QString::number(s.Engine.BankerCommission)}};
    for (const auto& [name, value] : lines) line(name, value);
}
}  // namespace

// One row per figure, numbers only, after a block of the settings that
// repeat the run.
QString CLabPage::OutcomesCsv() const {
    // Needs at least one outcome, which ExportCsv checks. The settings of the first one serve for
    // all, since the strategies of a comparison differ only in their name and share seed and
    // limits.
    const sim::RunSettings& run = m_outcomes.front().run;
    QString text;
    auto line = [&](const char* name, const QString& value) {
        text += "# " + QString::fromUtf8(name) + "," + value + "\n";
    };
    QStringList names;
    for (const Outcome& o : m_outcomes) names << QString::fromStdString(o.strategy);
    line("策略", names.join(','));
    RunSettingLines(run, false, line);
    if (m_bPartial) line("部分结果", QStringLiteral("停止时并非所有场次都已打完"));
    text += QStringLiteral("指标,") + names.join(',') + "\n";
    for (const Row& r : Rows()) {
        text += CsvLabel(r);
        // A figure that does not apply still writes its comma, so the columns stay in line with
        // the strategy names.
        for (const Outcome& o : m_outcomes) text += "," + FigureNumber(r, o.summary, o.run);
        text += "\n";
    }
    return text;
}

void CLabPage::ShowHelp() {
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("这些数字是什么意思"), Definitions(),
                    QMessageBox::Ok, this);
    box.setObjectName(QStringLiteral("labHelp"));
    box.setTextFormat(Qt::RichText);
    box.exec();
}

// The sweep's points, after a block of the run's settings.
QString CLabPage::SweepCsv() const {
    // Needs a stored sweep, which ExportCsv checks. The settings come from that sweep and not from
    // the controls, which may have been edited since.
    const sim::RunSettings& run = m_sweep->sweep.Base;
    QString text;
    auto line = [&](const char* name, const QString& value) {
        text += "# " + QString::fromUtf8(name) + "," + value + "\n";
    };
    line("strategy", QString::fromStdString(run.Strategy));
    RunSettingLines(run, true, line);
    for (const sim::SweepAxis& axis : m_sweep->sweep.Axes)
        line("vary", QString::fromStdString(axis.Spec));
    line("figure", m_figure->currentData().toString());
    if (m_sweep->partial)
        line("partial", QStringLiteral("stopped before every session was played"));
    return text + QString::fromStdString(sim::SweepPointsCsv(m_sweep->sweep, m_sweep->summaries));
}

}  // namespace vardane
