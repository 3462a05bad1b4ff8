// The strategy lab page: runs on worker threads with progress, stops at once
// keeping what finished, gives the figures of vardane-cli simulate with the
// same seed, compares strategies and exports.
#include "labpage.h"

#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QProgressBar>
#include <QSignalSpy>
#include <QSpinBox>
#include <QComboBox>
#include <QJsonArray>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QtTest>

#include "apptestutil.h"
#include "appmessages.h"
#include "modaldriver.h"
#include "sweepview.h"

using namespace vardane;

namespace {

// Drives a CLabPage built over the example stores through its own widgets, then checks what a run
// leaves in the outcomes, the sweep, the table and the exported files. Tests that run sessions
// tick strategies, fill the settings and either let RunToEnd wait for the finish or call OnStart
// and OnStop to cut a long run short. Work goes on while the event loop turns, and RunEnded marks
// the moment the results may be read. CliSimulate runs the command-line program as a separate
// process over the same configuration, and its JSON is the reference for the page's figures.
struct Fixture {
    // Declared before page, so it is destroyed after it: the page is built on stores.services.
    test::Stores stores;
    std::unique_ptr<CLabPage> page;
    Fixture() {
        // A constructor cannot return a failure, so qFatal ends the program here; the tests pick
        // strategies by the names in the examples.
        if (!stores.LoadExamples()) qFatal("examples do not load");
        page = std::make_unique<CLabPage>(stores.services, nullptr);
        page->RefreshPage();
    }
    // Sets the state of every item, so ticks from an earlier call are cleared and an empty list
    // unticks all. A name that is not in the list is passed over without a word.
    void Tick(const QStringList& names) {
        for (int i = 0; i < page->Strategies()->count(); ++i) {
            QListWidgetItem* item = page->Strategies()->item(i);
            item->setCheckState(names.contains(item->text()) ? Qt::Checked : Qt::Unchecked);
        }
    }
    // The 参数扫描 mode over the settings and ranges given (a second name of "" is 不变).
    void Sweep(const QString& first, const QString& range, const QString& second = {},
               const QString& range2 = {}) {
        page->ModeBox()->setCurrentIndex(1);
        // findData looks for the key stored with an item, such as stop-win, not the label on
        // screen. An unknown key gives -1, which leaves the box with no selection.
        page->ParamBox(0)->setCurrentIndex(page->ParamBox(0)->findData(first));
        page->RangeEdit(0)->setText(range);
        page->ParamBox(1)->setCurrentIndex(page->ParamBox(1)->findData(second));
        page->RangeEdit(1)->setText(range2);
    }
    bool RunToEnd(int timeoutMs = 60000) {
        // wait counts only signals that arrive while it turns the event loop, so RunEnded has to
        // come after OnStart has returned. If none comes, the result is false once timeoutMs has
        // passed.
        QSignalSpy ended(page.get(), &CLabPage::RunEnded);
        page->OnStart();
        return ended.wait(timeoutMs);
    }
};

QJsonObject CliSimulate(const QStringList& extra, const QString& command = "simulate") {
    QProcess cli;
    cli.start(QStringLiteral(VARDANE_CLI),
              QStringList{command, "--config", VARDANE_EXAMPLES, "--json"} + extra);
    if (!cli.waitForFinished(60000) || cli.exitCode() != 0) return {};
    return QJsonDocument::fromJson(cli.readAllStandardOutput()).object();
}

// Finds a row by its header text, which keeps the tests free of the row order. Without a match the
// result is -1, for which QTableWidget::item returns null, so the label must be one the table has.
int RowOf(const QTableWidget* table, const char* label) {
    for (int r = 0; r < table->rowCount(); ++r)
        if (table->verticalHeaderItem(r)->text() == QString::fromUtf8(label)) return r;
    return -1;
}

}  // namespace

class LabPageTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { test::InitAppEnvironment(); }

    void figuresAreThoseOfTheCliWithTheSameSeed() {
        Fixture f;
        f.Tick({"稳健跟龙"});
        f.page->SessionsBox()->setValue(400);
        f.page->ShoesBox()->setValue(2);
        f.page->SeedEdit()->setText("77");
        f.page->BankrollEdit()->setText("300");
        QVERIFY(f.RunToEnd());
        QVERIFY(!f.page->Running());
        QVERIFY(!f.page->Partial());
        QCOMPARE(f.page->Progress()->value(), f.page->Progress()->maximum());
        QCOMPARE(f.page->Outcomes().size(), size_t(1));
        const sim::RunSummary& s = f.page->Outcomes()[0].summary;

        const QJsonObject cli =
            CliSimulate({"--strategy", "稳健跟龙", "--sessions", "400", "--shoes-per-session", "2",
                         "--seed", "77", "--bankroll", "300"});
        QVERIFY(!cli.isEmpty());
        // JSON numbers are doubles, so the counters are converted before the comparison; whole
        // numbers stay exact up to 2^53.
        QCOMPARE(double(s.Sessions), cli["sessions"].toDouble());
        QCOMPARE(double(s.Coups), cli["coups"].toDouble());
        QCOMPARE(double(s.Turnover), cli["turnover"].toDouble());
        const QJsonObject profit = cli["profit"].toObject();
        QVERIFY(std::abs(s.Mean - profit["mean"].toDouble()) < 1e-9);
        // Profit is an array of percentiles, and index 3 is the one that matches the CLI's p50.
        QVERIFY(std::abs(s.Profit[3] - profit["p50"].toDouble()) < 1e-9);
        // Ruined is a fraction of the sessions, not a percentage. The table multiplies it by 100,
        // so 0.0525 would show as 5.25%.
        QVERIFY(std::abs(s.Ruined - cli["ruined"].toDouble()) < 1e-12);
        // The table shows them: one column, the mean in row 1, every row
        // with its definition.
        QTableWidget* table = f.page->Table();
        QCOMPARE(table->columnCount(), 1);
        QCOMPARE(table->item(1, 0)->text(), QString::number(s.Mean, 'f', 2));
        for (int r = 0; r < table->rowCount(); ++r) {
            QVERIFY(!table->verticalHeaderItem(r)->toolTip().isEmpty());
            // Cells repeat the header's tooltip, so the definition shows wherever the pointer
            // rests in the row.
            QCOMPARE(table->item(r, 0)->toolTip(), table->verticalHeaderItem(r)->toolTip());
        }
        QCOMPARE(table->item(RowOf(table, "破产率"), 0)->text(),
                 QString::number(s.Ruined * 100, 'f', 2) + "%");
        // The bankroll holds: no session loses more than it.
        QVERIFY(s.Ruined > 0);
        QVERIFY(s.Profit[0] >= -300);
        for (const sim::SessionFigures& session : f.page->Outcomes()[0].sessions)
            QVERIFY(session.Profit >= -300);
    }

    void stopEndsAtOnceKeepingTheSessionsFinished() {
        Fixture f;
        f.Tick({"稳健跟龙"});
        // Large enough that the run is still going when OnStop is called; a run that finished
        // first would not be partial.
        f.page->SessionsBox()->setValue(1'000'000);
        QSignalSpy ended(f.page.get(), &CLabPage::RunEnded);
        f.page->OnStart();
        QVERIFY(f.page->Running());
        // The rate in the status text shows that sessions have been completed, which the check for
        // done > 0 relies on. Stopping straight after OnStart could leave nothing to keep.
        QTRY_VERIFY_WITH_TIMEOUT(f.page->Status()->text().contains(QStringLiteral("场/秒")), 30000);
        QVERIFY(f.page->Status()->text().contains(QStringLiteral("约剩")));
        f.page->OnStop();
        // The stop is asked for here but completes through the event loop, so the outcomes are
        // read only after RunEnded.
        QVERIFY(ended.wait(10000));
        QVERIFY(f.page->Partial());
        QCOMPARE(f.page->Outcomes().size(), size_t(1));
        // The summary counts the sessions that finished, not the number asked for, so its figures
        // rest on real results alone.
        const uint64_t done = f.page->Outcomes()[0].summary.Sessions;
        QVERIFY(done > 0 && done < 1'000'000);
        QVERIFY(f.page->Status()->text().contains(QStringLiteral("部分")));
    }

    void comparesStrategiesAndExports() {
        Fixture f;
        f.Tick({"稳健跟龙", "分层单跳"});
        f.page->SessionsBox()->setValue(200);
        QVERIFY(f.RunToEnd());
        QCOMPARE(f.page->Table()->columnCount(), 2);
        // Columns stand in the order of the outcomes: column 1 here is the strategy whose summary
        // is read from Outcomes()[1] below.
        QCOMPARE(f.page->Table()->horizontalHeaderItem(1)->text(), QStringLiteral("分层单跳"));
        test::DataDir out;
        QVERIFY(f.page->ExportPng(out.file("lab.png")));
        QCOMPARE(QImage(out.file("lab.png")).size(), QSize(1400, 800));
        QVERIFY(f.page->ExportCsv(out.file("lab.csv")));
        QFile csv(out.file("lab.csv"));
        QVERIFY(csv.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(csv.readAll()).split('\n', Qt::SkipEmptyParts);
        // The settings that repeat the run, then one row of numbers per figure.
        for (const char* line : {"# 策略,稳健跟龙,分层单跳", "# 种子,1", "# 场次,200", "# 每场靴数,1",
                                 "# 副数,8", "# 切牌位置,14", "# 本金,0", "# 止盈,0", "# 止损,0",
                                 "指标,稳健跟龙,分层单跳"})
            QVERIFY2(lines.contains(QString::fromUtf8(line)), line);
        // Splits the line of one figure into its cells: 0 is the label, 1 the first strategy, 2
        // the second. The label is escaped because some hold parentheses, as in "盈利场次占比 (%)". The
        // ^ keeps "场次" from matching the settings line "# 场次,200", and the comma keeps it from
        // matching a longer label.
        const auto row = [&](const QString& label) {
            return lines.filter(QRegularExpression("^" + QRegularExpression::escape(label) + ","))
                .value(0)
                .split(',');
        };
        const sim::RunSummary& s = f.page->Outcomes()[1].summary;
        // QCOMPARE allows doubles a relative difference of about 1e-12, so the file must carry far
        // more digits than the two decimals of the table.
        QCOMPARE(row("平均盈亏").value(2).toDouble(), s.Mean);
        QCOMPARE(row("盈利场次占比 (%)").value(2).toDouble(), s.Ahead * 100);
        QCOMPARE(row("场次").value(1), QStringLiteral("200"));
        // Without a bankroll nothing is ruined: no figure, not 0 %.
        QCOMPARE(row("破产率 (%)"), QStringList({"破产率 (%)", "", ""}));
        QCOMPARE(f.page->Table()->item(RowOf(f.page->Table(), "破产率"), 0)->text(),
                 QStringLiteral("—"));

        // A new run clears the old figures and exports nothing until it ends.
        f.page->SessionsBox()->setValue(1'000'000);
        QSignalSpy ended(f.page.get(), &CLabPage::RunEnded);
        f.page->OnStart();
        QVERIFY(f.page->Running());
        QVERIFY(f.page->Outcomes().empty());
        QCOMPARE(f.page->Table()->columnCount(), 0);
        // ExportCsv reports the refusal through its return value; there are no outcomes to write
        // at this point.
        QVERIFY(!f.page->ExportCsv(out.file("again.csv")));
        for (const char* name : {"图表", "导出PNG", "导出CSV"}) {
            const auto buttons = f.page->findChildren<QPushButton*>();
            // The buttons are found by their caption, so a changed caption makes this check fail
            // as well as an enabled button.
            const auto it = std::find_if(buttons.begin(), buttons.end(), [&](QPushButton* b) {
                return b->text() == QString::fromUtf8(name);
            });
            QVERIFY2(it != buttons.end() && !(*it)->isEnabled(), name);
        }
        f.page->OnStop();
        QVERIFY(ended.wait(30000));
        QVERIFY(!f.page->Running());
    }

    void helpExplainsEveryFigure() {
        Fixture f;
        QVERIFY(f.page->HelpLink()->text().contains(QStringLiteral("这些数字是什么意思")));
        QString shown;
        // Has to be set up before the link is activated: the message box holds up the emit below
        // until it is closed. The handler copies the text first and then closes the box, which
        // lets the test go on.
        test::OnNextModal([&](QWidget* w) {
            if (auto* box = qobject_cast<QMessageBox*>(w)) shown = box->text();
            w->close();
        });
        emit f.page->HelpLink()->linkActivated(QStringLiteral("#"));
        for (int r = 0; r < f.page->Table()->rowCount(); ++r)
            QVERIFY(shown.contains(f.page->Table()->verticalHeaderItem(r)->text()));
        QVERIFY(shown.contains(QStringLiteral("剩余本金")));
    }

    void sweepPointsAreTheClisAndAClickShowsOne() {
        Fixture f;
        f.Tick({"稳健跟龙"});
        f.page->SessionsBox()->setValue(300);
        f.page->SeedEdit()->setText("5");
        // The range 100:300:100 stands for 100, 200 and 300, and the list 200,500 for two values,
        // so the grid has 3 x 2 = 6 points.
        f.Sweep("stop-win", "100:300:100", "bankroll", "200,500");
        QVERIFY(f.RunToEnd());
        QVERIFY(!f.page->Partial());
        QVERIFY(f.page->Sweep());
        const auto& summaries = f.page->Sweep()->summaries;
        QCOMPARE(summaries.size(), size_t(6));
        // The same ranges go to the CLI as --vary name=range, in the same order. That order fixes
        // the numbering of the points, and the loop below compares them index by index.
        const QJsonObject cli = CliSimulate({"--strategy", "稳健跟龙", "--sessions", "300", "--seed",
                                             "5", "--vary", "stop-win=100:300:100", "--vary",
                                             "bankroll=200,500"},
                                            "sweep");
        const QJsonArray points = cli["points"].toArray();
        QCOMPARE(points.size(), 6);
        for (int i = 0; i < 6; ++i) {
            const QJsonObject point = points[i].toObject();
            QVERIFY(std::abs(summaries[i].Mean - point["profit"].toObject()["mean"].toDouble()) <
                    1e-9);
            QCOMPARE(double(summaries[i].Turnover), point["turnover"].toDouble());
        }
        // The heatmap of the figure chosen; a click on a cell shows that point.
        const SweepPicture& picture = f.page->SweepView()->Picture();
        QCOMPARE(picture.Values.size(), size_t(6));
        // Best is the index of a point, not its value, so it can be compared directly with the
        // point number the CLI reports.
        QCOMPARE(picture.Best, int64_t(cli["best"].toObject()["point"].toInt()));
        // Drawn with the page's names for the figure and the settings.
        QCOMPARE(QString::fromStdString(picture.Objective), f.page->FigureBox()->currentText());
        QCOMPARE(picture.AxisNames, (std::vector<std::string>{"止盈", "本金"}));
        f.page->resize(1000, 640);
        f.page->show();
        // PointAt works on the view's laid-out geometry, so the page needs its size and must be on
        // screen before a cell is looked up or clicked.
        QVERIFY(QTest::qWaitForWindowExposed(f.page.get()));
        CSweepView* view = f.page->SweepView();
        const QPoint at = view->rect().center();
        const int point = view->PointAt(at);
        QVERIFY(point >= 0);
        // Created after the sweep has ended, so it sees only the run that the click starts.
        QSignalSpy ended(f.page.get(), &CLabPage::RunEnded);
        QTest::mouseClick(view, Qt::LeftButton, {}, at);
        QVERIFY(ended.wait(60000));
        QCOMPARE(f.page->Outcomes().size(), size_t(1));
        const CLabPage::Outcome& shown = f.page->Outcomes()[0];
        // Running the point by itself must give the mean it had within the sweep: the same seed
        // and settings lead to the same sessions.
        QCOMPARE(shown.summary.Mean, summaries[size_t(point)].Mean);
        QVERIFY(!shown.fan.Coups.empty());
        QVERIFY(!f.page->Picture({900, 600}).isNull());

        test::DataDir out;
        QVERIFY(f.page->ExportPng(out.file("sweep.png")));
        // The sweep is still what gets exported although a single point is now shown: its picture
        // is 1200 x 800, while the strategy comparison gives 1400 x 800.
        QCOMPARE(QImage(out.file("sweep.png")).size(), QSize(1200, 800));
        QVERIFY(f.page->ExportCsv(out.file("sweep.csv")));
        QFile csv(out.file("sweep.csv"));
        QVERIFY(csv.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(csv.readAll()).split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines[0], QStringLiteral("# strategy,稳健跟龙"));
        QVERIFY(lines.contains(QStringLiteral("# seed,5")));
        QVERIFY(lines.contains(QStringLiteral("# vary,bankroll=200,500")));
        // indexOf with a regular expression must match the whole line, hence the .* for the figure
        // columns. It gives -1 when there is no such line, and 0 would mean that no settings come
        // before the header.
        const int header = int(lines.indexOf(QRegularExpression("point,stop-win,bankroll,.*")));
        QVERIFY(header > 0);
        // Every line after the header is a point: with the header at index 10, 17 lines leave 17 -
        // 10 - 1 = 6.
        QCOMPARE(lines.size() - header - 1, 6);
    }

    void sweepStopsKeepingTheSameSessionsForEveryPoint() {
        Fixture f;
        f.Tick({"稳健跟龙"});
        f.page->SessionsBox()->setValue(1'000'000);
        // One setting with two values makes two points, the least that can show whether a stop
        // leaves them level.
        f.Sweep("stake.scale", "1,2");
        QSignalSpy ended(f.page.get(), &CLabPage::RunEnded);
        f.page->OnStart();
        QTRY_VERIFY_WITH_TIMEOUT(f.page->Status()->text().contains(QStringLiteral("约剩")), 30000);
        f.page->OnStop();
        QVERIFY(ended.wait(30000));
        QVERIFY(f.page->Partial());
        QVERIFY(f.page->Sweep());
        const auto& sessions = f.page->Sweep()->sessions;
        QVERIFY(!sessions[0].empty() && sessions[0].size() < 1'000'000);
        // Equal counts keep the points comparable: a point with more sessions than its neighbour
        // would differ by its sample and not only by its setting.
        QCOMPARE(sessions[1].size(), sessions[0].size());
        QVERIFY(f.page->Status()->text().contains(QStringLiteral("部分")));
    }

    void badSweepSettingsAreRefused() {
        Fixture f;
        AppMessageRecorder messages;
        f.Tick({"稳健跟龙", "分层单跳"});
        f.Sweep("stop-win", "1,2");
        f.page->OnStart();
        f.Tick({"稳健跟龙"});
        // The range starts at 5 and steps upwards to an end of 1, so it holds no usable series;
        // the message must quote the setting and range as typed.
        f.Sweep("stop-win", "5:1:1");
        f.page->OnStart();
        // Both axes name the same setting, which would give each point two values for it.
        f.Sweep("stop-win", "1,2", "stop-win", "3");
        f.page->OnStart();
        // Three starts, three messages: each refusal reports once, and the texts are kept in the
        // order of the starts.
        QCOMPARE(messages.texts().size(), size_t(3));
        QCOMPARE(messages.texts()[0], std::string("参数扫描只用一个策略：请只勾选一个"));
        QVERIFY(messages.texts()[1].find("stop-win=5:1:1") != std::string::npos);
        QVERIFY(messages.texts()[2].find("twice") != std::string::npos);
        QVERIFY(!f.page->Running());
        QVERIFY(!f.page->Sweep());
    }

    void badSettingsAreRefusedAndNothingRuns() {
        Fixture f;
        AppMessageRecorder messages;
        f.Tick({});
        f.page->OnStart();
        f.Tick({"稳健跟龙"});
        f.page->SeedEdit()->setText("x");
        f.page->OnStart();
        // Puts the seed right again, so that the negative stop-loss is the only thing left to
        // refuse.
        f.page->SeedEdit()->setText("1");
        f.page->StopLossEdit()->setText("-5");
        f.page->OnStart();
        QCOMPARE(messages.texts().size(), size_t(3));
        QCOMPARE(messages.texts()[0], std::string("请勾选至少一个策略"));
        QVERIFY(!f.page->Running());
        QVERIFY(f.page->Outcomes().empty());
    }
};

QTEST_MAIN(LabPageTest)
#include "labpage_test.moc"
