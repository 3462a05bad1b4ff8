// The real client against the real service, in one process: every command,
// the reply codes, one live session per account, and a table of bad input
// sent by hand.

#include "protocol.h"

#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <string>
#include <thread>

#include "livetables.h"
#include "servicefixture.h"
#include "sim/dealer.h"
#include "util/jsonutil.h"

namespace vardane::test {
namespace {

// The smallest strategy these tests publish. The service wants a JSON object with a name: in the
// bad-input table, "[]" and an object without "Name" are both answered 110.
const char* const kStrategy = R"({"Name":"稳健跟龙","Directorys":[]})";
// Multi-byte text, so a round trip also exercises the escaping of UTF-8 in the form body. The
// service sets no twenty-character minimum: the paging test publishes "share 1" and gets 0.
const char* const kDescribe = "跟龙打法，连庄三手以上才进，二十个字以上的描述";

// GoogleTest builds a new fixture object for each test, so accounts, sessions and shares never
// carry over from one to the next. Tests that need their own settings use TEST and construct a
// LiveService themselves.
class ServiceProtocolTest : public ::testing::Test {
protected:
    // The member has the same name as the namespace. Before "::" the compiler ignores variables,
    // so service::CLiveTables inside a test still means the namespace.
    LiveService service;
};

TEST_F(ServiceProtocolTest, LoginTablesRoadPublishAndFetchThroughTheClient) {
    const uint32_t uid = service.AddUser("demo", "demo-password");
    ServiceClient client(service.url());

    const ClientReply login = client.Login("demo", "demo-password");
    ASSERT_EQ(login.code, 0);
    EXPECT_TRUE(login.messages.empty());
    EXPECT_EQ(client.cache.m_bLogin, 1);
    EXPECT_EQ(client.cache.m_uid, uid);
    EXPECT_EQ(client.cache.m_strAuthKey.size(), 64u);
    ASSERT_EQ(client.cache.m_mapTable.size(), 4u);
    EXPECT_EQ(client.cache.m_mapTable.at(1).url, service.url() + "/road/1");
    EXPECT_EQ(client.cache.m_mapTable.at(4).tablename, "百家乐 4");

    // Login has already filled the table map, so it is emptied first; otherwise the size check
    // would pass even if Tables() stored nothing.
    client.cache.m_mapTable.clear();
    EXPECT_EQ(client.Tables().code, 0);
    EXPECT_EQ(client.cache.m_mapTable.size(), 4u);

    // The road is the first shoe of table 1 as far as it has been dealt.
    const ClientReply road = client.Road(1);
    ASSERT_TRUE(road.transferOk);
    // Rebuilds the expected road independently of the service. The seed 7 and shoe 0 have to match
    // what the service deals at table 1, or the texts differ.
    sim::CDealer dealer(7);
    const std::string shoe = sim::ShoeRoadText(dealer.Deal(0));
    // The road text takes three bytes a coup, so the prefix covers just the coups counted by
    // FirstCoups. Table ids start at 1, while the argument here starts at 0.
    EXPECT_EQ(road.road, shoe.substr(0, 3 * service::CLiveTables::FirstCoups(0)));

    const ClientReply published = client.Publish(kDescribe, kStrategy);
    EXPECT_EQ(published.code, 0);
    EXPECT_EQ(published.messages, std::vector<std::string>{"分享成功"});

    const ClientReply shares = client.Shares();
    ASSERT_EQ(shares.code, 0);
    // Has to be an ASSERT: begin() of an empty map must not be dereferenced, and an EXPECT would
    // carry on to the next line.
    ASSERT_EQ(client.cache.m_mapShare.size(), 1u);
    const tagTarn_Share_Info& s = client.cache.m_mapShare.begin()->second;
    EXPECT_EQ(s.username, "demo");
    EXPECT_EQ(s.describe, kDescribe);
    EXPECT_EQ(s.strategy, kStrategy);
}

TEST_F(ServiceProtocolTest, WrongPasswordOrUnknownAccountAnswersOne) {
    service.AddUser("demo", "demo-password");
    ServiceClient client(service.url());
    // A wrong password, an unknown name and empty fields all get the same code and text, so the
    // reply does not tell whether an account exists. These four failures have to stay below
    // LoginBurst (10 by default), or the correct login after the loop would be answered 112.
    for (const auto& [name, password] :
         {std::pair{"demo", "wrong"}, {"nobody", "demo-password"}, {"demo", ""}, {"", ""}}) {
        const ClientReply r = client.Login(name, password);
        EXPECT_EQ(r.code, 1) << name << " ";
        EXPECT_EQ(r.messages, std::vector<std::string>{"账号或密码错误"});
        EXPECT_EQ(client.cache.m_bLogin, 0);
    }
    // Account names match without regard to ASCII case.
    EXPECT_EQ(client.Login("DEMO", "demo-password").code, 0);
}

TEST_F(ServiceProtocolTest, ANewLoginEndsTheEarlierSession) {
    service.AddUser("demo", "demo-password");
    // Each client has its own cache, so the first keeps sending its old key after the second has
    // logged in.
    ServiceClient first(service.url()), second(service.url());
    ASSERT_EQ(first.Login("demo", "demo-password").code, 0);
    ASSERT_EQ(first.Shares().code, 0);
    ASSERT_EQ(second.Login("demo", "demo-password").code, 0);
    EXPECT_NE(first.cache.m_strAuthKey, second.cache.m_strAuthKey);

    // Both calls run, in this order, while the list is built, before the loop body starts. A read
    // and a write are tried because both have to reject the replaced key.
    for (const ClientReply& r : {first.Shares(), first.Publish(kDescribe, kStrategy)}) {
        EXPECT_EQ(r.code, 2);
        EXPECT_EQ(r.messages, std::vector<std::string>{"已在其它地方登录"});
    }
    // The refused requests with the old key must leave the newer session working.
    EXPECT_EQ(second.Publish(kDescribe, kStrategy).code, 0);
    // Never logged in: uid 0 and no key.
    ServiceClient stranger(service.url());
    EXPECT_EQ(stranger.Shares().code, 2);
}

TEST_F(ServiceProtocolTest, AWrongSignKeyAnswers111) {
    service.AddUser("demo", "demo-password");
    // The second argument replaces the signing key. The account and password are right, so a 111
    // here shows that the signature is judged before the login itself.
    ServiceClient client(service.url(), "another-key-of-32-characters-xxx");
    const ClientReply r = client.Login("demo", "demo-password");
    EXPECT_EQ(r.code, 111);
    EXPECT_EQ(r.messages, std::vector<std::string>{"签名错误"});
    // The table list needs no login, but its request still has to be signed with the right key.
    EXPECT_EQ(client.Tables().code, 111);
}

TEST_F(ServiceProtocolTest, SharesAreStoredAndReturnedVerbatim) {
    // Quotes, SQL and control-looking text are data, nothing else.
    const std::string name = "o'brien\"; DROP TABLE users;--";
    service.AddUser(name, "pw");
    ServiceClient client(service.url());
    ASSERT_EQ(client.Login(name, "pw").code, 0);
    // "%", "&" and "+" have a meaning in a form body and the quotes and backslash have one in
    // JSON, so this text comes back unchanged only if it is escaped at each step of the way.
    const std::string describe = "'); DELETE FROM shares; -- 100% & more + \\ \"quoted\" 描述";
    // Must stay valid JSON with a "Name", or Publish would be answered 110 and nothing would be
    // stored to compare.
    const std::string strategy = R"({"Name":"x'); DROP TABLE shares;--","Directorys":[]})";
    ASSERT_EQ(client.Publish(describe, strategy).code, 0);
    ASSERT_EQ(client.Shares().code, 0);
    ASSERT_EQ(client.cache.m_mapShare.size(), 1u);
    const auto& s = client.cache.m_mapShare.begin()->second;
    EXPECT_EQ(s.username, name);
    EXPECT_EQ(s.describe, describe);
    // Compared as text, not as parsed JSON: a service that parsed the strategy and wrote it out
    // again with other spacing or key order would fail.
    EXPECT_EQ(s.strategy, strategy);
}

TEST(ServiceShares, NewestFirstCappedAndPaged) {
    // With a limit of 3 and five shares, newest first, page 0 holds 5, 4, 3 and page 1 holds 2, 1.
    LiveService service(ServiceSettings{{"ShareListLimit", "3"}});
    service.AddUser("demo", "pw");
    ServiceClient client(service.url());
    ASSERT_EQ(client.Login("demo", "pw").code, 0);
    for (int i = 1; i <= 5; ++i)
        ASSERT_EQ(client.Publish("share " + std::to_string(i), kStrategy).code, 0);
    ASSERT_EQ(client.Shares().code, 0);
    std::vector<std::string> seen;
    // The map is walked by id, so the oldest of the three comes first here although the service
    // lists the newest first. What this checks is which shares were returned; the order in the
    // reply is checked on the second page.
    for (const auto& [id, s] : client.cache.m_mapShare) seen.push_back(s.describe);
    EXPECT_EQ(seen, (std::vector<std::string>{"share 3", "share 4", "share 5"}));

    // A second page, asked for by hand.
    httplib::Client http(service.url());
    // The signature is computed over the fields and travels in the query string, while the fields
    // themselves go in the body. Pages count from 0, so "1" is the second.
    const SignedBody b = SignBody({{"uid", std::to_string(client.cache.m_uid)},
                                   {"authkey", client.cache.m_strAuthKey},
                                   {"page", "1"}});
    auto res = http.Post("/corvane/tarn_shareget?sign=" + b.sign, b.body,
                         "application/x-www-form-urlencoded");
    ASSERT_TRUE(res);
    // root owns the whole parsed tree; shares and its items are borrowed pointers into it and last
    // only as long as root does.
    CJsonPtr root = ParseJson(res->body);
    const cJSON* shares = cJSON_GetObjectItem(cJSON_GetObjectItem(root.get(), "datas"), "shares");
    // cJSON passes a null through these lookups and gives size 0 for it, so a reply without
    // "datas" or "shares" fails here and does not crash.
    ASSERT_EQ(cJSON_GetArraySize(shares), 2);
    EXPECT_STREQ(cJSON_GetObjectItem(cJSON_GetArrayItem(shares, 0), "describe")->valuestring,
                 "share 2");
}

// Requests the client would never send, sent by hand.
TEST(ServiceBadInput, EachAnswersItsCode) {
    LiveService service(ServiceSettings{{"RequestLimit", "4"}});  // KiB
    service.AddUser("demo", "pw");
    ServiceClient client(service.url());
    // A real session gives the rows below a valid uid and key, so that each is turned down for the
    // one thing it names.
    ASSERT_EQ(client.Login("demo", "pw").code, 0);
    const std::string uid = std::to_string(client.cache.m_uid);
    const std::string key = client.cache.m_strAuthKey;
    using Fields = std::vector<std::pair<std::string, std::string>>;
    // How the "sign" parameter is made: the right signature, none at all, 32 zeros, or the right
    // one with its letters in upper case.
    enum SignMode { kGood, kNone, kWrong, kUpper };
    // An aggregate with defaults, so a row may stop early: one that ends at status 404 keeps code
    // -1, and its body is not parsed.
    struct Case {
        const char* what;
        std::string path;
        Fields fields;
        SignMode sign = kGood;
        int status = 200;
        int code = -1;  // -1: not a JSON reply
        // Passed to SignBody. False leaves the partner field to the row, which either omits it or
        // supplies a different one.
        bool partner = true;
    };
    // The RequestLimit of 4 KiB is 4096 bytes, so this value alone puts the body over it.
    const std::string big(5000, 'x');
    // Signature faults give 111, missing, repeated or malformed fields 110, and a key that does
    // not belong to the uid 2. The upper-case signature is the one row that succeeds. The uid
    // 4294967296 is 2^32, one more than 32 bits can hold, and must be refused, not wrapped round
    // to 0.
    const std::vector<Case> cases = {
        {"no signature", "/corvane/tarn_tableinfo", {{"ext", "wm991"}}, kNone, 200, 111},
        {"wrong signature", "/corvane/tarn_tableinfo", {{"ext", "wm991"}}, kWrong, 200, 111},
        {"upper-case signature", "/corvane/tarn_tableinfo", {{"ext", "wm991"}}, kUpper, 200, 0},
        {"no partner", "/corvane/tarn_tableinfo", {{"ext", "wm991"}}, kGood, 200, 110, false},
        {"other partner",
         "/corvane/tarn_tableinfo",
         {{"ext", "x"}, {"partner", "9999"}},
         kGood,
         200,
         110,
         false},
        {"no ext", "/corvane/tarn_tableinfo", {}, kGood, 200, 110},
        {"no password", "/corvane/tarn_login", {{"username", "demo"}}, kGood, 200, 110},
        {"login twice named",
         "/corvane/tarn_login",
         {{"username", "demo"}, {"username", "demo"}, {"password", "pw"}},
         kGood,
         200,
         110},
        {"uid not a number",
         "/corvane/tarn_shareget",
         {{"uid", "abc"}, {"authkey", key}},
         kGood,
         200,
         110},
        {"uid negative",
         "/corvane/tarn_shareget",
         {{"uid", "-1"}, {"authkey", key}},
         kGood,
         200,
         110},
        {"uid over 32 bits",
         "/corvane/tarn_shareget",
         {{"uid", "4294967296"}, {"authkey", key}},
         kGood,
         200,
         110},
        {"no authkey", "/corvane/tarn_shareget", {{"uid", uid}}, kGood, 200, 110},
        {"another account's key",
         "/corvane/tarn_shareget",
         {{"uid", "99"}, {"authkey", key}},
         kGood,
         200,
         2},
        {"page not a number",
         "/corvane/tarn_shareget",
         {{"uid", uid}, {"authkey", key}, {"page", "x"}},
         kGood,
         200,
         110},
        {"strategy not JSON",
         "/corvane/tarn_share",
         {{"uid", uid}, {"authkey", key}, {"describe", "d"}, {"strategy", "{not json"}},
         kGood,
         200,
         110},
        {"strategy without a name",
         "/corvane/tarn_share",
         {{"uid", uid}, {"authkey", key}, {"describe", "d"}, {"strategy", "{\"Directorys\":[]}"}},
         kGood,
         200,
         110},
        {"strategy a JSON array",
         "/corvane/tarn_share",
         {{"uid", uid}, {"authkey", key}, {"describe", "d"}, {"strategy", "[]"}},
         kGood,
         200,
         110},
        {"description not UTF-8",
         "/corvane/tarn_share",
         {{"uid", uid}, {"authkey", key}, {"describe", "\xff\xfe"}, {"strategy", kStrategy}},
         kGood,
         200,
         110},
        {"no description",
         "/corvane/tarn_share",
         {{"uid", uid}, {"authkey", key}, {"strategy", kStrategy}},
         kGood,
         200,
         110},
        {"body over the limit",
         "/corvane/tarn_share",
         {{"uid", uid}, {"authkey", key}, {"describe", big}, {"strategy", kStrategy}},
         kGood,
         413},
        {"unknown command", "/corvane/tarn_other", {{"ext", "x"}}, kGood, 404},
        {"unknown path", "/etc/passwd", {}, kGood, 404},
    };
    httplib::Client http(service.url());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Signed after the row's faults are in place, so a kGood row passes the signature check
        // and its answer comes from the check that the row is about.
        const SignedBody b = SignBody(c.fields, kServiceKey, c.partner);
        std::string target = c.path;
        if (c.sign == kGood) target += "?sign=" + b.sign;
        if (c.sign == kWrong) target += "?sign=" + std::string(32, '0');
        if (c.sign == kUpper) {
            std::string upper = b.sign;
            for (char& ch : upper) ch = static_cast<char>(std::toupper(ch));
            target += "?sign=" + upper;
        }
        auto res = http.Post(target, b.body, "application/x-www-form-urlencoded");
        // False only when no HTTP reply arrived; a 404 or 413 still counts as a result. A failure
        // here ends the test, so the rows after it are not tried.
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, c.status);
        if (c.code < 0) continue;
        CJsonPtr root = ParseJson(res->body);
        const cJSON* code = cJSON_GetObjectItem(root.get(), "errcode");
        ASSERT_TRUE(cJSON_IsNumber(code)) << res->body;
        EXPECT_EQ(code->valueint, c.code) << res->body;
    }
    // A malformed escape cannot be decoded, so it cannot be signed either.
    auto res = http.Post("/corvane/tarn_tableinfo?sign=" + std::string(32, 'a'),
                         "ext=%zz&partner=10000", "application/x-www-form-urlencoded");
    ASSERT_TRUE(res);
    // The signature sent is made up, yet the answer is 110 and not 111: the form is decoded before
    // the signature is compared.
    EXPECT_EQ(res->body, R"({"errcode":110})");
    // Commands are POSTs; roads are GETs of tables that exist.
    for (const char* path : {"/corvane/tarn_login", "/road/0", "/road/5", "/road/x"}) {
        auto get = http.Get(path);
        ASSERT_TRUE(get);
        EXPECT_EQ(get->status, 404) << path;
    }
    // Nothing was stored by any of it.
    std::vector<service::ShareRow> rows;
    // Asks for up to 100 rows from the start, more than the table above has requests, so a share
    // stored by mistake would show up.
    ASSERT_EQ(service.db().ListShares(100, 0, rows), service::DbStatus::kOk);
    EXPECT_TRUE(rows.empty());
}

