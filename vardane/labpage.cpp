#include "labpage.h"

#include <QDialog>
#include <QFileDialog>
#include <QHeaderView>
#include <QImageWriter>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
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

namespace vardane {

namespace {

// The page keeps the profit path of at most this many sessions for its fan.
constexpr uint64_t kPageFanSessions = 100'000;

// The table's rows: a label and the figure of a summary.
struct Row {
    const char* label;
    QString (*text)(const sim::RunSummary&);
};

QString Fixed(double v, int decimals = 2) {
    return QString::number(v, 'f', decimals);
}
QString Percent(double v, int decimals = 2) {
    return QString::number(v * 100, 'f', decimals) + "%";
}

const std::vector<Row>& Rows() {
    static const std::vector<Row> rows = {
        {"局数", [](const sim::RunSummary& s) { return QString::number(s.Sessions); }},
        {"平均盈亏", [](const sim::RunSummary& s) { return Fixed(s.Mean); }},
        {"标准误差", [](const sim::RunSummary& s) { return Fixed(s.Stderr); }},
        {"5% 分位", [](const sim::RunSummary& s) { return Fixed(s.Profit[1]); }},
        {"中位数", [](const sim::RunSummary& s) { return Fixed(s.Profit[3]); }},
        {"95% 分位", [](const sim::RunSummary& s) { return Fixed(s.Profit[5]); }},
        {"盈利局占比", [](const sim::RunSummary& s) { return Percent(s.Ahead); }},
        {"破产率", [](const sim::RunSummary& s) { return Percent(s.Ruined); }},
        {"每单位流水盈亏", [](const sim::RunSummary& s) { return Percent(s.Edge, 3); }},
        {"回撤 95% 分位", [](const sim::RunSummary& s) { return Fixed(s.Drawdown[1]); }},
        {"总流水", [](const sim::RunSummary& s) { return QString::number(s.Turnover); }},
        {"总手数", [](const sim::RunSummary& s) { return QString::number(s.Coups); }},
    };
    return rows;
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
        m_label->setPixmap(QPixmap::fromImage(m_page.Picture(m_label->size())));
    }

private:
    const CLabPage& m_page;
    QLabel* m_label;
};

}  // namespace

