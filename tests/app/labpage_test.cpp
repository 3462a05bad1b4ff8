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
#include <QTableWidget>
#include <QtTest>

#include "apptestutil.h"
#include "appmessages.h"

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
    bool RunToEnd(int timeoutMs = 60000) {
        QSignalSpy ended(page.get(), &CLabPage::RunEnded);
        page->OnStart();
        return ended.wait(timeoutMs);
    }
};

QJsonObject CliSimulate(const QStringList& extra) {
    QProcess cli;
    cli.start(QStringLiteral(VARDANE_CLI),
              QStringList{"simulate", "--config", VARDANE_EXAMPLES, "--json"} + extra);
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
