// vardane-cli service against a loopback HTTP server.

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include "clirun.h"
#include "service/basehttpcmd.h"
#include "serviceserver.h"
#include "testutil.h"
#include "util/jsonutil.h"

using vardane::test::CannedReply;
using vardane::test::CliResult;
using vardane::test::kTestSignKey;
using vardane::test::ReadFile;
using vardane::test::RunCli;
using vardane::test::ServiceServer;
using vardane::test::TempDir;
using vardane::test::WriteFile;

namespace {

// Gives each test its own data folder, per-user folder and loopback server. The settings written
// in SetUp point the command at that server; a test first sets the replies, then calls Run, then
// looks at the output and at the requests the server recorded.
class CliService : public ::testing::Test {
protected:
    void SetUp() override {
        // The cookie file goes to the per-user data folder: keep it in the test's.
        setenv("XDG_DATA_HOME", userData.path().c_str(), 1);
        // Without these two variables the address and the key come from the ini file alone,
        // whatever environment the tests are started in.
        unsetenv("VARDANE_SERVICE_URL");
        unsetenv("VARDANE_SIGN_KEY");
        WriteFile(dir.file("vardane.ini"), "[Installation]\nServiceUrl = " + server.url() +
                                               "\nSignKey = " + kTestSignKey + "\n");
        // The folder has no rules.json at first, so a rule found there later can only come from
        // the test itself.
        WriteFile(dir.file("strategys.json"),
                  R"([{"Name":"S","Directorys":[]},{"Name":"T","Directorys":[]}])");
    }

    // Puts the service command and the data folder in front of the arguments and passes the input
    // as stdin, where the password is read. The key checks do not stop the test, so each caller
    // still gets its result.
    CliResult Run(std::vector<std::string> argv, const std::string& input = {}) {
        argv.insert(argv.begin(), {"service", "--config", dir.path()});
        CliResult r = RunCli(argv, input);
        // The key is never printed.
        EXPECT_EQ(r.out.find(kTestSignKey), std::string::npos);
        EXPECT_EQ(r.err.find(kTestSignKey), std::string::npos);
        return r;
    }

    // The road addresses lead back to this same server, so a test must also set a reply for
    // /road/5 or /road/6 before it asks for that road.
    void ServeTables() {
        server.Reply("/corvane/tarn_tableinfo", {200, R"({"errcode":0,"datas":{"table_info":[
            {"tableid":5,"tablename":"百家乐5","url":")" + server.url() +
                                                          R"(/road/5"},
            {"tableid":6,"tablename":"百家乐6","url":")" + server.url() +
                                                          R"(/road/6"}]}})"});
    }

    TempDir dir, userData;
    // Members are built before SetUp runs, so the address is known when the ini file is written.
    ServiceServer server;
};

TEST_F(CliService, LoginThenTables) {
    server.Reply("/corvane/tarn_login", {200, R"({"errcode":0,"datas":{"uid":77,"authkey":"k"}})"});
    ServeTables();
    // The password is the first line of stdin without its \r\n; the request body below shows that
    // neither the line break nor the second line gets into it.
    auto r = Run({"--user", "alice", "tables"}, "s3cret\r\nignored\n");
    ASSERT_EQ(r.code, 0) << r.err;
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);  // no road follows the table list here
    EXPECT_EQ(requests[0].body, "username=alice&password=s3cret&partner=10000");
    // The signature is the MD5 of the body with "&key=" and the key appended. The key goes into
    // the hash only and is not part of the body sent.
    EXPECT_EQ(requests[0].sign,
              vardane::Md5Hex(std::string("username=alice&password=s3cret&partner=10000&key=") +
                              kTestSignKey));
    auto out = vardane::ParseJson(r.out);
    ASSERT_TRUE(out) << r.out;
    EXPECT_EQ(vardane::JsonInt(out.get(), "login"), 1);
    EXPECT_EQ(vardane::JsonInt(out.get(), "uid"), 77);
    cJSON* tables = cJSON_GetObjectItem(out.get(), "tables");
    ASSERT_EQ(cJSON_GetArraySize(tables), 2);
    EXPECT_EQ(vardane::JsonString(cJSON_GetArrayItem(tables, 0), "tablename"), "百家乐5");
    EXPECT_EQ(cJSON_GetArraySize(cJSON_GetObjectItem(out.get(), "messages")), 0);
}