CLabPage::CLabPage(AppContext& services, QWidget* parent)
    : CDialogResize(parent), m_services(services) {
    setObjectName(QStringLiteral("CLabPage"));
    resize(566, 194);
    AddControl(kStrategiesLabel, new QLabel(QStringLiteral("策略"), this), 8, 4, 120, 18);
    m_strategies = AddControl(kStrategies, new QListWidget(this), 8, 22, 130, 164);
    m_strategies->setToolTip(QStringLiteral("勾选要比较的策略：每个策略打同样的牌靴"));

    auto label = [this](int id, const char* text, int y) {
        AddControl(id, new QLabel(QString::fromUtf8(text), this), 146, y, 62, 22);
    };
    label(kSessionsLabel, "局数", 4);
    m_sessions = AddControl(kSessions, new QSpinBox(this), 210, 4, 100, 22);
    // Each session's figures are kept for the percentiles: a million is about 100 MB.
    m_sessions->setRange(1, 1'000'000);
    m_sessions->setValue(10000);
    label(kShoesLabel, "每局靴数", 28);
    m_shoes = AddControl(kShoes, new QSpinBox(this), 210, 28, 100, 22);
    m_shoes->setRange(1, 1000);
    label(kBankrollLabel, "本金", 52);
    m_bankroll = AddControl(kBankroll, new QLineEdit(this), 210, 52, 100, 22);
    m_bankroll->setPlaceholderText(QStringLiteral("不限"));
    label(kStopWinLabel, "止盈", 76);
    m_stopWin = AddControl(kStopWin, new QLineEdit(this), 210, 76, 100, 22);
    m_stopWin->setPlaceholderText(QStringLiteral("不设"));
    label(kStopLossLabel, "止损", 100);
    m_stopLoss = AddControl(kStopLoss, new QLineEdit(this), 210, 100, 100, 22);
    m_stopLoss->setPlaceholderText(QStringLiteral("不设"));
    label(kSeedLabel, "种子", 124);
    m_seed = AddControl(kSeed, new QLineEdit(QStringLiteral("1"), this), 210, 124, 100, 22);
    m_seed->setToolTip(QStringLiteral("同样的种子给出同样的牌靴和结果"));
    m_start = AddControl(kStart, new QPushButton(QStringLiteral("开始"), this), 146, 156, 78, 26);
    m_stop = AddControl(kStop, new QPushButton(QStringLiteral("停止"), this), 232, 156, 78, 26);

    m_progress = AddControl(kProgress, new QProgressBar(this), 318, 4, 240, 18);
    m_status = AddControl(kStatus, new QLabel(QStringLiteral("未运行"), this), 318, 24, 240, 18);
    m_table = AddControl(kFigures, new QTableWidget(this), 318, 44, 240, 110);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->verticalHeader()->setDefaultSectionSize(18);
    m_picture =
        AddControl(kPicture, new QPushButton(QStringLiteral("图表"), this), 318, 160, 70, 26);
    m_png = AddControl(kPng, new QPushButton(QStringLiteral("导出PNG"), this), 398, 160, 76, 26);
    m_csv = AddControl(kCsv, new QPushButton(QStringLiteral("导出CSV"), this), 482, 160, 76, 26);

    connect(m_start, &QPushButton::clicked, this, &CLabPage::OnStart);
    connect(m_stop, &QPushButton::clicked, this, &CLabPage::OnStop);
    connect(m_picture, &QPushButton::clicked, this, [this] {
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
}

CLabPage::~CLabPage() {
    m_stopRequested = true;
    if (m_worker) m_worker->join();
}

std::vector<ResizeMapEntry> CLabPage::GetResizeMap() const {
    return {{kStrategies, RESIZE_SIZE_Y}, {kProgress, RESIZE_SIZE_X},
            {kStatus, RESIZE_SIZE_X},     {kFigures, RESIZE_SIZE_X | RESIZE_SIZE_Y},
            {kPicture, RESIZE_MOVE_Y},    {kPng, RESIZE_MOVE_Y},
            {kCsv, RESIZE_MOVE_Y},        {-1, 0}};
}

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
        const bool tick =
            ticked.count(item->text()) || (ticked.empty() && m_strategies->count() == 1);
        item->setCheckState(tick ? Qt::Checked : Qt::Unchecked);
    }
}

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
    run.Threads = std::max(1u, std::thread::hardware_concurrency());
    for (const std::string& name : names) {
        run.Strategy = name;
        if (auto why = sim::CheckRunSettings(run); !why.empty()) {
            ShowMessage(why, "策略实验");
            return false;
        }
    }
    return true;
}

void CLabPage::OnStart() {
    if (m_worker) return;
    sim::RunSettings run;
    std::vector<std::string> names;
    if (!ReadSettings(run, names)) return;
    m_stopRequested = false;
    SetRunning(true);
    m_progress->setRange(0, 1000);
    m_progress->setValue(0);
    m_status->setText(QStringLiteral("运行中…"));
    QPointer<CLabPage> self(this);
    CRuleManager& rules = m_services.ws.Rules();
    CMoneryManager& moneys = m_services.ws.Moneys();
    CStrategyManager& strategies = m_services.ws.Strategies();
    m_worker = std::make_unique<std::thread>([=, this, &rules, &moneys, &strategies] {
        const auto started = std::chrono::steady_clock::now();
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
            auto progress = [&, k](uint64_t done) {
                const double s =
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - started)
                        .count();
                const uint64_t all = k * run.Sessions + done;
                QMetaObject::invokeMethod(
                    self,
                    [self, all, total, s] {
                        if (self) self->Progressed(all, total, s);
                    },
                    Qt::QueuedConnection);
            };
            if (!sim::RunSessions(rules, moneys, strategies, one, result, error, &m_stopRequested,
                                  progress))
                break;
            Outcome o;
            o.strategy = names[k];
            o.summary = sim::Summarize(result.Sessions);
            o.sessions = std::move(result.Sessions);
            o.firstSession = one.FirstSession;
            o.fan = fan->Bands();
            partial = partial || result.Partial;
            outcomes.push_back(std::move(o));
        }
        partial = partial || outcomes.size() < names.size();
        QMetaObject::invokeMethod(
            self,
            [self, outcomes = std::move(outcomes), partial, error]() mutable {
                if (self) self->Finished(std::move(outcomes), partial, error);
            },
            Qt::QueuedConnection);
    });
}

