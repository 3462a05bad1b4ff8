// Live mode end to end on a real X server (run under xvfb-run): the practice
// table deals in its own window, the 实盘 page follows it through the X11
// desktop, the bets the engine decides land on the table's areas with the
// right chips (the table's own record is compared with the engine's), a live
// limit stops the session and its alert reaches a local SMTP server. A second
// session loses its window mid-way: the page says so and stays usable.
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QSpinBox>
#include <QtTest>

#include "apptestutil.h"
#include "engine/harlowserver.h"
#include "livepage.h"
#include "mailserver.h"
#include "qttimer.h"
#include "x11desktop.h"

using namespace vardane;

namespace {

// A strategy that bets 10 on the banker after every result.
const char* kRules = R"([{"Name":"每手庄","Notes":"","BackUp":0,"IgnoreHe":0,"Directorys":[
  {"eKeys":[1,0,0,0,0,0,0,0,0,0],"eBuys":[1,0,0,0,0,0,0,0,0,0]},
  {"eKeys":[2,0,0,0,0,0,0,0,0,0],"eBuys":[1,0,0,0,0,0,0,0,0,0]},
  {"eKeys":[3,0,0,0,0,0,0,0,0,0],"eBuys":[1,0,0,0,0,0,0,0,0,0]}]}])";
const char* kMonerys = R"([{"Name":"平注","Notes":"","Layer":0,"Directorys":[
  {"Idx":1,"Monery":10,"SuccessJump":1,"FaildJump":1,"SuccessNum":0,"FaildNum":0}]}])";
const char* kStrategies = R"([{"Name":"跟庄","Directorys":[
  {"Idx":1,"Rule":"每手庄","Monery":"平注","Win":100000,"WinJumpIdx":1,"Faild":100000,"FaildJumpIdx":1}]}])";

struct Session {
    test::DataDir dir;
    test::LocalSmtpServer smtp{dir.path(), "starttls", "alice", "pw-4410"};
    CQtTimer timer;
    std::unique_ptr<CWorkspace> ws;
    CX11Desktop desktop;
    std::unique_ptr<AppContext> services;
    QProcess table;
    std::unique_ptr<CLivePage> page;

    Session() {
        QDir().mkpath(dir.file("platforms"));
        QFile::copy(QStringLiteral(VARDANE_EXAMPLES) + "/platforms/练习台.dat",
                    dir.file("platforms/练习台.dat"));
        dir.write("rules.json", kRules);
        dir.write("monerys.json", kMonerys);
        dir.write("strategys.json", kStrategies);
        dir.write("vardane.ini",
                  QString("[Installation]\nMailServer=127.0.0.1\nMailPort=%1\nMailLogin=alice\n"
                          "MailPassword=pw-4410\nMailSender=alerts@example.com\n"
                          "MailSecurity=starttls\nMailCaFile=%2\n")
                      .arg(smtp.Port())
                      .arg(QString::fromStdString(smtp.CaFile()))
                      .toUtf8());
        WorkspaceOptions options(dir.path());
        options.cookieFile = dir.path() + "cookies.txt";
        options.captureTimer = &timer;
        options.alertPoster = [](std::function<void()> call) {
            QMetaObject::invokeMethod(qApp, std::move(call), Qt::QueuedConnection);
        };
        ws = std::make_unique<CWorkspace>(std::move(options));
        std::vector<std::string> errors;
        if (!ws->Load(false, &errors)) qFatal("stores do not load");
        services = std::make_unique<AppContext>(*ws);
        services->desktop = &desktop;
    }
    ~Session() {
        page.reset();
        if (table.state() != QProcess::NotRunning) {
            table.kill();
            table.waitForFinished(5000);
        }
    }
    QString Record() const { return dir.file("table-record.jsonl"); }
    bool StartTable() {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "xcb");
        table.setProcessEnvironment(env);
        table.start(QStringLiteral(VARDANE_TABLE), {"--seed", "7", "--bet-seconds", "2",
                                                    "--coup-seconds", "2", "--record", Record()});
        if (!table.waitForStarted(10000)) return false;
        // Its window is up once the desktop lists it.
        for (int i = 0; i < 100; ++i) {
            if (!desktop.ListWindows("NativeWindowClass").empty()) return true;
            QTest::qWait(100);
        }
        return false;
    }
    CLivePage& Page(int winTarget, int lossTarget) {
        page = std::make_unique<CLivePage>(*services, nullptr);
        page->Platforms()->setCurrentText("练习台");
        page->Strategies()->setCurrentText("跟庄");
        const int chips[] = {10, 50, 100, 500, 1000};
        for (int i = 0; i < 5; ++i) page->Chip(i)->setValue(chips[i]);
        page->CapturePeriod()->setValue(300);
        page->WinTarget()->setValue(winTarget);
        page->LossTarget()->setValue(lossTarget);
        page->TurnoverTarget()->setValue(1000000);
        page->AntiKickRounds()->setValue(1000);
        page->AlertRecipient()->setText("me@example.org");
        return *page;
    }
    // The table's record: every bet it accepted (area, amount) and the chips clicked.
    std::vector<QJsonObject> RecordLines() const {
        std::vector<QJsonObject> lines;
        QFile f(Record());
        if (!f.open(QIODevice::ReadOnly)) return lines;
        for (const QByteArray& line : f.readAll().split('\n'))
            if (!line.trimmed().isEmpty()) lines.push_back(QJsonDocument::fromJson(line).object());
        return lines;
    }
};

}  // namespace

class LiveTableTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        test::InitAppEnvironment();
        if (!CX11Desktop().Unavailable().empty()) QSKIP("no X server: run under xvfb-run");
    }

    void betsLandOnTheTableAndALimitStopsWithAnAlert() {
        Session s;
        QVERIFY2(s.smtp.Port() != 0, qPrintable(QString::fromStdString(s.smtp.Error())));
        QVERIFY(s.StartTable());
        CLivePage& page = s.Page(5, 5);  // the first settled bet that moves money ends it
        QVERIFY2(page.OnStart(), qPrintable(page.Status()->text()));
        QTRY_VERIFY_WITH_TIMEOUT(!page.Running(), 60000);
        const CHarlowServer& engine = s.ws->LiveEngine();
        QVERIFY2(page.Status()->text().contains("预期金额"), qPrintable(page.Status()->text()));

        // What the engine staked is what the table took: banker only, 10 a bet,
        // one chip of 10 each time.
        int staked = 0, chips = 0;
        for (const QJsonObject& line : s.RecordLines()) {
            QVERIFY2(!line.contains("refused"), qPrintable(QJsonDocument(line).toJson()));
            if (line.contains("bet")) {
                QCOMPARE(line["bet"].toString(), QString("banker"));
                QCOMPARE(line["amount"].toInt(), 10);
                staked += line["amount"].toInt();
            }
            if (line.contains("chip")) {
                QCOMPARE(line["chip"].toInt(), 10);
                ++chips;
            }
        }
        QVERIFY(staked > 0);
        QCOMPARE(uint32_t(staked), engine.Turnover());
        QCOMPARE(chips * 10, staked);

        const std::string mail = s.smtp.Message(1);
        QVERIFY(!mail.empty());
        QVERIFY(s.smtp.Envelope(1).find("to me@example.org") != std::string::npos);
    }

    void theWindowClosingMidSessionIsSaidAndTheSessionStaysUsable() {
        Session s;
        QVERIFY(s.StartTable());
        CLivePage& page = s.Page(1000000, 1000000);
        QVERIFY2(page.OnStart(), qPrintable(page.Status()->text()));
        QTest::qWait(1500);
        s.table.kill();
        QVERIFY(s.table.waitForFinished(5000));
        QTRY_VERIFY_WITH_TIMEOUT(page.LogView()->toPlainText().contains("游戏窗口不见了"), 10000);
        QVERIFY(page.Running());
        QVERIFY(page.Status()->text().contains("等待游戏窗口"));
        page.OnStop();
        QVERIFY(!page.Running());
        QVERIFY(!s.ws->LiveEngine().Running());
    }
};

QTEST_MAIN(LiveTableTest)
#include "livetable_xtest.moc"