TEST(ServiceBadInput, TheClientSeesABodyOverTheLimitAsAFailedTransfer) {
    // 1 KiB is 1024 bytes and the description alone has 2000. The table above sees the bare 413;
    // here the client has to turn that reply, which carries no errcode, into transferOk false and
    // code 110.
    LiveService service(ServiceSettings{{"RequestLimit", "1"}});
    service.AddUser("demo", "pw");
    ServiceClient client(service.url());
    ASSERT_EQ(client.Login("demo", "pw").code, 0);
    const ClientReply r = client.Publish(std::string(2000, 'd'), kStrategy);
    EXPECT_FALSE(r.transferOk);
    EXPECT_EQ(r.code, 110);
}

// A raw TCP connection to 127.0.0.1:port; -1 when it fails.
int ConnectTo(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return fd;
    if (fd >= 0) close(fd);
    return -1;
}

// A client that starts a request and goes silent is dropped after
// RequestTimeout; the service keeps answering others.
TEST(ServiceLimits, ASilentClientIsDisconnected) {
    // Two connections are allowed: the silent one holds the first, and the request for the road
    // needs the second.
    LiveService service(ServiceSettings{{"RequestTimeout", "1"}, {"MaxConnections", "2"}});
    const int fd = ConnectTo(service.service().Port());
    ASSERT_GE(fd, 0);
    // Ends after a header line without the blank line that closes the headers, so the service has
    // to keep waiting for more.
    const std::string head = "POST /corvane/tarn_tableinfo HTTP/1.1\r\nHost: x\r\n";
    ASSERT_EQ(send(fd, head.data(), head.size(), 0), static_cast<ssize_t>(head.size()));
    httplib::Client http(service.url());
    EXPECT_EQ(http.Get("/road/1")->status, 200);
    // Closed by the service (after an error reply at most), well before 10 s.
    std::string reply;
    char buffer[512];
    pollfd p{fd, POLLIN, 0};
    // Starts above 0 so that the loop is entered. If poll times out after 10 s, n is still
    // positive and the check for 0 fails; only an orderly close by the service leaves it at 0, as
    // a reset would give -1.
    ssize_t n = 1;
    while (n > 0 && poll(&p, 1, 10000) == 1) {
        n = recv(fd, buffer, sizeof buffer, 0);
        if (n > 0) reply.append(buffer, static_cast<size_t>(n));
    }
    EXPECT_EQ(n, 0) << reply;
    EXPECT_EQ(reply.find("200 OK"), std::string::npos) << reply;
    close(fd);
}