TEST_F(CliService, RoadIsFetchedAndReplayedAsTheBacktestDoes) {
    // The examples replace the two empty strategies of SetUp, as the replay needs strategies with
    // rules behind them.
    for (const char* f : {"rules.json", "monerys.json", "strategys.json"})
        WriteFile(dir.file(f), ReadFile(std::string(VARDANE_EXAMPLES "/") + f));
    const std::string road = "庄庄闲庄庄庄闲和闲闲庄闲庄庄闲闲闲和庄庄庄闲庄闲闲庄庄和闲闲";
    ServeTables();
    server.Reply("/road/6", {200, road});
    auto r = Run({"road", "6", "--strategy", "分层单跳"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(server.requests().back().target, "/road/6");
    auto out = vardane::ParseJson(r.out);
    ASSERT_TRUE(out) << r.out;
    EXPECT_EQ(vardane::JsonString(out.get(), "road"), road);
    const cJSON* replay = cJSON_GetObjectItem(out.get(), "replay");
    ASSERT_TRUE(cJSON_IsObject(replay)) << r.out;
    EXPECT_EQ(vardane::JsonString(replay, "strategy"), "分层单跳");

    // The same numbers as the back-test of that road.
    std::istringstream in;
    std::ostringstream bout, berr;
    vardane::cli::Io io{in, bout, berr};
    // The back-test gets the same folder and strategy, and the road as an argument instead of from
    // the server, so any difference in the numbers would come from the service command.
    ASSERT_EQ(vardane::cli::Run({"backtest", "--config", dir.path(), "--strategy", "分层单跳",
                                 "--road", road, "--json"},
                                io),
              0)
        << berr.str();
    auto backtest = vardane::ParseJson(bout.str());
    // Makes sure that bets were settled; otherwise the comparison could pass on two empty results.
    EXPECT_GT(vardane::JsonInt(replay, "settled"), 0);
    for (const char* member : {"settled", "wins", "losses", "pushes", "turnover", "total_profit",
                               "largest_drawdown", "characters", "profit_history", "chart"}) {
        // Comparing the printed text covers numbers and whole arrays alike. A member that is
        // absent prints as null, and EXPECT_STREQ takes two nulls as equal, so the assertion after
        // these lines has to catch that first.
        vardane::CJsonString a(cJSON_PrintUnformatted(cJSON_GetObjectItem(replay, member)));
        vardane::CJsonString b(cJSON_PrintUnformatted(cJSON_GetObjectItem(backtest.get(), member)));
        ASSERT_TRUE(a && b) << member;
        EXPECT_STREQ(a.get(), b.get()) << member;
    }

    // The first stored strategy by default; a table the list lacks, a road
    // that cannot be fetched or a strategy the engine refuses fail the run.
    server.Reply("/road/5", {200, "和"});
    r = Run({"road", "5"});
    EXPECT_EQ(r.code, 0) << r.err;
    // The parsed reply is a temporary that lives only to the end of this statement, so no pointer
    // into it may be kept.
    EXPECT_EQ(vardane::JsonString(cJSON_GetObjectItem(vardane::ParseJson(r.out).get(), "replay"),
                                  "strategy"),
              "稳健跟龙");
    // The table list has only 5 and 6, so there is no address to fetch a road from.
    EXPECT_EQ(Run({"road", "9"}).code, 1);
    r = Run({"road", "6", "--strategy", "none"});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.out.find("\"road\""), std::string::npos);  // the road is still shown
    // This takes the place of the road set earlier for the same path; the table list still works,
    // so only the road's own transfer fails.
    server.Reply("/road/6", {503, ""});
    r = Run({"road", "6"});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("could not be fetched"), std::string::npos);
}

