// The login page, the share page and the publish flow of the strategy page,
// against a loopback HTTP service.
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>
#include <map>

#include "appmessages.h"
#include "apptestutil.h"
#include "config/monerymanager.h"
#include "config/rulemanager.h"
#include "config/strategymanager.h"
#include "modaldriver.h"
#include "pagelogin.h"
#include "service/httpcmdmanager.h"
#include "service/polleventloop.h"
#include "service/servicedatacache.h"
#include "serviceserver.h"
#include "sharedescdlg.h"
#include "sharedlg.h"
#include "strategydlg.h"
#include "tradview.h"
#include "util/jsonutil.h"
#include "util/secretbox.h"

using namespace vardane;
using test::CannedReply;
using test::Control;
using test::OnNextModal;

namespace {

// Each path serves twice: to set the canned reply and to pick out the recorded requests in
// RequestsTo, which compares it for exact equality.
const char* kLoginPath = "/corvane/tarn_login";
const char* kSharePath = "/corvane/tarn_share";
const char* kShareGetPath = "/corvane/tarn_shareget";

// Undoes form encoding one byte at a time: "a%20b+c" becomes "a b c". Multi-byte UTF-8 text comes
// back whole because its bytes are appended in order, so "%E5%BC%A0" gives the three bytes of one
// character.
std::string PercentDecode(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        // An escape needs two characters after the '%'. In "%41" i is 0 and 0 + 2 < 3, so it is
        // decoded; a '%' nearer the end is copied as it stands. std::stoi throws if no hex digit
        // follows.
        if (s[i] == '%' && i + 2 < s.size()) {
            out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += s[i] == '+' ? ' ' : s[i];
        }
    }
    return out;
}

// Splits a request body into its fields. Values are decoded and names are taken as sent, and a
// repeated name keeps its last value. Tests read a required field with at(), which throws if it is
// missing, and use count() to show that a field was not sent.
std::map<std::string, std::string> Form(const std::string& body) {
    std::map<std::string, std::string> fields;
    size_t start = 0;
    // For "uid=9&page=1" (12 characters) the first pair ends at 5 and start becomes 6; the second
    // ends at 12 and start becomes 13, which stops the loop. An empty body gives one empty pair,
    // which has no '=' and is skipped.
    while (start <= body.size()) {
        size_t end = body.find('&', start);
        if (end == std::string::npos) end = body.size();
        const std::string pair = body.substr(start, end - start);
        // The first '=' splits the pair, so a later '=' stays in the value.
        const size_t eq = pair.find('=');
        if (eq != std::string::npos)
            fields[pair.substr(0, eq)] = PercentDecode(pair.substr(eq + 1));
        start = end + 1;
    }
    return fields;
}

// Everything a service page needs: a loopback service, isolated stores whose
// workspace speaks to it, its manager driven by a poll loop, and a profile
// and key file in temporary folders.
struct Fixture {
    test::ServiceServer server;
    QTemporaryDir home;
    // Declared before stores, whose settings callback reads it, so the string exists throughout
    // the life of stores. It is still empty while stores is built; the constructor body fills it
    // in.
    std::string url;
    test::Stores stores{Settings()};
    // This reference and the two members after it point into stores, so they must stay declared
    // below it.
    AppContext& services = stores.services;
    CServiceDataCache& cache = stores.ws.Cache();
    CHttpCMDManager* manager = &stores.ws.Commands();
    CPollEventLoop loop;
    AppMessageRecorder messages;
    // Parent of the test pages. A page on the stack must be declared after the fixture: it is then
    // destroyed first and leaves the host's child list, so the host does not try to delete it.
    QWidget host;

    // `serviceUrl` replaces the loopback service's address when not empty.
    explicit Fixture(const std::string& serviceUrl = {}) {
        url = serviceUrl.empty() ? server.url() : serviceUrl;
        // The path is process-wide and applies to QSettings objects created afterwards, so it is
        // set before a test makes a page. With two fixtures alive, the newer one's folder is in
        // force for both.
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, home.filePath("config"));
        qputenv("XDG_DATA_HOME", home.filePath("data").toUtf8());
        loop.Attach(*manager);
        // A QVERIFY here would merely return from the constructor and let the test run on with a
        // stopped manager; qFatal ends the run.
        if (!manager->Start()) qFatal("the command manager did not start");
        host.resize(700, 260);
        // A child widget counts as visible only while its parent is shown, so the isVisible()
        // checks on pages depend on this.
        host.show();
    }
    // Stops the manager while the loop, the stores and the server it works with still exist;
    // members are destroyed after this body.
    ~Fixture() { manager->Stop(); }

    // The installation settings: the service's address (read when a command
    // is built) and the test key.
    SettingSource Settings() {
        // Captures the fixture's address, so the callback must not be used after the fixture is
        // gone. The url is looked up at each call, which is why it may be assigned after stores
        // was constructed. Any other key gives an empty string.
        return [this](const std::string& key) -> std::string {
            if (key == "ServiceUrl") return url;
            if (key == "SignKey") return test::kTestSignKey;
            return {};
        };
    }

    // Returns false if the loop did not become idle in its limit, so tests wrap the call in
    // QVERIFY before they look at replies.
    bool RunIdle() { return loop.RunUntilIdle(10000); }

    // Asks Qt for the file name instead of building it, so the result follows the path set in the
    // constructor and the application's names.
    QString ProfileFile() const {
        return QSettings(QSettings::IniFormat, QSettings::UserScope,
                         QCoreApplication::organizationName(), QCoreApplication::applicationName())
            .fileName();
    }
    // A missing key reads as an empty string. QSettings objects on the same file in one process
    // share their contents, so this does not prove what is on disk; tests that care about that
    // open the file and search its bytes.
    QString ProfileValue(const QString& key) const {
        return QSettings(ProfileFile(), QSettings::IniFormat).value("Settings/" + key).toString();
    }
    // Copies the matching requests in the order the server recorded them, so index 0 is the first
    // one sent to that path and a result stays unchanged by later traffic.
    std::vector<test::RecordedRequest> RequestsTo(const std::string& path) const {
        std::vector<test::RecordedRequest> out;
        for (const auto& r : server.requests())
            if (r.path == path) out.push_back(r);
        return out;
    }
};