// A client that keeps a request coming one byte at a time, each well within
// RequestTimeout, is dropped at RequestDeadline: over HTTP while sending its
// headers, over HTTPS while sending its handshake. Others are still served.
TEST(ServiceLimits, ATricklingClientIsDisconnectedAtTheRequestDeadline) {
    const std::string tls = std::string(VARDANE_FIXTURES) + "/service-tls/";
    // Neither opening can be completed by its trickle. Over HTTP each 'a' only lengthens the X-Pad
    // value. Over HTTPS the five bytes announce a record of 0x0200 = 512 bytes, and at most 100
    // more are sent. That string is given its length because it ends in a zero byte, which would
    // otherwise be dropped.
    const struct {
        const char* what;
        ServiceSettings settings;
        std::string opening;
        char trickle;
    } cases[] = {
        {"http", {}, "POST /corvane/tarn_tableinfo HTTP/1.1\r\nHost: x\r\nX-Pad: ", 'a'},
        {"https",
         {{"TlsCertFile", tls + "cert.pem"}, {"TlsKeyFile", tls + "key.pem"}},
         std::string("\x16\x03\x01\x02\x00", 5),  // a handshake record of 512 bytes
         '\0'},
    };
    for (const auto& [what, extra, opening, trickle] : cases) {
        SCOPED_TRACE(what);
        ServiceSettings settings = extra;
        // The pause allowed between bytes is 2 s, ten times the 200 ms used below, so it cannot be
        // what ends the connection. Only the 1 s deadline for the whole request can.
        settings["RequestTimeout"] = "2";
        settings["RequestDeadline"] = "1";
        LiveService service(settings);
        const int fd = ConnectTo(service.service().Port());
        ASSERT_GE(fd, 0);
        // MSG_NOSIGNAL makes a write to a connection closed by the service return an error;
        // otherwise SIGPIPE would kill the test process.
        ASSERT_EQ(send(fd, opening.data(), opening.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(opening.size()));
        // One byte every 200 ms for up to 20 s (a request of 100 bytes) unless the
        // service ends the connection first.
        std::string reply;
        bool closed = false;
        for (int i = 0; i < 100 && !closed; ++i) {
            pollfd p{fd, POLLIN, 0};
            // The poll also sets the pace: 200 ms without input means it is time for the next
            // byte. When there is input, it is either part of an error reply or the end of the
            // connection.
            if (poll(&p, 1, 200) == 1) {
                char buffer[512];
                const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
                if (n > 0) reply.append(buffer, static_cast<size_t>(n));
                // Reply bytes alone do not count as closed, so the loop goes on until the
                // connection ends. A reset is accepted here as well as an orderly close.
                closed = n <= 0;
            } else {
                closed = send(fd, &trickle, 1, MSG_NOSIGNAL) != 1;
            }
        }
        close(fd);
        EXPECT_TRUE(closed);
        EXPECT_EQ(reply.find("200 OK"), std::string::npos) << reply;
        // A new client has to be served after the drop. The certificate is there for the HTTPS
        // case; the HTTP case simply passes it too.
        ServiceClient client(service.url(), kServiceKey, tls + "cert.pem");
        EXPECT_EQ(client.Tables().code, 0);
    }
}

TEST(ServiceLog, NeverHoldsAPasswordKeyOrSignKey) {
    LiveService service;
    service.AddUser("demo", "secret-password-123");
    ServiceClient client(service.url());
    ASSERT_EQ(client.Login("demo", "secret-password-123").code, 0);
    ASSERT_EQ(client.Publish(kDescribe, kStrategy).code, 0);
    // The reply is not needed. The call puts a wrong password through the service and makes a
    // refused login the last line of the log.
    client.Login("demo", "wrong-password-456");
    const std::vector<std::string> log = service.log();
    // One line at least for each of the three commands; without this, an empty log would pass the
    // search below.
    ASSERT_GE(log.size(), 3u);
    for (const std::string& line : log) {
        // The key of the first login must still be in the cache after the failed one: an empty
        // string is found at position 0 of every line and would fail the check.
        for (const std::string& secret :
             {std::string("secret-password-123"), std::string("wrong-password-456"),
              client.cache.m_strAuthKey, std::string(kServiceKey)})
            EXPECT_EQ(line.find(secret), std::string::npos) << line;
    }
    // The pattern has to match the whole line, so nothing more may be logged. The 13 bytes are the
    // reply {"errcode":1}; only the duration varies.
    EXPECT_THAT(log.back(), ::testing::MatchesRegex(
                                "vardane-service: 127\\.0\\.0\\.1 POST /corvane/tarn_login 200 "
                                "13B [0-9]+ms errcode 1"));
}

TEST(ServiceSettings, ABadOrMissingSettingRefusesToStart) {
    TempDir dir;
    for (const auto& [key, value] :
         std::vector<std::pair<std::string, std::string>>{{"SignKey", ""},
                                                          {"TableCount", "many"},
                                                          {"TableCoupSeconds", "0"},
                                                          {"RequestLimit", "-5"},
                                                          {"ConnectionsPerAddress", "0"},
                                                          {"TlsCertFile", dir.file("cert.pem")}}) {
        std::map<std::string, std::string> settings = {{"SignKey", kServiceKey}};
        // Each round spoils one setting and leaves the rest good. For "SignKey" it overwrites the
        // valid key with an empty one, which the lookup below cannot tell from a missing one.
        settings[key] = value;
        service::ServiceOptions o;
        o.dbPath = dir.file("s.db");
        // Captures the map by reference, so the options must not be used after this round of the
        // loop has ended.
        o.settings = [&](const std::string& k) {
            auto it = settings.find(k);
            return it == settings.end() ? std::string() : it->second;
        };
        std::string error;
        EXPECT_EQ(service::CService::Create(std::move(o), error), nullptr) << key;
        // The error has to name the setting at fault. For a certificate without a key that is the
        // absent TlsKeyFile, not the one that was set.
        EXPECT_NE(error.find(key == "TlsCertFile" ? "TlsKeyFile" : key), std::string::npos)
            << error;
    }
}

// Failed logins for one account, or from one address, past LoginBurst are
// refused without a check (the right password too) until LoginInterval has
// passed.
TEST(ServiceLogins, RepeatedFailuresAreRefusedUntilTheIntervalPasses) {
    LiveService service(ServiceSettings{{"LoginBurst", "3"}, {"LoginInterval", "60"}});
    service.AddUser("demo", "pw");
    service.AddUser("other", "pw2");
    ServiceClient client(service.url());
    const std::vector<std::string> tooMany{"登录尝试过多，请稍后再试"};
    // In the first case all failures fall on one account, with "DEMO" counted as "demo". In the
    // second each name fails just once, below the burst of 3, so only the count for the address
    // can explain the refusal. Both cases share one service, so the first has to end with its
    // failures expired.
    struct {
        const char* what;
        std::vector<std::string> wrongNames;  // each fails once
        const char* victim;
        const char* password;
    } cases[] = {
        {"one account", {"demo", "DEMO", "demo"}, "demo", "pw"},
        {"one address", {"nobody1", "nobody2", "other"}, "other", "pw2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The third failure still gets the ordinary answer 1; it is the attempt after it that is
        // refused.
        for (const std::string& name : c.wrongNames) EXPECT_EQ(client.Login(name, "bad").code, 1);
        const ClientReply refused = client.Login(c.victim, c.password);
        EXPECT_EQ(refused.code, 112);
        EXPECT_EQ(refused.messages, tooMany);
        EXPECT_EQ(client.cache.m_bLogin, 0);
        // Refused at 59 s and accepted at 60 s. The attempt at 59 s also shows that a refused
        // login does not start the interval again.
        service.AdvanceSeconds(59);
        EXPECT_EQ(client.Login(c.victim, c.password).code, 112);
        service.AdvanceSeconds(1);
        EXPECT_EQ(client.Login(c.victim, c.password).code, 0);
    }
}

// A session ends SessionIdleTimeout after its last request, or
// SessionLifetime after its login, whichever comes first; then its requests
// are told to log in again.
TEST(ServiceSessions, EndAfterIdleTimeOrLifetime) {
    LiveService service(
        ServiceSettings{{"SessionIdleTimeout", "100"}, {"SessionLifetime", "250"}});
    service.AddUser("demo", "pw");
    ServiceClient client(service.url());
    const std::vector<std::string> again{"登录已过期，请重新登录"};

    ASSERT_EQ(client.Login("demo", "pw").code, 0);
    // The requests come 99 and 198 s after login. The second passes only because the first renewed
    // the idle time of 100 s.
    for (int i = 0; i < 2; ++i) {
        service.AdvanceSeconds(99);
        EXPECT_EQ(client.Shares().code, 0) << "within the idle time, " << i;
    }
    // Only 60 s have passed since the last request, so the idle limit is not reached and the
    // lifetime of 250 s must be what ends the session.
    service.AdvanceSeconds(60);  // 258 s after login
    ClientReply ended = client.Shares();
    EXPECT_EQ(ended.code, 4);
    EXPECT_EQ(ended.messages, again);
    EXPECT_EQ(client.Publish(kDescribe, kStrategy).code, 4);

    ASSERT_EQ(client.Login("demo", "pw").code, 0);
    // Exactly the idle timeout: 99 s was still accepted above, 100 s is not.
    service.AdvanceSeconds(100);
    EXPECT_EQ(client.Shares().code, 4) << "idle";

    // A session stored long ago (before sessions recorded their use).
    ASSERT_EQ(client.Login("demo", "pw").code, 0);
    ASSERT_EQ(service.db().Exec("UPDATE sessions SET created = 0, used = 0"),
              service::DbStatus::kOk);
    EXPECT_EQ(client.Shares().code, 4) << "from 1970";
}

// With every password check taken and the queue behind them full, a login
// is answered busy at once, through the real server and client; commands
// that need no check are served meanwhile, the queued login is checked in
// its turn, and being turned away busy never counts as a failed login.
TEST(ServiceLogins, AFullCheckQueueAnswersBusy) {
    std::promise<void> release;
    // Shared because each password check waits on it, from whichever thread it runs on. Once
    // released it stays so, and later checks pass straight through.
    const std::shared_future<void> released = release.get_future().share();
    std::promise<void> checking, queued;
    // A promise can be set only once and a second set_value throws, so only the first check may
    // report. Atomic because the hook runs on the service's threads.
    std::atomic<bool> firstCheck{true};
    // One check at a time, one login waiting: the test holds the check.
    LiveService service(ServiceSettings{{"LoginBurst", "1"}}, [&](service::ServiceOptions& o) {
        o.loginHashers = 1;
        o.loginQueue = 1;
        o.onLoginHashing = [&] {
            if (firstCheck.exchange(false)) checking.set_value();
            released.wait();
        };
        o.onLoginQueued = [&] { queued.set_value(); };
    });
    service.AddUser("demo", "pw");
    service.AddUser("other", "pw2");
    ServiceClient held(service.url()), waiting(service.url()), turnedAway(service.url());
    ClientReply heldReply, waitingReply;
    std::thread first([&] { heldReply = held.Login("demo", "pw"); });
    // The second login may start only when the first holds the single check, and the attempts
    // below only when the second is in the queue. Without these waits the three could arrive in
    // any order.
    checking.get_future().wait();
    std::thread second([&] { waitingReply = waiting.Login("other", "pw2"); });
    queued.get_future().wait();
    // Releases the check and joins both threads however the block is left; destroying a thread
    // that is still joinable ends the process. The gate has to come first, as both logins are
    // stuck until it opens and a join before it would never return.
    struct Release {
        std::promise<void>& gate;
        std::thread& a;
        std::thread& b;
        ~Release() {
            gate.set_value();
            a.join();
            b.join();
        }
    };
    {
        Release atEnd{release, first, second};
        // Two busy answers, where LoginBurst allows a single failure, so counting either of them
        // would show in the last login of the test.
        for (int i = 0; i < 2; ++i) {
            const ClientReply busy = turnedAway.Login("demo", "pw");
            EXPECT_EQ(busy.code, 113);
            EXPECT_EQ(busy.messages, std::vector<std::string>{"服务器繁忙，请稍后再试"});
            EXPECT_EQ(turnedAway.cache.m_bLogin, 0);
        }
        EXPECT_EQ(turnedAway.Tables().code, 0);
    }
    // Read only after the block above has joined the threads that write these replies.
    EXPECT_EQ(heldReply.code, 0);
    EXPECT_EQ(waitingReply.code, 0);
    // LoginBurst 1: a busy answer counted as a failure would refuse this.
    EXPECT_EQ(turnedAway.Login("demo", "pw").code, 0);
}

TEST(ServiceProtocolParts, HashGateTurnsAwayWhatItsQueueCannotHold) {
    // One check at a time and no place to wait, so a second caller must be refused at once. Were
    // it to wait, this single thread would hang.
    service::HashGate gate(1, 0);
    {
        service::HashGate::Pass first(gate);
        EXPECT_TRUE(first.admitted());
        service::HashGate::Pass second(gate);
        EXPECT_FALSE(second.admitted());
    }
    // Admitted only if the end of the block gave back the place held by the first pass.
    service::HashGate::Pass third(gate);
    EXPECT_TRUE(third.admitted());
}

// Plain HTTP is served on loopback only, unless the operator says TLS is
// terminated in front; with TLS any address will do.
TEST(ServiceSettings, PlainHttpBeyondLoopbackNeedsToBeAllowed) {
    TempDir dir;
    const std::string tls = std::string(VARDANE_FIXTURES) + "/service-tls/";
    const struct {
        const char* host;
        bool allow;
        bool withTls;
        bool starts;
    } cases[] = {
        {"0.0.0.0", false, false, false}, {"0.0.0.0", true, false, true},
        {"0.0.0.0", false, true, true},   {"127.0.0.2", false, false, true},
        {"::1", false, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.host) + (c.allow ? " allowed" : "") + (c.withTls ? " tls" : ""));
        std::map<std::string, std::string> settings = {{"SignKey", kServiceKey}};
        if (c.withTls) {
            settings["TlsCertFile"] = tls + "cert.pem";
            settings["TlsKeyFile"] = tls + "key.pem";
        }
        service::ServiceOptions o;
        o.dbPath = dir.file("s.db");
        o.host = c.host;
        o.allowPlainHttp = c.allow;
        o.settings = [&](const std::string& k) {
            auto it = settings.find(k);
            return it == settings.end() ? std::string() : it->second;
        };
        std::string error;
        // Destroyed at the end of each round, before the next one opens the same database file.
        const auto service = service::CService::Create(std::move(o), error);
        EXPECT_EQ(service != nullptr, c.starts) << error;
        if (!c.starts) {
            EXPECT_NE(error.find("--allow-plain-http"), std::string::npos) << error;
        }
    }
}

TEST(ServiceSettings, DefaultsSuitAnOpenServer) {
    service::ServiceConfig config;
    std::string error;
    // Only SignKey has a value. The empty answers for all other settings must select the defaults,
    // not be refused as malformed.
    ASSERT_TRUE(service::ReadServiceConfig(
        [](const std::string& k) { return k == "SignKey" ? std::string(kServiceKey) : ""; }, config,
        error));
    EXPECT_GE(config.maxConnections, 1024);
    EXPECT_EQ(config.connectionsPerAddress, 16);
    EXPECT_EQ(config.loginBurst, 10);
    EXPECT_EQ(config.loginInterval, 60);
    // 43200 s is 12 hours, and the lifetime below, 604800 s, is 7 days.
    EXPECT_EQ(config.sessionIdleTimeout, 43200);
    EXPECT_EQ(config.sessionLifetime, 604800);
}

TEST(ServiceProtocolParts, FormDecodingAndNumbers) {
    // Three escapes make the one character 庄 and "+" becomes a space. A field may have an empty
    // value, and "d" without "=" still counts as a field, which makes four.
    const auto form = service::ParseForm("a=1&b=%E5%BA%84+x&c=&d");
    ASSERT_TRUE(form);
    ASSERT_EQ(form->size(), 4u);
    EXPECT_EQ((*form)[1].value, "庄 x");
    EXPECT_EQ((*form)[2].value, "");
    EXPECT_EQ((*form)[3].name, "d");
    // In turn: an escape with no digits, one with a single digit, one with a non-hex digit, a
    // field without a name, and an empty field between two "&".
    for (const char* bad : {"a=%", "a=%4", "a=%g0", "=x", "a=1&&b=2"})
        EXPECT_FALSE(service::ParseForm(bad)) << bad;
    // 4294967295 is 2^32 - 1, the largest value accepted. Only the plain decimal form passes: no
    // leading zero, sign, space or empty text, though "0" itself is fine.
    for (const auto& [text, ok] : std::vector<std::pair<std::string, bool>>{{"0", true},
                                                                            {"4294967295", true},
                                                                            {"4294967296", false},
                                                                            {"01", false},
                                                                            {"+1", false},
                                                                            {" 1", false},
                                                                            {"", false}}) {
        EXPECT_EQ(service::ParseUInt32(text).has_value(), ok) << text;
    }
    // 1 + 1 + 2: the emoji lies beyond the 16-bit range and takes a surrogate pair. The same text
    // is 8 bytes of UTF-8.
    EXPECT_EQ(service::Utf16Length("a庄😀"), 4u);
}

}  // namespace
}  // namespace vardane::test