void CLabPage::OnStop() {
    m_stopRequested = true;
}

void CLabPage::Progressed(uint64_t done, uint64_t total, double seconds) {
    if (!m_worker) return;
    m_progress->setValue(int(1000.0 * double(done) / double(std::max<uint64_t>(1, total))));
    const double rate = seconds > 0 ? double(done) / seconds : 0;
    m_status->setText(QStringLiteral("%1/%2 局，%3 局/秒，约剩 %4 秒")
                          .arg(done)
                          .arg(total)
                          .arg(rate, 0, 'f', 0)
                          .arg(rate > 0 ? double(total - done) / rate : 0.0, 0, 'f', 0));
}

void CLabPage::Finished(std::vector<Outcome> outcomes, bool partial, std::string error) {
    if (m_worker) m_worker->join();
    m_worker.reset();
    SetRunning(false);
    if (!error.empty()) ShowMessage(error, "策略实验");
    m_outcomes = std::move(outcomes);
    m_bPartial = partial;
    m_progress->setValue(partial ? m_progress->value() : m_progress->maximum());
    m_status->setText(m_outcomes.empty() ? QStringLiteral("未完成")
                      : partial ? QStringLiteral("已停止：显示已完成的局（部分结果）")
                                : QStringLiteral("完成"));
    ShowOutcomes();
    emit RunEnded();
}

void CLabPage::ShowOutcomes() {
    const auto& rows = Rows();
    m_table->clear();
    m_table->setRowCount(int(rows.size()));
    m_table->setColumnCount(int(m_outcomes.size()));
    QStringList labels;
    for (const Row& r : rows) labels << QString::fromUtf8(r.label);
    m_table->setVerticalHeaderLabels(labels);
    QStringList names;
    for (size_t c = 0; c < m_outcomes.size(); ++c) {
        names << QString::fromStdString(m_outcomes[c].strategy);
        for (size_t r = 0; r < rows.size(); ++r) {
            auto* item = new QTableWidgetItem(rows[r].text(m_outcomes[c].summary));
            item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            m_table->setItem(int(r), int(c), item);
        }
    }
    m_table->setHorizontalHeaderLabels(names);
    const bool any = !m_outcomes.empty();
    m_picture->setEnabled(any);
    m_png->setEnabled(any);
    m_csv->setEnabled(any);
}

QImage CLabPage::Picture(QSize size) const {
    std::vector<LabPicture> pictures;
    for (const Outcome& o : m_outcomes)
        pictures.push_back(MakeLabPicture(o.strategy, o.sessions, o.summary, o.fan));
    return RenderLab(pictures, size);
}

bool CLabPage::ExportPng(const QString& file) const {
    if (m_outcomes.empty()) return false;
    const int width = std::min<int>(10000, std::max<int>(1200, 700 * int(m_outcomes.size())));
    QImageWriter writer(file, "png");
    return writer.write(Picture(QSize(width, 800)));
}

bool CLabPage::ExportCsv(const QString& file) const {
    if (m_outcomes.empty()) return false;
    QString text = QStringLiteral("figure");
    for (const Outcome& o : m_outcomes) text += "," + QString::fromStdString(o.strategy);
    text += "\n";
    for (const Row& r : Rows()) {
        text += QString::fromUtf8(r.label);
        for (const Outcome& o : m_outcomes) text += "," + r.text(o.summary);
        text += "\n";
    }
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly)) return false;
    out.write(text.toUtf8());
    return out.commit();
}

void CLabPage::SetRunning(bool running) {
    m_start->setEnabled(!running);
    m_stop->setEnabled(running);
    m_strategies->setEnabled(!running);
}

}  // namespace vardane