// The body carries the same uid and key whatever the code is. The tests look for 42 and
// "session-key" in the cache after a login with code 0.
std::string LoginReply(int code) {
    return R"({"errcode":)" + std::to_string(code) +
           R"(,"datas":{"uid":42,"authkey":"session-key","table_info":[]}})";
}

// Checks label, buttons and fields together, so a page that updates just some of them fails. The
// name is compared with the account field, which keeps its text while disabled.
bool LoggedInState(CPageLogin& page) {
    return page.StateLabel()->text() == QStringLiteral("已登录：") + page.UserEdit()->text() &&
           !page.LoginButton()->isEnabled() && page.LogoutButton()->isEnabled() &&
           !page.UserEdit()->isEnabled() && !page.PasswordEdit()->isEnabled();
}
bool LoggedOutState(CPageLogin& page) {
    return page.StateLabel()->text() == QStringLiteral("未登录") &&
           page.LoginButton()->isEnabled() && !page.LogoutButton()->isEnabled() &&
           page.UserEdit()->isEnabled() && page.PasswordEdit()->isEnabled();
}

// Builds a strategy of one step that refers to its rule and stake by name; the names need not
// exist in a store. Both jump indexes are 1, the Idx of that same step, so they name a step that
// is there.
CStrategy SharedStrategy(const std::string& name, const std::string& rule,
                         const std::string& stake) {
    CStrategy s;
    s.Name = name;
    CStrategyDirectory d;
    d.Idx = 1;
    d.Rule = rule;
    d.Monery = stake;
    d.Win = d.Faild = 100;
    d.WinJumpIdx = d.FaildJumpIdx = 1;
    s.Directorys.push_back(d);
    return s;
}

}  // namespace

