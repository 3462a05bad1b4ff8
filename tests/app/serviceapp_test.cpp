// The application's service pages against vardane-service itself, run by the
// test on a free loopback port over a fresh database, with a SignKey made for
// the run: login, the live tables, publishing and importing a strategy.
#include <httplib.h>

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSettings>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

#include "appmessages.h"
#include "apptestutil.h"
#include "config/strategymanager.h"
#include "mainfrm.h"
#include "modaldriver.h"
#include "pagelogin.h"
#include "service/httpcmdmanager.h"
#include "service/servicedatacache.h"
#include "sharedescdlg.h"
#include "sharedlg.h"
#include "strategydlg.h"
#include "test2dlg.h"
#include "tradview.h"
#include "vardanedoc.h"
#include "vardaneview.h"

using namespace vardane;
using test::Control;
using test::OnNextModal;

namespace {

// A login costs the service a deliberately slow password hash: wait longer
// than QTRY's default for the replies.
constexpr int kReplyWaitMs = 30000;

// Runs `program args`, with `input` on its standard input; its exit code, or
// -1 when it did not finish.
int RunProgram(const QString& program, const QStringList& args, const QByteArray& input,
               QByteArray* output = nullptr) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForStarted(10000)) return -1;
    p.write(input);
    p.closeWriteChannel();
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
        return -1;
    }
    if (output) *output = p.readAll();
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

// `vardane-service serve` on 127.0.0.1, any free port. Its tables deal one
// coup an hour, so a road does not change while a test reads it.
class ServiceProcess {
public:
    ServiceProcess() {
        QByteArray key(16, '\0');
        QRandomGenerator::system()->generate(reinterpret_cast<quint32*>(key.data()),
                                             reinterpret_cast<quint32*>(key.data() + key.size()));
        m_signKey = key.toHex().toStdString();
        QFile ini(m_dir.filePath("vardane.ini"));
        if (ini.open(QIODevice::WriteOnly))
            ini.write(QByteArray("[Installation]\nSignKey = ") + m_signKey.c_str() +
                      "\nTableCoupSeconds = 3600\n");
    }
    ~ServiceProcess() {
        if (m_serve.state() == QProcess::NotRunning) return;
        m_serve.terminate();  // SIGTERM: the service finishes and exits
        if (!m_serve.waitForFinished(10000)) {
            m_serve.kill();
            m_serve.waitForFinished();
        }
    }
    ServiceProcess(const ServiceProcess&) = delete;
    ServiceProcess& operator=(const ServiceProcess&) = delete;

    bool AddUser(const QString& name, const QString& password) {
        return RunProgram(VARDANE_SERVICE, {"user", "add", name, "--db", Db()},
                          (password + "\n").toUtf8()) == 0;
    }

    // Starts serving; false when no address was announced in time.
    bool Start() {
        const QString ready = m_dir.filePath("ready");
        m_serve.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_serve.start(VARDANE_SERVICE, {"serve", "--db", Db(), "--listen", "127.0.0.1:0",
                                        "--config", m_dir.path(), "--ready-file", ready});
        for (int waited = 0; waited < 20000 && m_serve.state() != QProcess::NotRunning;
             waited += 20) {
            QFile file(ready);
            if (file.open(QIODevice::ReadOnly)) {
                const QByteArray line = file.readAll();
                if (line.endsWith('\n')) {
                    m_url = line.trimmed().toStdString();
                    return true;
                }
            }
            QTest::qWait(20);
        }
        return false;
    }

    const std::string& url() const { return m_url; }
    const std::string& signKey() const { return m_signKey; }
    // The installation settings of a client of this service.
    std::map<std::string, std::string> ClientSettings() const {
        return {{"ServiceUrl", m_url}, {"SignKey", m_signKey}};
    }

private:
    QString Db() const { return m_dir.filePath("service.db"); }

    QTemporaryDir m_dir;
    QProcess m_serve;
    std::string m_signKey, m_url;
};

// Adds the account demo / demo-password and starts `service`; the settings
// of a client of it.
std::map<std::string, std::string> StartWithDemoAccount(ServiceProcess& service) {
    if (!service.AddUser("demo", "demo-password") || !service.Start())
        qFatal("vardane-service did not start");
    return service.ClientSettings();
}