TEST_F(CliService, SharesPublishAndImport) {
    // The rule comes along as RuleData, but "m" is named without a MoneryData beside it; the
    // import below succeeds all the same.
    const std::string shared =
        R"({"Name":"共享","Directorys":[{"Idx":1,"Rule":"r","Monery":"m","Win":1,)"
        R"("WinJumpIdx":1,"Faild":1,"FaildJumpIdx":1,)"
        R"("RuleData":{"Name":"r","Notes":"","BackUp":0,"IgnoreHe":1,"Directorys":[]}}]})";
    // The reply owns the whole tree; datas and shares only point into it, and share belongs to it
    // once it has been added to the array.
    vardane::CJsonPtr reply(cJSON_CreateObject());
    cJSON_AddNumberToObject(reply.get(), "errcode", 0);
    cJSON* datas = cJSON_AddObjectToObject(reply.get(), "datas");
    cJSON* shares = cJSON_AddArrayToObject(datas, "shares");
    cJSON* share = cJSON_CreateObject();
    cJSON_AddNumberToObject(share, "shareid", 4);
    cJSON_AddStringToObject(share, "username", "bob");
    cJSON_AddStringToObject(share, "describe", "稳");
    // The service sends the strategy as a string that holds JSON, not as a nested object. Printing
    // the tree escapes its quotes.
    cJSON_AddStringToObject(share, "strategy", shared.c_str());
    cJSON_AddItemToArray(shares, share);
    server.Reply("/corvane/tarn_shareget", {200, vardane::PrintJson(reply.get())});

    auto r = Run({"shares"});
    ASSERT_EQ(r.code, 0) << r.err;
    auto out = vardane::ParseJson(r.out);
    EXPECT_EQ(vardane::JsonString(cJSON_GetArrayItem(cJSON_GetObjectItem(out.get(), "shares"), 0),
                                  "describe"),
              "稳");

    // The number is the shareid of the list, not a position in it. The strategy and the rule
    // inside it must end up in their separate stores.
    r = Run({"import", "4"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(ReadFile(dir.file("strategys.json")).find("共享"), std::string::npos);
    EXPECT_NE(ReadFile(dir.file("rules.json")).find("\"r\""), std::string::npos);
    // The served list has no share 5.
    EXPECT_EQ(Run({"import", "5"}).code, 1);

    server.Reply("/corvane/tarn_share", {200, R"({"errcode":0})"});
    // The stored strategy is called "S", so the name is found without regard to case.
    r = Run({"publish", "s", "--describe", "a b&c"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("分享成功"), std::string::npos);
    const std::string body = server.requests().back().body;
    // No --user was given, so uid is 0 and authkey is empty. The "&" in the description must
    // travel as %26, or it would end the field early; %7B is the brace that opens the strategy's
    // JSON.
    EXPECT_EQ(body.rfind("uid=0&authkey=&describe=a%20b%26c&strategy=%7B", 0), 0u) << body;
    EXPECT_EQ(Run({"publish", "none", "--describe", "x"}).code, 1);
}

// Every answer that is an error and every failed transfer ends the run with
// 1 and says why on stderr.
TEST_F(CliService, ServiceErrorsTransferFailuresAndUsage) {
    // The redirect row points here. The good reply makes a followed redirect look like a success,
    // and the count after the loop shows that not even one request arrived.
    ServiceServer other;
    other.Reply("/corvane/tarn_tableinfo", {200, R"({"errcode":0})"});
    const std::string ok = R"({"errcode":0})";
    // One run each: the replies for login and table list, extra settings, and the expected
    // outcome. Rows without --user leave the login reply empty. The oversized reply has 3020 bytes
    // against a limit of 2 KiB, which is 2048.
    struct Case {
        const char* what;
        std::vector<std::string> argv;
        CannedReply login, tables;
        std::string extraIni;
        int code;
        std::string err;  // part of stderr; empty: stderr is empty
    } cases[] = {
        {"wrong password",
         {"--user", "a", "tables"},
         {200, R"({"errcode":1})"},
         {200, ok},
         "",
         1,
         "login: the service answered 1 账号或密码错误"},
        {"bad signature",
         {"tables"},
         {},
         {200, R"({"errcode":111})"},
         "",
         1,
         "table list: the service answered 111 签名错误"},
        {"unknown code",
         {"tables"},
         {},
         {200, R"({"errcode":9})"},
         "",
         1,
         "table list: the service answered 9\n"},
        {"not JSON",
         {"tables"},
         {},
         {200, "<html>busy</html>"},
         "",
         1,
         "table list: the reply is not JSON"},
        {"HTTP 500",
         {"tables"},
         {},
         {500, ok},
         "",
         1,
         "table list: The requested URL returned error: 500"},
        {"redirect elsewhere",
         {"tables"},
         {},
         {307, "", "", other.url() + "/corvane/tarn_tableinfo"},
         "",
         1,
         "table list: redirect to another server"},
        {"oversized",
         {"tables"},
         {},
         {200, R"({"errcode":0,"x":")" + std::string(3000, 'x') + "\"}"},
         "ReplyLimit = 2\n",
         1,
         "table list: the reply is larger than 2 KiB"},
        {"all well", {"--user", "a", "tables"}, {200, ok}, {200, ok}, "", 0, ""},
    };
    for (const Case& c : cases) {
        // Written anew for each row, so the ReplyLimit of the oversized row does not carry over
        // into the next.
        WriteFile(dir.file("vardane.ini"), "[Installation]\nServiceUrl = " + server.url() +
                                               "\nSignKey = " + kTestSignKey + "\n" + c.extraIni);
        server.Reply("/corvane/tarn_login", c.login);
        server.Reply("/corvane/tarn_tableinfo", c.tables);
        const auto r = Run(c.argv, "pw\n");
        EXPECT_EQ(r.code, c.code) << c.what;
        // The text of the unknown-code row ends in a line break, which checks that no explanation
        // follows the 9.
        if (c.err.empty())
            EXPECT_EQ(r.err, "") << c.what;
        else
            EXPECT_NE(r.err.find("vardane-cli: " + c.err), std::string::npos)
                << c.what << ": " << r.err;
        EXPECT_TRUE(vardane::ParseJson(r.out)) << c.what;  // the cache is printed all the same
    }
    EXPECT_EQ(other.count(), 0u);

    WriteFile(dir.file("vardane.ini"), "[Installation]\nServiceUrl = " + server.url() + "\n");
    const size_t before = server.count();
    auto r = Run({"tables"});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.out.find("SignKey"), std::string::npos);
    EXPECT_NE(r.err.find("table list: not sent: "), std::string::npos) << r.err;
    // Without a key nothing can be signed, so the run must fail before any request reaches the
    // server.
    EXPECT_EQ(server.count(), before);

    // In turn: no action, a missing table, one that is not a number, a surplus operand, a missing
    // description, an option of another action, an unknown action and an option without its value.
    // The settings still lack the key, so 2 instead of 1 shows that the arguments are judged
    // before a request is tried.
    for (const std::vector<std::string>& argv : {std::vector<std::string>{},
                                                 {"road"},
                                                 {"road", "x"},
                                                 {"tables", "1"},
                                                 {"publish", "S"},
                                                 {"shares", "--strategy", "S"},
                                                 {"bogus"},
                                                 {"tables", "--user"}})
        EXPECT_EQ(Run(argv).code, 2) << (argv.empty() ? "" : argv[0]);
}

}  // namespace