// Each test builds its own Fixture, so no session, store or profile carries over from one to the
// next. A failed QCOMPARE or QVERIFY returns from the function it stands in; inside a lambda that
// ends the lambda, while the test records the failure and goes on.
class ServicePagesTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs a slot of this name once, before the first test.
    void initTestCase() { test::InitAppEnvironment(); }

    void loginSendsTheAccountAndRemembersItProtected() {
        Fixture f;
        f.server.Reply(kLoginPath, CannedReply(200, LoginReply(0)));
        CPageLogin page(f.services, &f.host);
        page.show();
        QVERIFY(LoggedOutState(page));
        // The temporary profile is new, so there is no account to fill in.
        QCOMPARE(page.UserEdit()->text(), QString());
        page.UserEdit()->setText("张三");
        page.PasswordEdit()->setText("s3cret 密码");
        page.LoginButton()->click();
        // The profile is written when the request goes out.
        QCOMPARE(f.ProfileValue("UserName"), QStringLiteral("张三"));
        const QString stored = f.ProfileValue("Pwd");
        QVERIFY(stored.startsWith(CSecretBox::kPrefix));
        QFile profile(f.ProfileFile());
        QVERIFY(profile.open(QIODevice::ReadOnly));
        const QByteArray raw = profile.readAll();
        // The search uses the ASCII part of the password, because an INI file may escape other
        // characters and hide them from a byte search. Finding "UserName" next shows that the
        // right, non-empty file was read.
        QVERIFY(!raw.contains("s3cret"));
        QVERIFY(raw.contains("UserName"));

        QVERIFY(f.RunIdle());
        const auto sent = f.RequestsTo(kLoginPath);
        // One click makes one request. The count is checked before sent[0] is used.
        QCOMPARE(sent.size(), size_t{1});
        const auto form = Form(sent[0].body);
        QCOMPARE(form.at("username"), std::string("张三"));
        QCOMPARE(form.at("password"), std::string("s3cret 密码"));
        QVERIFY(LoggedInState(page));
        // The uid comes from LoginReply, which shows that the reply reached the shared cache as
        // well as the page.
        QCOMPARE(f.cache.m_uid, 42u);

        // A page made later (the next start) fills both fields from the profile.
        CPageLogin again(f.services, &f.host);
        // The second page shares the services but has its own widgets, so its text can come from
        // the stored profile alone. The password check shows that the protected form opens again
        // to the original text.
        QCOMPARE(again.UserEdit()->text(), QStringLiteral("张三"));
        QCOMPARE(again.PasswordEdit()->text(), QStringLiteral("s3cret 密码"));

        // 取消 logs out locally: nothing is sent, the session stays cached.
        page.LogoutButton()->click();
        QVERIFY(LoggedOutState(page));
        QCOMPARE(f.cache.m_bLogin, 0);
        QCOMPARE(f.cache.m_uid, 42u);
        QCOMPARE(f.cache.m_strAuthKey, std::string("session-key"));
        // Still the single login request: logging out added none.
        QCOMPARE(f.server.count(), size_t{1});
        // So does Esc, and the page stays.
        page.LoginButton()->click();
        // The canned reply set at the start answers this second login too, which brings the page
        // back to the logged-in state before Esc is tried.
        QVERIFY(f.RunIdle());
        QVERIFY(LoggedInState(page));
        // Esc normally hides a QDialog. Here it has to act as a logout, so both the state and the
        // page's visibility are checked.
        QTest::keyClick(&page, Qt::Key_Escape);
        QVERIFY(LoggedOutState(page));
        QVERIFY(page.isVisible());
    }

    void aRefusedLoginShowsItsTextAndStaysLoggedOut() {
        Fixture f;
        // The refusal has no "datas" at all, so the page must cope with an errcode standing alone.
        f.server.Reply(kLoginPath, CannedReply(200, R"({"errcode":1})"));
        CPageLogin page(f.services, &f.host);
        page.show();
        page.LoginButton()->click();  // both fields empty: still sent
        QVERIFY(f.RunIdle());
        const auto form = Form(f.RequestsTo(kLoginPath).at(0).body);
        // The fields are present but empty: at() would throw if the page had left them out.
        QCOMPARE(form.at("username"), std::string());
        QCOMPARE(form.at("password"), std::string());
        QCOMPARE(f.messages.texts(), std::vector<std::string>{"账号或密码错误"});
        QVERIFY(LoggedOutState(page));
        // Empty values are written to the profile, the password still protected.
        QCOMPARE(f.ProfileValue("UserName"), QString());
        // An empty password is stored with the prefix as well, so the stored form does not show
        // that it was empty.
        QVERIFY(f.ProfileValue("Pwd").startsWith(CSecretBox::kPrefix));
    }

    // A service that does not answer still reads "其他错误", and the status
    // bar of the main window says what the transfer ran into.
    void aLoginWithoutAnswerSaysWhyInTheStatusBar() {
        // The server takes a real address and is destroyed when the lambda returns; the url is
        // returned by value and outlives it.
        const std::string deadUrl = [] {
            test::ServiceServer gone;
            return gone.url();
        }();  // nothing listens there any more: the connection is refused
        Fixture f(deadUrl);
        CPageLogin page(f.services, &f.host);
        // The spy is connected before the click so that the signal is counted from the first
        // request on.
        QSignalSpy status(&page, &CPageLogin::StatusText);
        page.show();
        page.LoginButton()->click();
        QVERIFY(f.RunIdle());
        QCOMPARE(f.messages.texts(), std::vector<std::string>{"其他错误"});
        QCOMPARE(status.count(), 1);
        const QString text = status.at(0).at(0).toString();
        // The prefix is five characters long, so a size above 5 means that a reason follows it.
        QVERIFY2(text.startsWith(QStringLiteral("登录失败：")) && text.size() > 5,
                 qPrintable(text));
        // The first letter is left out so that both "Connect" and "connect" match; the rest of the
        // wording is left to the transfer library.
        QVERIFY2(text.contains(QStringLiteral("onnect")), qPrintable(text));
        QVERIFY(LoggedOutState(page));

        // An answer, even a refusal, leaves the status bar alone.
        Fixture answered;
        answered.server.Reply(kLoginPath, CannedReply(200, R"({"errcode":1})"));
        CPageLogin again(answered.services, &answered.host);
        QSignalSpy quiet(&again, &CPageLogin::StatusText);
        again.LoginButton()->click();
        QVERIFY(answered.RunIdle());
        // The quiet status bar is the difference between the two cases: a refused login has an
        // answer and shows its message, while a failed transfer also needs its cause told.
        QCOMPARE(quiet.count(), 0);
    }

    void aPlainPasswordOfAnEarlierInstallationIsRewrittenProtected() {
        Fixture f;
        f.server.Reply(kLoginPath, CannedReply(200, LoginReply(0)));
        {
            // The inner block ends this object's life before the page is made, and the QSettings
            // destructor writes its pending values to the file.
            QSettings legacy(f.ProfileFile(), QSettings::IniFormat);
            legacy.setValue("Settings/UserName", "old");
            legacy.setValue("Settings/Pwd", "plain-old");
        }
        CPageLogin page(f.services, &f.host);
        QCOMPARE(page.UserEdit()->text(), QStringLiteral("old"));
        // The stored value lacks the prefix, so it is taken as the password itself.
        QCOMPARE(page.PasswordEdit()->text(), QStringLiteral("plain-old"));
        page.LoginButton()->click();
        QVERIFY(f.RunIdle());
        // The service gets the password as it was typed; the protection concerns the profile
        // alone.
        QCOMPARE(Form(f.RequestsTo(kLoginPath).at(0).body).at("password"),
                 std::string("plain-old"));
        const QString stored = f.ProfileValue("Pwd");
        QVERIFY(stored.startsWith(CSecretBox::kPrefix));
        QFile profile(f.ProfileFile());
        QVERIFY(profile.open(QIODevice::ReadOnly));
        // Looks at the bytes on disk: the old plain value must be gone, not merely joined by a
        // protected one.
        QVERIFY(!profile.readAll().contains("plain-old"));
        CPageLogin again(f.services, &f.host);
        QCOMPARE(again.PasswordEdit()->text(), QStringLiteral("plain-old"));
    }

    void aProtectedValueThatDoesNotOpenGivesAnEmptyField() {
        Fixture f;
        {
            QSettings damaged(f.ProfileFile(), QSettings::IniFormat);
            // The prefix marks the value as protected, so it must not fall back to being read as a
            // plain password. What follows was not produced by sealing anything here, so opening
            // it fails and the field stays empty.
            damaged.setValue("Settings/Pwd", QString(CSecretBox::kPrefix) +
                                                 "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA");
        }
        CPageLogin page(f.services, &f.host);
        QCOMPARE(page.PasswordEdit()->text(), QString());
    }

    void sharePageListsTheSharesAndImportsOne() {
        Fixture f;
        // The shared strategy, made from stores of its own.
        test::Stores publisher;
        // The rule and stake live in the publisher's stores alone. The local stores start without
        // them, so finding them later proves that they travelled inside the share text.
        CRule rule;
        rule.Name = "跟庄";
        rule.Directorys.resize(1);
        rule.Directorys[0].eKeys[0] = 1;
        rule.Directorys[0].eBuys[0] = 1;
        CMonery stake;
        stake.Name = "倍投";
        stake.Directorys.push_back(CMoneryDirectory{1, 10, 1, 1});
        publisher.rules.SetAll({rule});
        publisher.moneys.SetAll({stake});
        CStrategy shared = SharedStrategy("Steady", "跟庄", "倍投");
        // The strategy holds just the names of its rule and stake; the stores passed here supply
        // their contents for the text.
        const std::string text = shared.ToShareText(RuleStores{publisher.rules, publisher.moneys});

        // The local store has a strategy of the same name but for case: it is replaced.
        f.stores.strategies.SetAll(
            {SharedStrategy("other", "x", "y"), SharedStrategy("STEADY", "a", "b")});
        // A session put straight into the cache replaces a login: the fetch takes its uid and
        // authkey from there.
        f.cache.m_uid = 9;
        f.cache.m_strAuthKey = "cached-key";
        CJsonPtr reply(cJSON_CreateObject());
        cJSON_AddNumberToObject(reply.get(), "errcode", 0);
        cJSON* datas = cJSON_AddObjectToObject(reply.get(), "datas");
        cJSON* shares = cJSON_AddArrayToObject(datas, "shares");
        // The ids are given in descending order so that the checks below, which expect 2 before 5,
        // show that the page orders by id. Share 5 carries a real strategy and share 2 a text that
        // cannot be parsed.
        for (int id : {5, 2}) {
            cJSON* s = cJSON_CreateObject();
            cJSON_AddNumberToObject(s, "shareid", id);
            cJSON_AddStringToObject(s, "username", id == 5 ? "发布者" : "bob");
            cJSON_AddStringToObject(s, "describe", "心得");
            cJSON_AddStringToObject(s, "strategy", id == 5 ? text.c_str() : "not json");
            // The array takes ownership of s, and reply owns the whole tree, so nothing here is
            // freed by hand.
            cJSON_AddItemToArray(shares, s);
        }
        f.server.Reply(kShareGetPath, CannedReply(200, PrintJson(reply.get())));

        CShareDlg page(f.services, &f.host);
        page.show();
        page.ShownFromTree();
        QCOMPARE(page.List()->topLevelItemCount(), 0);  // untouched until the reply
        QVERIFY(f.RunIdle());
        const auto form = Form(f.RequestsTo(kShareGetPath).at(0).body);
        QCOMPARE(form.at("uid"), std::string("9"));
        QCOMPARE(form.at("authkey"), std::string("cached-key"));
        QTreeWidget* list = page.List();
        QCOMPARE(list->topLevelItemCount(), 2);
        QCOMPARE(list->topLevelItem(0)->text(0), QStringLiteral("2"));
        QCOMPARE(list->topLevelItem(1)->text(0), QStringLiteral("5"));
        QCOMPARE(list->topLevelItem(1)->text(1), QStringLiteral("发布者"));
        QCOMPARE(list->topLevelItem(1)->text(2), QStringLiteral("心得"));
        // A strategy it can read shows as its name and what it uses; the text in the tooltip.
        QCOMPARE(list->topLevelItem(1)->text(3),
                 QStringLiteral("策略 Steady：1 步；投注公式 跟庄；注码公式 倍投"));
        // The column shows a summary, so the full text is kept in the tooltip. The unreadable
        // share on the other row has no summary and shows its raw text.
        QCOMPARE(list->topLevelItem(1)->toolTip(3), QString::fromStdString(text));
        QCOMPARE(list->topLevelItem(0)->text(3), QStringLiteral("not json"));
        // The row carries its share id as data, apart from the text shown.
        QCOMPARE(list->topLevelItem(1)->data(0, Qt::UserRole).toInt(), 5);

        // 使用 without a selection.
        static_cast<QPushButton*>(page.GetDlgItem(CShareDlg::kUse))->click();
        QCOMPARE(f.messages.texts(), std::vector<std::string>{"未选择规则"});
        // A share whose text is not JSON changes nothing, and says so.
        list->topLevelItem(0)->setSelected(true);
        static_cast<QPushButton*>(page.GetDlgItem(CShareDlg::kUse))->click();
        // The stores hold what they held before: two strategies and no rules.
        QCOMPARE(f.stores.strategies.Count(), size_t{2});
        QCOMPARE(f.stores.rules.Count(), size_t{0});
        QCOMPARE(f.messages.entries().size(), size_t{2});
        QVERIFY(f.messages.texts()[1].find("not valid JSON") != std::string::npos);
        // Importing share 5 would replace "STEADY": it asks first, and 取消 changes nothing.
        list->clearSelection();
        list->topLevelItem(1)->setSelected(true);
        static_cast<QPushButton*>(page.GetDlgItem(CShareDlg::kUse))->click();
        // No answer has been set for the prompt so far, so the question counts as cancelled. The
        // list has one entry, which also shows that the unreadable share was refused without a
        // question.
        QCOMPARE(f.stores.prompt.texts(),
                 std::vector<std::string>{"导入将替换同名的 策略 Steady。\n替换吗？"});
        // The rule is not in the store yet, so nothing is imported ahead of the answer.
        QCOMPARE(f.stores.rules.Count(), size_t{0});
        // 替换 replaces it, brings its rules and says what was imported.
        f.stores.prompt.Answer("替换");
        static_cast<QPushButton*>(page.GetDlgItem(CShareDlg::kUse))->click();
        QCOMPARE(f.messages.texts().back(),
                 std::string("已导入 策略 Steady：1 步；投注公式 跟庄；注码公式 倍投"));
        std::vector<CStrategy> all;
        f.stores.strategies.GetAll(all);
        // Two strategies remain because the import takes the place of "STEADY" at index 1 instead
        // of being appended. The name now has the spelling of the share.
        QCOMPARE(all.size(), size_t{2});
        QCOMPARE(all[1].Name, std::string("Steady"));
        QCOMPARE(all[1].Directorys.at(0).Rule, std::string("跟庄"));
        CRule imported;
        QVERIFY(f.stores.rules.FindByName("跟庄", imported));
        QCOMPARE(imported, rule);
        CMonery importedStake;
        QVERIFY(f.stores.moneys.FindByName("倍投", importedStake));
        // The three messages are the missing selection, the unreadable text and the import. The
        // cancelled question left none.
        QCOMPARE(f.messages.entries().size(), size_t{3});

        // The page imports what it lists, whatever the cache has held since
        // (a page of shares after the last, say).
        f.cache.m_mapShare.clear();
        f.stores.strategies.SetAll({});
        f.stores.prompt.Answer("替换");  // its rules are in the stores now
        static_cast<QPushButton*>(page.GetDlgItem(CShareDlg::kUse))->click();
        QCOMPARE(f.stores.strategies.Count(), size_t{1});
        QCOMPARE(f.messages.entries().size(), size_t{4});
        // rfind with position 0 is a starts-with test: it can match at the very beginning and
        // nowhere else.
        QVERIFY(f.messages.texts().back().rfind("已导入 策略 Steady", 0) == 0);
    }

    // 下一页 and 上一页 ask the service for the page after or before the one
    // listed (the first page is asked for without a page number, as before);
    // a page with no shares leaves the one listed, which 使用 still imports.
    void sharePagesTurnAndAnEmptyPageKeepsTheList() {
        Fixture f;
        // shares({1, 2}) gives a reply with two entries joined by a comma, and shares({}) an empty
        // array. The strategy text "x" is not JSON, so 使用 refuses it, which is enough to show
        // which row it read.
        auto shares = [](std::initializer_list<int> ids) {
            std::string list;
            for (int id : ids)
                list += (list.empty() ? "" : ",") + std::string(R"({"shareid":)") +
                        std::to_string(id) + R"(,"username":"u","describe":"d","strategy":"x"})";
            return CannedReply(200, R"({"errcode":0,"datas":{"shares":[)" + list + "]}}");
        };
        // Runs the loop after the click so that a request it caused has been answered before the
        // caller checks the page. A click that sends nothing passes as well.
        auto click = [&](CShareDlg& page, int id) {
            static_cast<QPushButton*>(page.GetDlgItem(id))->click();
            QVERIFY(f.RunIdle());
        };
        auto pageNumber = [](CShareDlg& page) {
            return static_cast<QLabel*>(page.GetDlgItem(CShareDlg::kPageNumber))->text();
        };
        auto prev = [](CShareDlg& page) {
            return static_cast<QPushButton*>(page.GetDlgItem(CShareDlg::kPrevPage));
        };
        // Setting a reply for a path again replaces the earlier one, so each step sets its reply
        // before it clicks.
        f.server.Reply(kShareGetPath, shares({1, 2}));
        CShareDlg page(f.services, &f.host);
        page.ShownFromTree();
        QVERIFY(f.RunIdle());
        QCOMPARE(page.List()->topLevelItemCount(), 2);
        QCOMPARE(pageNumber(page), QStringLiteral("第 1 页"));
        QVERIFY(!prev(page)->isEnabled());
        QCOMPARE(Form(f.RequestsTo(kShareGetPath).at(0).body).count("page"), size_t{0});

        f.server.Reply(kShareGetPath, shares({3}));
        click(page, CShareDlg::kNextPage);
        // Pages count from 0 in the request and in Page(), but from 1 in the label: the second
        // page is sent as "1" and shown as "第 2 页".
        QCOMPARE(Form(f.RequestsTo(kShareGetPath).at(1).body).at("page"), std::string("1"));
        QCOMPARE(page.Page(), 1u);
        QCOMPARE(page.List()->topLevelItemCount(), 1);
        QCOMPARE(page.List()->topLevelItem(0)->text(0), QStringLiteral("3"));
        QCOMPARE(pageNumber(page), QStringLiteral("第 2 页"));
        QVERIFY(prev(page)->isEnabled());

        // Past the last page: said, and the second page stays listed.
        f.server.Reply(kShareGetPath, shares({}));
        click(page, CShareDlg::kNextPage);
        // The request asks for page 2, yet Page() stays at 1 below: the page number moves on only
        // when the reply brings shares.
        QCOMPARE(Form(f.RequestsTo(kShareGetPath).at(2).body).at("page"), std::string("2"));
        QCOMPARE(f.messages.texts(), std::vector<std::string>{"已是最后一页"});
        QCOMPARE(page.Page(), 1u);
        QCOMPARE(pageNumber(page), QStringLiteral("第 2 页"));
        QCOMPARE(page.List()->topLevelItemCount(), 1);
        page.List()->topLevelItem(0)->setSelected(true);
        click(page, CShareDlg::kUse);  // share 3 is listed: its text is read, and refused
        QCOMPARE(f.messages.entries().size(), size_t{2});
        QVERIFY(f.messages.texts()[1].find("not valid JSON") != std::string::npos);

        f.server.Reply(kShareGetPath, shares({1, 2}));
        click(page, CShareDlg::kPrevPage);
        QCOMPARE(Form(f.RequestsTo(kShareGetPath).at(3).body).count("page"), size_t{0});
        QCOMPARE(page.Page(), 0u);
        QCOMPARE(page.List()->topLevelItemCount(), 2);
        QVERIFY(!prev(page)->isEnabled());
        // QAbstractButton::click() does nothing on a disabled button, so the count stays at four:
        // the first page, the second, the empty third and the first again.
        click(page, CShareDlg::kPrevPage);  // disabled: nothing is sent
        QCOMPARE(f.RequestsTo(kShareGetPath).size(), size_t{4});

        // Deleting the last share of a later page lists the page before.
        f.server.Reply(kShareGetPath, shares({3}));
        click(page, CShareDlg::kNextPage);
        QCOMPARE(page.Page(), 1u);
        f.server.Reply("/corvane/tarn_unshare", CannedReply(200, R"({"errcode":0})"));
        // Both fetches after the deletion get this empty reply: the one for the current page and
        // the one for the page before it.
        f.server.Reply(kShareGetPath, shares({}));
        page.List()->topLevelItem(0)->setSelected(true);
        click(page, CShareDlg::kDelete);
        const auto sent = f.RequestsTo(kShareGetPath);
        // Five fetches had been made before the deletion. It adds two, at indexes 5 and 6.
        QCOMPARE(sent.size(), size_t{7});
        QCOMPARE(Form(sent[5].body).at("page"), std::string("1"));  // the page listed, again
        QCOMPARE(Form(sent[6].body).count("page"), size_t{0});      // then the first
        QCOMPARE(page.Page(), 0u);
        // An empty first page is listed as empty, since there is no earlier page to go back to. An
        // empty later page leads to the one before instead.
        QCOMPARE(page.List()->topLevelItemCount(), 0);
        QCOMPARE(pageNumber(page), QStringLiteral("第 1 页"));
        QCOMPARE(f.messages.texts().back(), std::string("已删除分享"));
    }

    void aFailedFetchShowsItsTextAndKeepsTheList() {
        Fixture f;
        // The reply has an error code and a share in one body, to show that the cache and the list
        // treat it differently.
        f.server.Reply(kShareGetPath,
                       CannedReply(200, R"({"errcode":2,"datas":{"shares":[{"shareid":1,)"
                                        R"("username":"u","describe":"d","strategy":"{}"}]}})"));
        CShareDlg page(f.services, &f.host);
        page.ShownFromTree();
        QVERIFY(f.RunIdle());
        QCOMPARE(f.messages.texts(), std::vector<std::string>{"已在其它地方登录"});
        QCOMPARE(f.cache.m_mapShare.size(), size_t{1});  // cached all the same
        QCOMPARE(page.List()->topLevelItemCount(), 0);   // but not listed
    }

    // Pages closed while their requests are in flight: the replies still
    // fill the cache, and nothing reaches the pages that are gone.
    void repliesForClosedPagesAreDropped() {
        Fixture f;
        f.server.Reply(kLoginPath, CannedReply(200, LoginReply(0), {}, {}, 200));
        f.server.Reply(kShareGetPath,
                       CannedReply(200,
                                   R"({"errcode":0,"datas":{"shares":[{"shareid":1,)"
                                   R"("username":"u","describe":"d","strategy":"{}"}]}})",
                                   {}, {}, 200));
        // Made on the heap so that the test can delete the pages before the replies come; deleting
        // them also takes them off the host.
        auto* login = new CPageLogin(f.services, &f.host);
        auto* shares = new CShareDlg(f.services, &f.host);
        login->LoginButton()->click();
        shares->ShownFromTree();
        // Both requests are still queued here, so the pages are deleted before the loop has
        // delivered any reply.
        QCOMPARE(f.manager->QueuedCount(), size_t{2});
        delete login;
        delete shares;
        QVERIFY(f.RunIdle());
        // Deleting a page does not cancel its request: both complete and update the cache, which
        // belongs to the stores and not to the pages.
        QCOMPARE(f.manager->CompletedCount(), uint64_t{2});
        QCOMPARE(f.cache.m_bLogin, 1);
        QCOMPARE(f.cache.m_mapShare.size(), size_t{1});
        QVERIFY(f.messages.texts().empty());
    }

    // 删除 sends the selected share's id with the session and, once the
    // service has removed it, fetches the list again.
    void deleteRemovesTheSelectedShareAndRefreshes() {
        Fixture f;
        f.cache.m_uid = 9;
        f.cache.m_strAuthKey = "cached-key";
        f.server.Reply(kShareGetPath,
                       CannedReply(200, R"({"errcode":0,"datas":{"shares":[{"shareid":7,)"
                                        R"("username":"u","describe":"d","strategy":"{}"}]}})"));
        f.server.Reply("/corvane/tarn_unshare", CannedReply(200, R"({"errcode":0})"));
        CShareDlg page(f.services, &f.host);
        page.ShownFromTree();
        QVERIFY(f.RunIdle());
        // Nothing is selected yet, so this click gives a message. The first request to the unshare
        // path, read further down, is the one with share 7.
        static_cast<QPushButton*>(page.GetDlgItem(CShareDlg::kDelete))->click();
        QCOMPARE(f.messages.texts(), std::vector<std::string>{"未选择规则"});
        page.List()->topLevelItem(0)->setSelected(true);
        static_cast<QPushButton*>(page.GetDlgItem(CShareDlg::kDelete))->click();
        QVERIFY(f.RunIdle());
        const auto form = Form(f.RequestsTo("/corvane/tarn_unshare").at(0).body);
        QCOMPARE(form.at("shareid"), std::string("7"));
        QCOMPARE(form.at("uid"), std::string("9"));
        QCOMPARE(form.at("authkey"), std::string("cached-key"));
        QCOMPARE(f.messages.texts().back(), std::string("已删除分享"));
        // The first fetch came from showing the page, the second from the refresh after the
        // deletion.
        QCOMPARE(f.RequestsTo(kShareGetPath).size(), size_t{2});
    }

    void treeClicksOnTheSharePageSendOneFetchEach() {
        Fixture f;
        f.server.Reply(kShareGetPath, CannedReply(200, R"({"errcode":0,"datas":{"shares":[]}})"));
        CTradView view(f.services);
        view.resize(900, 400);
        view.show();
        // The click position is taken from the laid-out tree, so the window has to be on screen
        // first.
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        // The second click lands on the item that is already current. It must still fetch, so the
        // fetch cannot hang on a change of selection.
        for (int i = 0; i < 2; ++i) {
            // The share page is found by its position, so this index must follow any change in the
            // order of the tree's top-level items. The rectangle is in viewport coordinates, which
            // is why the click goes to the viewport.
            const QRect r = view.Tree()->visualItemRect(view.Tree()->topLevelItem(6));
            QTest::mouseClick(view.Tree()->viewport(), Qt::LeftButton, {}, r.center());
        }
        QVERIFY(f.RunIdle());
        QCOMPARE(f.RequestsTo(kShareGetPath).size(), size_t{2});
    }

    void publishingSendsTheStrategyWithItsRules() {
        Fixture f;
        f.server.Reply(kSharePath, CannedReply(200, R"({"errcode":0})"));
        CRule rule;
        rule.Name = "r";
        f.stores.rules.SetAll({rule});
        CMonery stake;
        stake.Name = "m";
        f.stores.moneys.SetAll({stake});
        // The names "r" and "m" match the rule and the stake just stored, so publishing can find
        // both and put their contents in the text.
        f.stores.strategies.SetAll({SharedStrategy("mine", "r", "m")});
        f.cache.m_uid = 9;
        f.cache.m_strAuthKey = "key";
        CStrategyDlg page(f.services, &f.host);
        page.show();

        // Cancelled description: nothing is sent.
        OnNextModal(
            [](QWidget* dlg) { Control<QPushButton>(dlg, CShareDescDlg::kCancel)->click(); });
        // A modal dialog holds up its caller until it closes, so the handler has to be set before
        // the action is triggered. The publish action is the first in the menu.
        page.ContextMenu()->actions().at(0)->trigger();
        QVERIFY(f.RunIdle());
        QCOMPARE(f.server.count(), size_t{0});

        // A short description is refused in the dialog, then a long enough one is sent.
        const QString desc = QString(20, QChar(u'稳'));
        OnNextModal([&](QWidget* dlg) {
            Control<QLineEdit>(dlg, CShareDescDlg::kDescribe)->setText("太短");
            Control<QPushButton>(dlg, CShareDescDlg::kOk)->click();
            // The refusal keeps the dialog open, so the same handler can correct the text and
            // confirm again.
            QVERIFY(dlg->isVisible());
            Control<QLineEdit>(dlg, CShareDescDlg::kDescribe)->setText(desc);
            Control<QPushButton>(dlg, CShareDescDlg::kOk)->click();
        });
        page.ContextMenu()->actions().at(0)->trigger();
        QVERIFY(f.RunIdle());
        const auto sent = f.RequestsTo(kSharePath);
        QCOMPARE(sent.size(), size_t{1});
        const auto form = Form(sent[0].body);
        QCOMPARE(form.at("uid"), std::string("9"));
        QCOMPARE(form.at("authkey"), std::string("key"));
        QCOMPARE(QString::fromStdString(form.at("describe")), desc);
        // The strategy field is itself JSON: the form is decoded first and its value then parsed
        // as a document of its own.
        CJsonPtr shared = ParseJson(form.at("strategy"));
        QVERIFY(shared);
        QCOMPARE(JsonString(shared.get(), "Name"), std::string("mine"));
        const cJSON* step = cJSON_GetArrayItem(cJSON_GetObjectItem(shared.get(), "Directorys"), 0);
        // The step holds the rule and the stake as whole objects under RuleData and MoneryData,
        // which lets a receiver without them import the strategy.
        QCOMPARE(JsonString(cJSON_GetObjectItem(step, "RuleData"), "Name"), std::string("r"));
        QCOMPARE(JsonString(cJSON_GetObjectItem(step, "MoneryData"), "Name"), std::string("m"));
        QCOMPARE(f.messages.texts(),
                 (std::vector<std::string>{"分享内容不能小于20个字", "分享成功"}));
    }

    void aPublishedStrategyImportsBackElsewhere() {
        Fixture f;
        f.server.Reply(kSharePath, CannedReply(200, R"({"errcode":0})"));
        CRule rule;
        rule.Name = "两庄跟庄";
        rule.Notes = "#note";
        rule.Directorys.resize(1);
        // The rule and the stake get more than default values, such as notes, a layer and two
        // stake steps, so that a field lost on the way would show in the comparisons at the end.
        rule.Directorys[0].eKeys = {1, 1};
        rule.Directorys[0].eBuys = {1, 4};
        CMonery stake;
        stake.Name = "分层";
        stake.Layer = 1;
        stake.Directorys = {CMoneryDirectory{1, 10, 2, 1, 2, 1},
                            CMoneryDirectory{2, 20, 1, 1, 1, 1}};
        f.stores.rules.SetAll({rule});
        f.stores.moneys.SetAll({stake});
        const CStrategy strategy = SharedStrategy("公开策略", "两庄跟庄", "分层");
        f.stores.strategies.SetAll({strategy});
        CStrategyDlg publisher(f.services, &f.host);
        OnNextModal([](QWidget* dlg) {
            Control<QLineEdit>(dlg, CShareDescDlg::kDescribe)->setText(QString(24, QChar(u'好')));
            Control<QPushButton>(dlg, CShareDescDlg::kOk)->click();
        });
        publisher.ContextMenu()->actions().at(0)->trigger();
        QVERIFY(f.RunIdle());
        // The decoded fields of the real request feed the share list below, so the import reads
        // exactly what publishing sent.
        const auto published = Form(f.RequestsTo(kSharePath).at(0).body);

        // The service lists what was published; another installation imports it.
        CJsonPtr reply(cJSON_CreateObject());
        cJSON_AddNumberToObject(reply.get(), "errcode", 0);
        cJSON* share = cJSON_CreateObject();
        cJSON_AddNumberToObject(share, "shareid", 1);
        cJSON_AddStringToObject(share, "username", "me");
        cJSON_AddStringToObject(share, "describe", published.at("describe").c_str());
        cJSON_AddStringToObject(share, "strategy", published.at("strategy").c_str());
        cJSON* shares =
            cJSON_AddArrayToObject(cJSON_AddObjectToObject(reply.get(), "datas"), "shares");
        cJSON_AddItemToArray(shares, share);
        f.server.Reply(kShareGetPath, CannedReply(200, PrintJson(reply.get())));
        // A second set of stores, empty but with the same service address and key. Its callback
        // refers to f, which is declared earlier and so outlives it.
        test::Stores elsewhere{f.Settings()};
        CPollEventLoop elsewhereLoop;
        // These stores have a command manager of their own, which f's loop does not drive, so it
        // needs its own loop and its own start.
        elsewhereLoop.Attach(elsewhere.ws.Commands());
        QVERIFY(elsewhere.ws.Commands().Start());
        CShareDlg page(elsewhere.services, &f.host);
        page.show();
        page.ShownFromTree();
        QVERIFY(elsewhereLoop.RunUntilIdle(10000));
        QCOMPARE(page.List()->topLevelItemCount(), 1);
        page.List()->topLevelItem(0)->setSelected(true);
        static_cast<QPushButton*>(page.GetDlgItem(CShareDlg::kUse))->click();
        CStrategy s;
        CRule r;
        CMonery m;
        QVERIFY(elsewhere.strategies.FindByName("公开策略", s));
        QVERIFY(elsewhere.rules.FindByName("两庄跟庄", r));
        QVERIFY(elsewhere.moneys.FindByName("分层", m));
        // Whole objects are compared, so a field that is dropped or altered by publishing,
        // encoding or importing fails here.
        QCOMPARE(s, strategy);
        QCOMPARE(r, rule);
        QCOMPARE(m, stake);
        // The one recorder collects the messages of both sides, in order: first the publisher's,
        // then the importer's.
        QCOMPARE(f.messages.texts(),
                 (std::vector<std::string>{
                     "分享成功", "已导入 策略 公开策略：1 步；投注公式 两庄跟庄；注码公式 分层"}));
        QVERIFY(elsewhere.prompt.asked().empty());  // nothing of that name there: no question
    }
};

// Supplies main() with a QApplication, which the widgets need. The moc output is included below it
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(ServicePagesTest)
#include "servicepages_test.moc"