// A running service with the account demo / demo-password, and the
// application pointed at it. The login page's profile and key live in a
// temporary folder.
struct Fixture {
    QTemporaryDir home;
    ServiceProcess service;
    test::TestApp app{StartWithDemoAccount(service)};
    test::ScriptedPrompt prompt;
    AppMessageRecorder messages;

    Fixture() {
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, home.filePath("config"));
        qputenv("XDG_DATA_HOME", home.filePath("data").toUtf8());
        app->SetPrompt(&prompt);
    }

    CTradView* Nav() const { return app.Navigation(); }
    CPageLogin* LoginPage() const { return Nav()->m_pageLogin; }
    CServiceDataCache& Cache() const { return app->Workspace()->Cache(); }

    // Logs in on the login page (取消 first when it shows a login); false
    // when the page does not say so in time.
    bool LogIn(const QString& password) {
        Nav()->ShowPage(0);
        if (LoginPage()->LogoutButton()->isEnabled()) LoginPage()->LogoutButton()->click();
        LoginPage()->UserEdit()->setText("demo");
        LoginPage()->PasswordEdit()->setText(password);
        LoginPage()->LoginButton()->click();
        return QTest::qWaitFor(
            [&] { return LoginPage()->StateLabel()->text() == QStringLiteral("已登录：demo"); },
            kReplyWaitMs);
    }
};

}  // namespace

class ServiceAppTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { test::InitAppEnvironment(); }

    void loginPageLogsInRefusesAWrongPasswordAndSeesALoginElsewhere() {
        Fixture f;
        QVERIFY(f.app->InitInstance());
        f.Nav()->ShowPage(0);
        CPageLogin* page = f.LoginPage();
        page->UserEdit()->setText("demo");
        page->PasswordEdit()->setText("not-the-password");
        page->LoginButton()->click();
        QTRY_COMPARE_WITH_TIMEOUT(f.messages.texts(), std::vector<std::string>{"账号或密码错误"},
                                  kReplyWaitMs);
        QCOMPARE(page->StateLabel()->text(), QStringLiteral("未登录"));
        QCOMPARE(f.Cache().m_bLogin, 0);

        QVERIFY(f.LogIn("demo-password"));
        QCOMPARE(f.Cache().m_bLogin, 1);
        const std::string session = f.Cache().m_strAuthKey;
        QCOMPARE(session.size(), size_t{64});
        QCOMPARE(f.messages.texts().size(), size_t{1});

        // The same account logs in from the command line: the application's
        // session is over, and its next fetch of the shares says so.
        QTemporaryDir cliData;
        QFile ini(cliData.filePath("vardane.ini"));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write(QByteArray("[Installation]\nServiceUrl = ") + f.service.url().c_str() +
                  "\nSignKey = " + f.service.signKey().c_str() + "\n");
        ini.close();
        QByteArray output;
        QCOMPARE(RunProgram(VARDANE_CLI,
                            {"service", "--config", cliData.path(), "--user", "demo", "shares"},
                            "demo-password\n", &output),
                 0);
        f.Nav()->ShowPage(6);
        QTRY_COMPARE_WITH_TIMEOUT(f.messages.texts().size(), size_t{2}, kReplyWaitMs);
        QCOMPARE(f.messages.texts().back(), std::string("已在其它地方登录"));

        // Logging in again starts a new session that works.
        QVERIFY(f.LogIn("demo-password"));
        QVERIFY(f.Cache().m_strAuthKey != session);
        const CHttpCMDManager& http = f.app->Workspace()->Commands();
        const uint64_t completed = http.CompletedCount();
        f.Nav()->ShowPage(6);
        QTRY_VERIFY_WITH_TIMEOUT(http.CompletedCount() > completed, kReplyWaitMs);
        QCOMPARE(http.FailedCount(), uint64_t{0});
        QCOMPARE(f.messages.texts().size(), size_t{2});
    }

    void liveDataPageListsTheTablesAndReplaysTheChosenRoad() {
        Fixture f;
        QVERIFY(f.app->InitInstance());
        // At start-up the application asks for the tables and follows the lowest.
        CVardaneView* view = f.app.View();
        QTRY_COMPARE_WITH_TIMEOUT(view->m_nTableId, 1, kReplyWaitMs);

        f.Nav()->ShowPage(5);
        QTreeWidget* list = f.Nav()->m_pageTest2->List();
        QCOMPARE(list->topLevelItemCount(), 4);
        for (int row = 0; row < 4; ++row) {
            QCOMPARE(list->topLevelItem(row)->text(0), QString::number(row + 1));
            QCOMPARE(list->topLevelItem(row)->text(1), QStringLiteral("百家乐 %1").arg(row + 1));
        }

        QTreeWidgetItem* third = list->topLevelItem(2);
        QTRY_VERIFY(list->viewport()->rect().contains(list->visualItemRect(third)));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualItemRect(third).center());
        QTRY_COMPARE_WITH_TIMEOUT(view->m_nTableId, 3, kReplyWaitMs);

        // The chart replays table 3's road as the service serves it.
        const std::string roadUrl = f.Cache().m_mapTable.at(3).url;
        QCOMPARE(roadUrl, f.service.url() + "/road/3");
        httplib::Client http(f.service.url());
        const auto road = http.Get("/road/3");
        QVERIFY(road && road->status == 200);
        QVERIFY(!road->body.empty());
        QCOMPARE(view->m_strRoad, road->body);
        QVERIFY(f.app.Frame()->GetActiveDocument()->Chart().m_nCount > 0);
        QVERIFY(f.messages.texts().empty());
    }

    void aPublishedStrategyIsListedAndImportsBack() {
        Fixture f;
        QVERIFY(f.app->InitInstance());
        QVERIFY(f.LogIn("demo-password"));
        // Publish the strategy of the first row of the strategy page.
        f.Nav()->ShowPage(3);
        CStrategyDlg* page = f.Nav()->m_pageStrategy;
        QTreeWidget* names = page->StrategyList();
        QVERIFY(names->topLevelItemCount() > 0);
        names->clearSelection();
        names->topLevelItem(0)->setSelected(true);
        CStrategyManager& strategies = f.app->Workspace()->Strategies();
        CStrategy original;
        QVERIFY(strategies.FindByName(names->topLevelItem(0)->text(0).toStdString(), original));
        const QString describe = QStringLiteral("连庄跟进，二十个字以上的心得描述，经服务发布");
        OnNextModal([&](QWidget* dlg) {
            Control<QLineEdit>(dlg, CShareDescDlg::kDescribe)->setText(describe);
            Control<QPushButton>(dlg, CShareDescDlg::kOk)->click();
        });
        static_cast<QPushButton*>(page->GetDlgItem(CStrategyDlg::kShare))->click();
        QTRY_COMPARE_WITH_TIMEOUT(f.messages.texts(), std::vector<std::string>{"分享成功"},
                                  kReplyWaitMs);

        // The share page lists it with its publisher.
        f.Nav()->ShowPage(6);
        CShareDlg* shares = f.Nav()->m_pageShare;
        QTRY_COMPARE_WITH_TIMEOUT(shares->List()->topLevelItemCount(), 1, kReplyWaitMs);
        QTreeWidgetItem* row = shares->List()->topLevelItem(0);
        QCOMPARE(row->text(1), QStringLiteral("demo"));
        QCOMPARE(row->text(2), describe);
        QVERIFY2(row->text(3).startsWith(QStringLiteral("策略 ") +
                                         QString::fromStdString(original.Name) + "："),
                 qPrintable(row->text(3)));

        // Gone from the store, it comes back whole from the service.
        std::vector<CStrategy> all;
        strategies.GetAll(all);
        std::erase_if(all, [&](const CStrategy& s) { return s.Name == original.Name; });
        strategies.SetAll(all);
        CStrategy gone;
        QVERIFY(!strategies.FindByName(original.Name, gone));
        f.prompt.Answer("替换");  // should the import ask about a rule of the same name
        row->setSelected(true);
        static_cast<QPushButton*>(shares->GetDlgItem(CShareDlg::kUse))->click();
        CStrategy imported;
        QVERIFY(strategies.FindByName(original.Name, imported));
        QCOMPARE(imported, original);
        QVERIFY2(f.messages.texts().back().rfind("已导入 策略 " + original.Name, 0) == 0,
                 f.messages.texts().back().c_str());
    }
};

QTEST_MAIN(ServiceAppTest)
#include "serviceapp_test.moc"
