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
#include <QTableWidget>
#include <QtTest>

#include "apptestutil.h"
#include "appmessages.h"
#include "sweepview.h"

using namespace vardane;

namespace {

struct Fixture {
    test::Stores stores;
    std::unique_ptr<CLabPage> page;
    Fixture() {
        if (!stores.LoadExamples()) qFatal("examples do not load");
        page = std::make_unique<CLabPage>(stores.services, nullptr);
        page->RefreshPage();
    }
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
        page->ParamBox(0)->setCurrentIndex(page->ParamBox(0)->findData(first));
        page->RangeEdit(0)->setText(range);
        page->ParamBox(1)->setCurrentIndex(page->ParamBox(1)->findData(second));
        page->RangeEdit(1)->setText(range2);
    }
    bool RunToEnd(int timeoutMs = 60000) {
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
        QCOMPARE(double(s.Sessions), cli["sessions"].toDouble());
        QCOMPARE(double(s.Coups), cli["coups"].toDouble());
        QCOMPARE(double(s.Turnover), cli["turnover"].toDouble());
        const QJsonObject profit = cli["profit"].toObject();
        QVERIFY(std::abs(s.Mean - profit["mean"].toDouble()) < 1e-9);
        QVERIFY(std::abs(s.Profit[3] - profit["p50"].toDouble()) < 1e-9);
        QVERIFY(std::abs(s.Ruined - cli["ruined"].toDouble()) < 1e-12);
        // The table shows them: one column, the mean in row 1.
        QCOMPARE(f.page->Table()->columnCount(), 1);
        QCOMPARE(f.page->Table()->item(1, 0)->text(), QString::number(s.Mean, 'f', 2));
    }

    void stopEndsAtOnceKeepingTheSessionsFinished() {
        Fixture f;
        f.Tick({"稳健跟龙"});
        f.page->SessionsBox()->setValue(1'000'000);
        QSignalSpy ended(f.page.get(), &CLabPage::RunEnded);
        f.page->OnStart();
        QVERIFY(f.page->Running());
        QTRY_VERIFY_WITH_TIMEOUT(f.page->Status()->text().contains(QStringLiteral("局/秒")), 30000);
        QVERIFY(f.page->Status()->text().contains(QStringLiteral("约剩")));
        f.page->OnStop();
        QVERIFY(ended.wait(10000));
        QVERIFY(f.page->Partial());
        QCOMPARE(f.page->Outcomes().size(), size_t(1));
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
        QCOMPARE(f.page->Table()->horizontalHeaderItem(1)->text(), QStringLiteral("分层单跳"));
        test::DataDir out;
        QVERIFY(f.page->ExportPng(out.file("lab.png")));
        QCOMPARE(QImage(out.file("lab.png")).size(), QSize(1400, 800));
        QVERIFY(f.page->ExportCsv(out.file("lab.csv")));
        QFile csv(out.file("lab.csv"));
        QVERIFY(csv.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(csv.readAll()).split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines[0], QStringLiteral("figure,稳健跟龙,分层单跳"));
        QCOMPARE(lines[2].section(',', 1, 1), f.page->Table()->item(1, 0)->text());
    }

    void sweepPointsAreTheClisAndAClickShowsOne() {
        Fixture f;
        f.Tick({"稳健跟龙"});
        f.page->SessionsBox()->setValue(300);
        f.page->SeedEdit()->setText("5");
        f.Sweep("stop-win", "100:300:100", "bankroll", "200,500");
        QVERIFY(f.RunToEnd());
        QVERIFY(!f.page->Partial());
        QVERIFY(f.page->Sweep());
        const auto& summaries = f.page->Sweep()->summaries;
        QCOMPARE(summaries.size(), size_t(6));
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
        QCOMPARE(picture.Best, int64_t(cli["best"].toObject()["point"].toInt()));
        f.page->resize(1000, 640);
        f.page->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.page.get()));
        CSweepView* view = f.page->SweepView();
        const QPoint at = view->rect().center();
        const int point = view->PointAt(at);
        QVERIFY(point >= 0);
        QSignalSpy ended(f.page.get(), &CLabPage::RunEnded);
        QTest::mouseClick(view, Qt::LeftButton, {}, at);
        QVERIFY(ended.wait(60000));
        QCOMPARE(f.page->Outcomes().size(), size_t(1));
        const CLabPage::Outcome& shown = f.page->Outcomes()[0];
        QCOMPARE(shown.summary.Mean, summaries[size_t(point)].Mean);
        QVERIFY(!shown.fan.Coups.empty());
        QVERIFY(!f.page->Picture({900, 600}).isNull());

        test::DataDir out;
        QVERIFY(f.page->ExportPng(out.file("sweep.png")));
        QCOMPARE(QImage(out.file("sweep.png")).size(), QSize(1200, 800));
        QVERIFY(f.page->ExportCsv(out.file("sweep.csv")));
        QFile csv(out.file("sweep.csv"));
        QVERIFY(csv.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(csv.readAll()).split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines[0], QStringLiteral("# strategy,稳健跟龙"));
        QVERIFY(lines.contains(QStringLiteral("# seed,5")));
        QVERIFY(lines.contains(QStringLiteral("# vary,bankroll=200,500")));
        const int header = int(lines.indexOf(QRegularExpression("point,stop-win,bankroll,.*")));
        QVERIFY(header > 0);
        QCOMPARE(lines.size() - header - 1, 6);
    }

    void sweepStopsKeepingTheSameSessionsForEveryPoint() {
        Fixture f;
        f.Tick({"稳健跟龙"});
        f.page->SessionsBox()->setValue(1'000'000);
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
        f.Sweep("stop-win", "5:1:1");
        f.page->OnStart();
        f.Sweep("stop-win", "1,2", "stop-win", "3");
        f.page->OnStart();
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
