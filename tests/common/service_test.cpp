// The service client against a real HTTP server on loopback.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <memory>
#include <thread>

#include "config/strategymanager.h"
#include "service/httpcmdmanager.h"
#include "service/polleventloop.h"
#include "service/servicecommands.h"
#include "service/servicedatacache.h"
#include "serviceserver.h"
#include "testutil.h"
#include "util/jsonutil.h"
#include "util/message.h"

using namespace vardane;
using vardane::test::CannedReply;
using vardane::test::kTestSignKey;
using vardane::test::ServiceServer;
using vardane::test::TempDir;

namespace {

// Flattens both callbacks into strings in one list, so a test can compare order and arguments
// together. Replay(7, "s", "庄", true) becomes "replay 7 s 庄 remember"; the last word is left out
// when the flag is false.
struct RecordingTarget : IReplayTarget {
    std::vector<std::string> events;
    void Replay(int tableId, const std::string& strategy, const std::string& road,
                bool remember) override {
        events.push_back("replay " + std::to_string(tableId) + " " + strategy + " " + road +
                         (remember ? " remember" : ""));
    }
    void RoadFetchFailed(int tableId) override {
        events.push_back("failed " + std::to_string(tableId));
    }
};

// A caller of one kind of request: counts its completions and keeps the last.
struct Caller {
    // A test expects exactly 1 here: 0 would mean a lost completion, 2 a repeated one.
    int calls = 0;
    ServiceOutcome last;
    // Optional hook, run after calls and last are updated, so it can read both. It may also drive
    // the loop again from inside the completion.
    std::function<void()> onDone;
    ServiceDone Done() {
        // The closure keeps a pointer to this Caller, which therefore has to outlive the request
        // it was passed to.
        return [this](const ServiceOutcome& outcome) {
            ++calls;
            last = outcome;
            if (onDone) onDone();
        };
    }
};

// Gives each test a loopback server, a temporary directory, a cache and a started manager. Members
// are destroyed in reverse order, so the manager goes first, while the loop, cache, strategies and
// server it works with still exist.
class ServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        settings = {{"ServiceUrl", server.url()}, {"SignKey", kTestSignKey}};
        StartManager();
    }

    std::function<std::string(const std::string&)> settingOf() {
        // Looks the key up in the map at call time, so a test can change settings after the
        // manager has started. An unknown key reads as an empty string, the same as an unset one.
        return [this](const std::string& key) {
            auto it = settings.find(key);
            return it == settings.end() ? std::string() : it->second;
        };
    }

    void StartManager() {
        ServiceEnvironment env;
        env.setting = settingOf();
        // Reads the member at every call, so a test moves the manager's time simply by changing
        // now, without waiting.
        env.clock = [this] { return now; };
        env.cookieFile = dir.file("cookies.txt");
        env.cache = &cache;
        env.strategies = &strategies;
        env.messages = messages.Sink();
        // The assignment would build a new manager before destroying an old one. A test that
        // restarts must therefore reset the pointer first, or two managers would share one cookie
        // file for a moment.
        manager = std::make_unique<CHttpCMDManager>(env);
        loop.Attach(*manager);
        ASSERT_TRUE(manager->Start());
    }

    // Ten seconds is far above the delays of 200 to 300 ms that most canned replies use, so a
    // false result means something hangs.
    bool RunIdle() { return loop.RunUntilIdle(10000); }

    // A completion that records "type TransferError()".
    ServiceDone Record() {
        // A success leaves the error part empty but keeps the separator, which is why the expected
        // values read "3 " with a trailing space.
        return [this](const ServiceOutcome& o) {
            transferErrors.push_back(std::to_string(o.type) + " " + o.transferError);
        };
    }
    // A road completion that records, then replays on `to` (default: target).
    RoadDone Road(IReplayTarget* to = nullptr) {
        // Records before replaying, so transferErrors holds failed roads too. The target is picked
        // when the completion runs, and both the fixture and `to` must still be alive then.
        return [this, to](const RoadOutcome& o) {
            transferErrors.push_back(std::to_string(o.type) + " " + o.transferError);
            ReplyTo(to ? *to : target)(o);
        };
    }
    bool SendRoad(int id, const std::string& url, const std::string& strategy = "s") {
        // A false result means the manager refused the request, in which case the completion is
        // never called.
        return Send(*manager, RoadRequest{{id, url, strategy}, Road()});
    }
    // The empty last member is the completion for a follow-up road; without it the table list
    // fills the cache and requests nothing more.
    bool SendTables() { return Send(*manager, TableInfoRequest{"wm991", Record(), {}}); }

    std::string Sign(const std::string& signingText) {
        // The digest covers the readable, unescaped parameters followed by the key, for example
        // "ext=wm991&partner=10000&key=" and then the key. Signing the percent-encoded body
        // instead would give another value as soon as a parameter holds a space or '&'.
        return Md5Hex(signingText + "&key=" + kTestSignKey);
    }

    ServiceServer server;
    TempDir dir;
    MessageRecorder messages;
    RecordingTarget target;
    std::map<std::string, std::string> settings;
    // An arbitrary start; the tests depend on differences from it, such as +300 against +301
    // seconds.
    int64_t now = 1'700'000'000;
    CServiceDataCache cache;
    // Its initializer calls dir.file, so dir has to stay declared above it.
    CStrategyManager strategies{dir.file("strategys.json")};
    CPollEventLoop loop;  // outlives the manager
    std::unique_ptr<CHttpCMDManager> manager;
    // "type TransferError()" of each recorded completion, in completion order.
    std::vector<std::string> transferErrors;
};

// A one-connection HTTP peer that reads the request head and answers with
// `reply` as it is, then closes (for replies the test server cannot make).
class RawHttpPeer {
public:
    explicit RawHttpPeer(std::string reply)
        : m_reply(std::move(reply)),
          m_url("http://127.0.0.1:" + std::to_string(m_listener.port())) {
        // Started in the constructor body, when the listener, reply and address it uses are fully
        // built.
        m_thread = std::thread([this] {
            // The wait is bounded, so if no client ever connects the thread ends after ten seconds
            // and the join in the destructor can return.
            pollfd p{m_listener.fd(), POLLIN, 0};
            if (poll(&p, 1, 10000) <= 0) return;
            const int c = accept(m_listener.fd(), nullptr, nullptr);
            // Collects the request byte by byte up to the blank line that ends the head. A closed
            // connection or an error also ends the loop.
            std::string head;
            char ch;
            while (!head.ends_with("\r\n\r\n") && recv(c, &ch, 1, 0) == 1) head.push_back(ch);
            for (size_t done = 0; done < m_reply.size();) {
                // send may take just part of the data, hence the loop. A client that cuts the
                // reply off closes its end, and without MSG_NOSIGNAL the resulting SIGPIPE would
                // kill the whole test process; with it, send fails and the loop stops.
                const ssize_t n =
                    send(c, m_reply.data() + done, m_reply.size() - done, MSG_NOSIGNAL);
                if (n <= 0) break;
                done += static_cast<size_t>(n);
            }
            // For a reply without a length, closing the connection is what tells the client that
            // the body is complete.
            close(c);
        });
    }
    // Joining is required: destroying a std::thread that is still joinable terminates the program.
    ~RawHttpPeer() { m_thread.join(); }
    const std::string& url() const { return m_url; }

private:
    // Must stay the first member, because m_url is initialized from its port, and it must outlive
    // the thread that accepts on it.
    test::LoopbackListener m_listener;
    std::string m_reply;
    std::string m_url;
    std::thread m_thread;
};

TEST(ServiceSigning, Md5IsLowerCaseHexOfTheBytes) {
    EXPECT_EQ(Md5Hex(""), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(Md5Hex("abc"), "900150983cd24fb0d6963f7d28e17f72");
    // Letters, digits and "-._~" stay as they are; a space becomes %20 and not '+', and 中 is
    // escaped as its three UTF-8 bytes.
    EXPECT_EQ(PercentEncode("aZ09-._~ &=+/%中"), "aZ09-._~%20%26%3D%2B%2F%25%E4%B8%AD");
    // Past libcurl's 8,000,000 bytes at once (a strategy of many steps),
    // whole, with a character split where the pieces meet.
    const std::string large = std::string((1 << 20) - 1, 'a') + "中" + std::string(8'000'000, ' ');
    const std::string encoded = PercentEncode(large);
    // The letters keep their size, the three bytes of 中 become nine and each space becomes three:
    // 1,048,575 + 9 + 24,000,000 = 25,048,584.
    ASSERT_EQ(encoded.size(), (1u << 20) - 1 + 9 + 3 * 8'000'000u);
    // The window starts at the last 'a' and takes 1 + 9 + 3 characters: the letter, the whole of 中
    // and the first space.
    EXPECT_EQ(encoded.substr((1 << 20) - 2, 13), "a%E4%B8%AD%20");
    EXPECT_EQ(encoded.substr(encoded.size() - 3), "%20");
}

TEST_F(ServiceTest, EachSignedCommandSendsItsExactBodyAndSignature) {
    tagLogin_Param login{"alice", "p@ss w&d"};
    tagShare_Param share{42, "key+1", "a b&c 中文", R"({"Name":"S"})"};
    // The largest 32-bit uid must be printed unsigned, since a signed conversion would send -1.
    // The empty key shows that a parameter without a value is still sent and signed, as
    // "authkey=".
    tagSession_Param session{4294967295u, ""};
    TableInfoParam ext = "wm991";
    // Pairs the encoded body with the raw text that is signed; the two differ wherever a value
    // needs escaping, as in "p%40ss%20w%26d" against "p@ss w&d".
    struct Case {
        std::function<bool()> send;
        std::string path, body, signing;
    } cases[] = {
        {[&] {
             return Send(*manager, LoginRequest{login, Record()});
         },
         "/corvane/tarn_login", "username=alice&password=p%40ss%20w%26d&partner=10000",
         "username=alice&password=p@ss w&d&partner=10000"},
        {[&] {
             return Send(*manager, TableInfoRequest{ext, Record(), {}});
         },
         "/corvane/tarn_tableinfo", "ext=wm991&partner=10000", "ext=wm991&partner=10000"},
        {[&] {
             return Send(*manager, ShareRequest{share, Record()});
         },
         "/corvane/tarn_share",
         "uid=42&authkey=key%2B1&describe=a%20b%26c%20%E4%B8%AD%E6%96%87&strategy=%7B%22Name%22%3A%"
         "22S%22%7D"
         "&partner=10000",
         "uid=42&authkey=key+1&describe=a b&c 中文&strategy={\"Name\":\"S\"}&partner=10000"},
        {[&] {
             return Send(*manager, ShareGetRequest{session, Record()});
         },
         "/corvane/tarn_shareget", "uid=4294967295&authkey=&partner=10000",
         "uid=4294967295&authkey=&partner=10000"},
    };
    // The replies are in place before anything is sent, as the four commands then run side by
    // side.
    for (const auto& c : cases) server.Reply(c.path, {200, R"({"errcode":0})"});
    for (const auto& c : cases) ASSERT_TRUE(c.send());
    ASSERT_TRUE(RunIdle());
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), std::size(cases));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // Matches by path because concurrent requests can reach the server in any order.
        auto it = std::find_if(requests.begin(), requests.end(),
                               [&](auto& r) { return r.path == c.path; });
        ASSERT_NE(it, requests.end());
        EXPECT_EQ(it->method, "POST");
        EXPECT_EQ(it->body, c.body);
        EXPECT_EQ(it->sign, Sign(c.signing));
        // The signature travels in the query string, while the body holds nothing but the
        // parameters.
        EXPECT_EQ(it->target, c.path + "?sign=" + Sign(c.signing));
        // The key itself never travels.
        EXPECT_EQ(it->target.find(kTestSignKey), std::string::npos);
        EXPECT_EQ(it->body.find(kTestSignKey), std::string::npos);
    }
}

TEST_F(ServiceTest, RoadIsAPlainGetOfItsAddressAndReplaysOnlyOnSuccess) {
    // The byte 0xFF can never occur in valid UTF-8, so it must be replaced when the reply is
    // turned into text.
    server.Reply("/road/7", {200, "庄闲和\xff"});
    ASSERT_TRUE(SendRoad(7, server.url() + "/road/7?day=1&x=%41", "策略一"));
    // No reply is set for this path, so the fetch fails and takes the RoadFetchFailed route.
    ASSERT_TRUE(SendRoad(8, server.url() + "/road/none", "策略一"));
    ASSERT_TRUE(RunIdle());

    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    auto first = requests[0].path == "/road/7" ? requests[0] : requests[1];
    EXPECT_EQ(first.method, "GET");
    // The address goes out exactly as given: %41 is neither decoded to 'A' nor escaped again, and
    // no signature is added.
    EXPECT_EQ(first.target, "/road/7?day=1&x=%41");
    EXPECT_EQ(first.sign, "");
    EXPECT_EQ(first.body, "");
    // Malformed bytes become U+FFFD; the failed fetch replays nothing.
    std::vector<std::string> expected = {"replay 7 策略一 庄闲和\xEF\xBF\xBD remember", "failed 8"};
    // The two roads run together and may finish in either order, so both lists are sorted before
    // comparing.
    std::sort(target.events.begin(), target.events.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(target.events, expected);
    EXPECT_TRUE(messages.texts().empty());
}

TEST_F(ServiceTest, RepliesSetTheCacheAndShowTheirCodesTexts) {
    const std::string tables = R"("table_info":[{"tableid":3,"tablename":"百家乐3","url":"u3"}])";
    struct Case {
        // 1 is login, 3 the table list, 5 publishing a share and 6 fetching shares. The same code
        // can mean different texts per type: 1 is a wrong password for a login but has no text for
        // a publish.
        int type;
        CannedReply reply;
        // {""} and {} are different results: a code without a text still shows one message, which
        // is empty, while {} means that nothing is shown at all.
        std::vector<std::string> messages;
        // the code the caller's completion gets (once, after the message)
        uint16_t code;
        // login flag, uid, key, table ids, share ids after the reply
        int login;
        // A value still equal to the seed (7, "old", table 1, share 9) means the reply left it
        // alone. Login data without a uid is ignored as a whole, key and tables included; with a
        // uid it is stored even when the code is an error, though the login flag drops to 0.
        uint32_t uid;
        std::string key;
        std::vector<uint32_t> tableIds, shareIds;
    } cases[] = {
        // Login.
        {1,
         {200, R"({"errcode":0,"datas":{"uid":5,"authkey":"k5",)" + tables + "}}"},
         {},
         0,
         1,
         5,
         "k5",
         {3},
         {9}},
        {1, {200, R"({"errcode":1})"}, {"账号或密码错误"}, 1, 0, 7, "old", {1}, {9}},
        {1,
         {200, R"({"errcode":1,"datas":{"uid":5,"authkey":"k5",)" + tables + "}}"},
         {"账号或密码错误"},
         1,
         0,
         5,
         "k5",
         {3},
         {9}},
        {1,
         {200, R"({"errcode":0,"datas":{"authkey":"k5",)" + tables + "}}"},
         {},
         0,
         1,
         7,
         "old",
         {1},
         {9}},
        {1, {200, R"({"errcode":3.9})"}, {"已在其它地方登录"}, 3, 0, 7, "old", {1}, {9}},
        {1, {200, R"({"errcode":111})"}, {"签名错误"}, 111, 0, 7, "old", {1}, {9}},
        {1, {200, R"({"errcode":2})"}, {""}, 2, 0, 7, "old", {1}, {9}},
        {1, {200, R"({"errcode":-1})"}, {""}, 65535, 0, 7, "old", {1}, {9}},
        {1, {200, "<html>"}, {"其他错误"}, 110, 1, 7, "old", {1}, {9}},
        {1, {200, R"({"datas":{"uid":5}})"}, {"其他错误"}, 110, 1, 7, "old", {1}, {9}},
        {1, {500, R"({"errcode":0,"datas":{"uid":5}})"}, {"其他错误"}, 110, 1, 7, "old", {1}, {9}},
        // Table list: the code is never shown.
        {3, {200, R"({"errcode":110,"datas":{)" + tables + "}}"}, {}, 110, 1, 7, "old", {3}, {9}},
        {3, {404, ""}, {}, 110, 1, 7, "old", {1}, {9}},
        // Publish.
        {5, {200, R"({"errcode":0})"}, {"分享成功"}, 0, 1, 7, "old", {1}, {9}},
        {5, {200, R"({"errcode":2})"}, {"已在其它地方登录"}, 2, 1, 7, "old", {1}, {9}},
        {5, {200, R"({"errcode":1})"}, {""}, 1, 1, 7, "old", {1}, {9}},
        // Fetch shares: replaced whatever the code.
        {6,
         {200,
          R"({"errcode":0,"datas":{"shares":[{"shareid":4,"username":"u","describe":"d","strategy":"{}"}]}})"},
         {},
         0,
         1,
         7,
         "old",
         {1},
         {4}},
        {6,
         {200, R"({"errcode":2,"datas":{"shares":[]}})"},
         {"已在其它地方登录"},
         2,
         1,
         7,
         "old",
         {1},
         {}},
        {6, {200, R"({"errcode":0})"}, {}, 0, 1, 7, "old", {1}, {9}},
    };
    const std::map<int, std::string> paths = {{1, "/corvane/tarn_login"},
                                              {3, "/corvane/tarn_tableinfo"},
                                              {5, "/corvane/tarn_share"},
                                              {6, "/corvane/tarn_shareget"}};
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE("case " + std::to_string(n++) + ": " + c.reply.body);
        // Every case starts from the same seeded state, because the cache is shared by the whole
        // loop. Starting logged in makes it visible which failures clear the flag: an error code
        // does, an unreadable reply or a 500 does not.
        cache.m_bLogin = 1;
        cache.m_uid = 7;
        cache.m_strAuthKey = "old";
        cache.m_mapTable = {{1, {1, "t", "u1"}}};
        cache.m_mapShare = {{9, {9, "u", "d", "{}"}}};
        messages.clear();
        server.Reply(paths.at(c.type), c.reply);
        Caller caller;
        // The completion comes after the command's message.
        size_t messagesBefore = SIZE_MAX;
        // Notes how many messages had been shown at the moment of completion. The start value
        // SIZE_MAX cannot be a real count, so a completion that never ran would not pass as zero
        // messages.
        caller.onDone = [&] { messagesBefore = messages.texts().size(); };
        bool sent = false;
        if (c.type == 1) sent = Send(*manager, LoginRequest{{"a", "b"}, caller.Done()});
        if (c.type == 3) sent = Send(*manager, TableInfoRequest{"wm991", caller.Done(), {}});
        if (c.type == 5) sent = Send(*manager, ShareRequest{{7, "old", "d", "{}"}, caller.Done()});
        if (c.type == 6) sent = Send(*manager, ShareGetRequest{{7, "old"}, caller.Done()});
        ASSERT_TRUE(sent);
        ASSERT_TRUE(RunIdle());
        EXPECT_EQ(messages.texts(), c.messages);
        ASSERT_EQ(caller.calls, 1);
        EXPECT_EQ(caller.last.type, c.type);
        EXPECT_EQ(caller.last.code, c.code);
        // Transfer and code are separate results: "<html>" with status 200 is a good transfer that
        // yields code 110, while a 404 or 500 fails the transfer itself.
        EXPECT_EQ(caller.last.transferOk, c.reply.status < 400);
        EXPECT_EQ(messagesBefore, c.messages.size());
        EXPECT_EQ(cache.m_bLogin, c.login);
        EXPECT_EQ(cache.m_uid, c.uid);
        EXPECT_EQ(cache.m_strAuthKey, c.key);
        std::vector<uint32_t> tableIds, shareIds;
        // The maps iterate in ascending id order, so the collected ids compare directly with the
        // expected lists.
        for (auto& [id, t] : cache.m_mapTable) tableIds.push_back(id);
        for (auto& [id, s] : cache.m_mapShare) shareIds.push_back(id);
        EXPECT_EQ(tableIds, c.tableIds);
        EXPECT_EQ(shareIds, c.shareIds);
    }
}

TEST(ServiceDataCache, ReplacementRules) {
    CServiceDataCache cache;
    cache.m_bLogin = 1;
    cache.m_uid = 3;
    cache.m_strAuthKey = "k";
    cache.m_mapTable = {{1, {1, "a", "u"}}};
    cache.Reset();
    EXPECT_EQ(cache.m_bLogin, 0);
    EXPECT_EQ(cache.m_uid, 0u);
    EXPECT_EQ(cache.m_strAuthKey, "");
    EXPECT_EQ(cache.m_mapTable.size(), 1u);  // Reset leaves the maps

    // Each entry tries one rule: a missing url or an id given as text drops the entry, 5.7 is cut
    // to 5 and overwrites the earlier table 5, and bad UTF-8 is repaired. The literal is split
    // because escapes such as \xff have no effect inside a raw string.
    auto tables = ParseJson(R"([
        {"tableid":5,"tablename":"早","url":"u5"},
        {"tableid":2,"tablename":"no url"},
        {"tableid":"4","tablename":"id is text","url":"u4"},
        {"tableid":5.7,"tablename":"晚","url":"u5b"},
        {"tableid":1,"tablename":"bad )"
                            "\xff"
                            R"(","url":"u1"}])");
    cache.SetTables(tables.get());
    // Five entries, two dropped and two sharing id 5, leave tables 1 and 5.
    ASSERT_EQ(cache.m_mapTable.size(), 2u);
    EXPECT_EQ(cache.m_mapTable.at(5), (tagTarn_Table_Info{5, "晚", "u5b"}));  // the later one wins
    EXPECT_EQ(cache.m_mapTable.at(1).tablename, "bad \xEF\xBF\xBD");
    EXPECT_EQ(cache.m_mapTable.begin()->first, 1u);  // ascending by id

    auto empty = ParseJson("[]");
    // An empty array is a valid list and clears the map, whereas a reply without any list leaves
    // the old tables in place.
    cache.SetTables(empty.get());
    EXPECT_TRUE(cache.m_mapTable.empty());

    auto shares = ParseJson(R"([
        {"shareid":8,"username":"u","describe":"d","strategy":"s"},
        {"shareid":9,"username":"u","describe":"d"},
        {"shareid":7,"username":"v","describe":"","strategy":"{}"}])");
    // Share 9 lacks its strategy and is dropped; share 7 stays, since an empty description is
    // still a present one.
    cache.SetShares(shares.get());
    ASSERT_EQ(cache.m_mapShare.size(), 2u);
    EXPECT_EQ(cache.m_mapShare.at(7), (tagTarn_Share_Info{7, "v", "", "{}"}));
    EXPECT_EQ(cache.m_mapShare.count(9), 0u);
}

TEST_F(ServiceTest, TableListFollowsTheLowestTableWithTheFirstStrategy) {
    CStrategy first, second;
    first.Name = "甲";
    second.Name = "乙";
    ASSERT_TRUE(strategies.SetAll({first, second}));
    // Table 20 is listed before table 10, so a request for /road/10 proves that the choice goes by
    // lowest id and not by position in the reply.
    server.Reply("/corvane/tarn_tableinfo", {200, R"({"errcode":0,"datas":{"table_info":[
                     {"tableid":20,"tablename":"b","url":")" +
                                                      server.url() + R"(/road/20"},
                     {"tableid":10,"tablename":"a","url":")" +
                                                      server.url() + R"(/road/10"}]}})"});
    server.Reply("/road/10", {200, "庄庄"});
    // Passing a road completion is what asks for the follow-up: once the list has arrived, the
    // first table is fetched for the first strategy, here 甲.
    ASSERT_TRUE(Send(*manager, TableInfoRequest{"wm991", Record(), Road()}));
    ASSERT_TRUE(RunIdle());
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].target, "/road/10");
    EXPECT_EQ(target.events, std::vector<std::string>{"replay 10 甲 庄庄 remember"});
    // The table list's own completion first, then the road it asked for.
    EXPECT_EQ(transferErrors, (std::vector<std::string>{"3 ", "2 "}));

    // A caller that follows nothing (a command line names its table) only
    // fills the cache.
    ASSERT_TRUE(SendTables());
    ASSERT_TRUE(RunIdle());
    // One more than before: the second table list arrived but no second road was requested.
    EXPECT_EQ(server.count(), 3u);
    EXPECT_EQ(cache.m_mapTable.size(), 2u);
}

TEST_F(ServiceTest, TableListWithoutStrategiesOrTablesSendsNoRoad) {
    server.Reply("/corvane/tarn_tableinfo", {200, R"({"errcode":0,"datas":{"table_info":[
        {"tableid":10,"tablename":"a","url":"http://127.0.0.1:1/r"}]}})"});
    // The follow-up is asked for and a table is available, but no strategy was ever set in this
    // test, so there is nothing to replay the road with.
    ASSERT_TRUE(Send(*manager, TableInfoRequest{"wm991", Record(), Road()}));
    ASSERT_TRUE(RunIdle());
    EXPECT_EQ(server.count(), 1u);
    // The table is cached all the same; the missing strategy stops just the follow-up.
    EXPECT_EQ(cache.m_mapTable.size(), 1u);
}

TEST_F(ServiceTest, ErrorStatusSlowReplyAndForeignProtocolsFailTheTransfer) {
    server.Reply("/slow", {200, "庄", "", "", 8000});  // nothing for 8 s: the 5 s low-speed rule
    server.Reply("/to-file", {302, "", "", "file:///etc/passwd"});
    // Starting at /hop1 takes three redirects to reach /end, starting at /hop2 takes two, which
    // puts the two roads on either side of the limit.
    server.Reply("/hop1", {302, "", "", server.url() + "/hop2"});
    server.Reply("/hop2", {302, "", "", server.url() + "/hop3"});
    server.Reply("/hop3", {302, "", "", server.url() + "/end"});
    server.Reply("/end", {200, "闲"});
    const std::vector<std::pair<int, std::string>> roads = {
        {1, server.url() + "/missing"}, {2, server.url() + "/slow"}, {3, server.url() + "/to-file"},
        {4, "file:///etc/passwd"},      {5, server.url() + "/hop1"}, {6, server.url() + "/hop2"}};
    // All six run at the same time, so the slow one does not add its wait to the others.
    for (const auto& [id, url] : roads) ASSERT_TRUE(SendRoad(id, url));
    // Needs more than the usual ten seconds of patience, as the slow road fails only after several
    // seconds of real time.
    ASSERT_TRUE(loop.RunUntilIdle(20000));
    std::sort(target.events.begin(), target.events.end());
    // Three redirects are one too many; two are followed.
    EXPECT_EQ(target.events,
              (std::vector<std::string>{"failed 1", "failed 2", "failed 3", "failed 4", "failed 5",
                                        "replay 6 s 闲 remember"}));
    // Refused protocols and excess redirects count as failures just like an error status or a
    // stalled reply.
    EXPECT_EQ(manager->FailedCount(), 5u);
}

TEST(ServiceRedirects, RefusalRules) {
    const std::string same = "http://svc.example:8080";
    struct Case {
        const char* from;
        const char* location;
        // With an origin set, scheme, host and port must all match, ignoring the case of the host
        // and filling in the default port. With it empty, any server is allowed, but a step from
        // https down to http or an address that cannot be parsed is refused.
        std::string origin;  // the signed command's origin; empty for the road
        bool allowed;
    } cases[] = {
        {"http://svc.example:8080/a", "/b", same, true},
        {"http://svc.example:8080/a", "http://SVC.example:8080/c", same, true},
        {"http://svc.example:8080/a", "http://svc.example:8081/a", same, false},
        {"http://svc.example:8080/a", "http://other.example:8080/a", same, false},
        {"http://svc.example:8080/a", "https://svc.example:8080/a", same, false},
        {"http://svc.example/a", "http://svc.example:80/b", UrlOrigin("http://svc.example/"), true},
        {"https://svc.example/a", "http://svc.example/a", UrlOrigin("https://svc.example/"), false},
        {"http://roads.example/r", "http://cdn.example:9000/r", "", true},
        {"http://roads.example/r", "https://cdn.example/r", "", true},
        {"https://roads.example/r", "https://cdn.example/r", "", true},
        {"https://roads.example/r", "http://cdn.example/r", "", false},
        {"https://roads.example/r", "//cdn.example/r", "", true},
        {"http://roads.example/r", "http://[bad", "", false},
    };
    // RedirectRefusal returns the reason as text, so an empty result means the redirect may be
    // followed.
    for (const Case& c : cases)
        EXPECT_EQ(RedirectRefusal(c.from, c.location, c.origin).empty(), c.allowed)
            << c.from << " -> " << c.location;
    // Scheme and host are lowered, the default port is written out and path and query are dropped,
    // which lets two origins be compared as plain strings.
    EXPECT_EQ(UrlOrigin("HTTPS://Svc.Example/x?y"), "https://svc.example:443");
}

// A login redirected to another port: nothing of it reaches that port, and
// the transfer says why it failed. A redirect on the same origin is followed.
TEST_F(ServiceTest, SignedCommandsStayOnTheirOrigin) {
    ServiceServer other;
    other.Reply("/corvane/tarn_login", {200, R"({"errcode":0})"});
    // A 307 keeps the method and body, so following it would hand the user name and password to
    // the other server.
    server.Reply("/corvane/tarn_login", {307, "", "", other.url() + "/corvane/tarn_login"});
    server.Reply("/corvane/tarn_tableinfo", {307, "", "", "/moved"});
    server.Reply("/moved", {200, R"({"errcode":0,"datas":{"table_info":[]}})"});
    Caller page;
    ASSERT_TRUE(Send(*manager, LoginRequest{{"alice", "pw-9931"}, page.Done()}));
    ASSERT_TRUE(RunIdle());
    // Zero requests shows that the redirect was stopped before anything was sent, and not merely
    // that the answer was ignored.
    EXPECT_EQ(other.count(), 0u);
    ASSERT_EQ(page.calls, 1);
    EXPECT_FALSE(page.last.transferOk);
    EXPECT_EQ(page.last.transferError,
              "redirect to another server (" + UrlOrigin(other.url()) + ") refused");
    // To the user a refused redirect looks like any other failed login; the precise reason is in
    // transferError alone.
    EXPECT_EQ(messages.texts(), std::vector<std::string>{"其他错误"});

    ASSERT_TRUE(SendTables());
    ASSERT_TRUE(RunIdle());
    // The empty error part shows that the move to /moved on the same origin was accepted.
    EXPECT_EQ(transferErrors.back(), "3 ");
    const auto requests = server.requests();
    ASSERT_EQ(requests.back().path, "/moved");
    EXPECT_EQ(requests.back().body, "ext=wm991&partner=10000");  // a 307 keeps the POST
    EXPECT_EQ(other.count(), 0u);

    // The road may go to another server.
    other.Reply("/road", {200, "庄"});
    server.Reply("/road-away", {302, "", "", other.url() + "/road"});
    ASSERT_TRUE(SendRoad(4, server.url() + "/road-away"));
    ASSERT_TRUE(RunIdle());
    EXPECT_EQ(target.events, std::vector<std::string>{"replay 4 s 庄 remember"});
    manager->Stop();  // closes the kept-alive connection before `other` goes
}

TEST_F(ServiceTest, RepliesOverTheLimitAreCutOff) {
    // Changed after the manager was started, which works because settings are looked up through
    // the live map.
    settings["ReplyLimit"] = "64";  // KiB
    settings["RoadReplyLimit"] = "128";
    // 100 KiB lies between the two limits: too large for a signed command at 64 KiB, acceptable
    // for a road at 128 KiB. Doubled to 200 KiB it breaks the road limit as well.
    const std::string big(100 * 1024, 'x');
    server.Reply("/corvane/tarn_tableinfo", {200, R"({"errcode":0,"pad":")" + big + R"("})"});
    server.Reply("/road/1", {200, big});        // within the road's own limit
    server.Reply("/road/2", {200, big + big});  // announced longer than the limit
    RawHttpPeer unannounced("HTTP/1.0 200 OK\r\n\r\n" + big + big);  // no length: cut while reading
    ASSERT_TRUE(SendTables());
    ASSERT_TRUE(RunIdle());
    // Fetched one at a time, so the recorded errors and events have a fixed order.
    for (const auto& [id, url] : {std::pair{1, server.url() + "/road/1"},
                                  {2, server.url() + "/road/2"},
                                  {3, unannounced.url() + "/road/3"}}) {
        ASSERT_TRUE(SendRoad(id, url));
        ASSERT_TRUE(RunIdle());
    }
    EXPECT_EQ(transferErrors, (std::vector<std::string>{"3 the reply is larger than 64 KiB", "2 ",
                                                        "2 the reply is larger than 128 KiB",
                                                        "2 the reply is larger than 128 KiB"}));
    EXPECT_EQ(messages.texts(), std::vector<std::string>{});  // the table list shows no code
    ASSERT_EQ(target.events.size(), 3u);
    // The template has two spaces where the road text belongs, so adding the size of big gives the
    // exact length of an event with the full reply in it.
    EXPECT_EQ(target.events[0].size(), std::string("replay 1 s  remember").size() + big.size());
    EXPECT_EQ(target.events[1], "failed 2");
    EXPECT_EQ(target.events[2], "failed 3");
}

TEST_F(ServiceTest, TimeLimitUsesTheInjectedClock) {
    server.Reply("/hang", {200, "x", "", "", 60000});
    ASSERT_TRUE(SendRoad(1, server.url() + "/hang"));
    // Waits until the server has seen the request, so the time limit is tested on a transfer in
    // flight and not on one still connecting.
    ASSERT_TRUE(loop.RunUntil([&] { return server.count() == 1; }, 5000));
    // Exactly 300 seconds is still within the limit, and the road stays queued; one second more
    // ends it.
    now += 300;
    EXPECT_TRUE(manager->Perform());
    EXPECT_EQ(manager->QueuedCount(), 1u);
    now += 1;
    // Perform reports true for the step that empties the queue, since it had work to do. It
    // returns false once it is called with nothing queued.
    EXPECT_TRUE(manager->Perform());
    EXPECT_EQ(manager->QueuedCount(), 0u);
    EXPECT_EQ(target.events, std::vector<std::string>{"failed 1"});

    // A creation time ahead of the clock (the clock was set back) is over the limit.
    ASSERT_TRUE(SendRoad(2, server.url() + "/hang"));
    // The road now appears to be created ten seconds in the future. Treating that as expired keeps
    // it from waiting until the clock has caught up.
    now -= 10;
    EXPECT_TRUE(manager->Perform());
    EXPECT_EQ(manager->QueuedCount(), 0u);
    EXPECT_EQ(target.events.back(), "failed 2");
    // Nothing queued: a tick does nothing and the loop is left idle.
    EXPECT_FALSE(manager->Perform());
    EXPECT_FALSE(loop.TimerArmed());
}

TEST_F(ServiceTest, AWaitingTransferWakesTheLoopOnlyWhenTheLibraryAsks) {
    // The library names a timeout only when it changes: re-arming a deadline
    // it has passed, or firing before it, would wake the loop every millisecond.
    server.Reply("/hang", {200, "x", "", "", 60000});
    ASSERT_TRUE(SendRoad(1, server.url() + "/hang"));
    ASSERT_TRUE(loop.RunUntil([&] { return server.count() == 1; }, 5000));
    int wakeups = 0;
    // Uses the real steady clock, because the wakeups come from real timers that the injected time
    // does not control.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    while (std::chrono::steady_clock::now() < end)
        if (loop.RunOnce(100)) ++wakeups;
    // Full waits of 100 ms would fit about 15 times into 1.5 seconds, so 30 leaves room for some
    // genuine events, while waking every millisecond would give over a thousand.
    EXPECT_LT(wakeups, 30);
    EXPECT_EQ(manager->QueuedCount(), 1u);
}

TEST_F(ServiceTest, FinishedTransfersCompleteBeforeTimedOutOnesInQueueOrder) {
    server.Reply("/hang", {200, "x", "", "", 60000});
    server.Reply("/fast", {200, "庄", "", "", 300});
    const char* paths[] = {"/hang", "/fast", "/fast", "/hang"};
    // Roads 1 and 4 hang while 2 and 3 answer, so the late ones stand at both ends of the queue.
    for (int id = 1; id <= 4; ++id) ASSERT_TRUE(SendRoad(id, server.url() + paths[id - 1]));
    // All four requests go out; then both replies wait unread in their sockets.
    ASSERT_TRUE(loop.RunUntil([&] { return server.count() == 4; }, 5000));
    ASSERT_TRUE(target.events.empty());
    // Blocks this thread without running the loop, so the manager cannot read the replies as they
    // come in.
    ASSERT_TRUE(server.WaitForAnswers(2, 10000));
    // Gives the answered bytes time to arrive in the client's sockets after the server has written
    // them.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // Puts all four roads past the 300-second limit, including the two whose replies have arrived.
    // Those must still count as finished, so replies have to be read before the time limit is
    // applied.
    now += 301;
    // One step reads both replies and finds the other two late.
    loop.RunOnce(1000);
    ASSERT_EQ(target.events.size(), 4u);
    // Just the prefix is checked, since roads 2 and 3 may finish in either order; the comparison
    // two lines on makes sure they are not the same road twice.
    EXPECT_EQ(target.events[0].substr(0, 7), "replay ");
    EXPECT_EQ(target.events[1].substr(0, 7), "replay ");
    EXPECT_NE(target.events[0], target.events[1]);
    // The late ones follow in the order they were queued, 1 before 4.
    EXPECT_EQ(target.events[2], "failed 1");
    EXPECT_EQ(target.events[3], "failed 4");
}

TEST_F(ServiceTest, PerformRunsAgainInsideACompletion) {
    // The login's completion opens a modal loop that keeps driving the
    // manager, as a message box does: the other queued commands complete
    // inside it, each exactly once.
    server.Reply("/corvane/tarn_login", {200, R"({"errcode":0})"});
    // The 300 ms delay keeps this command and the road in flight when the login completes, so they
    // are left for the nested loop to finish.
    server.Reply("/corvane/tarn_shareget", {200, R"({"errcode":0})", "", "", 300});
    server.Reply("/road/1", {200, "和", "", "", 300});
    Caller loginPage, sharePage;
    std::vector<std::string> order;
    loginPage.onDone = [&] {
        order.push_back("login");
        // Becoming idle here requires that the login, whose completion is still running, no longer
        // counts as queued; otherwise this call would run into its five-second limit.
        EXPECT_TRUE(loop.RunUntilIdle(5000));  // the nested loop
        order.push_back("login page closed");
    };
    sharePage.onDone = [&] { order.push_back("shares"); };
    ASSERT_TRUE(Send(*manager, LoginRequest{{"a", "b"}, loginPage.Done()}));
    ASSERT_TRUE(Send(*manager, ShareGetRequest{{1, "k"}, sharePage.Done()}));
    ASSERT_TRUE(SendRoad(1, server.url() + "/road/1"));
    ASSERT_TRUE(RunIdle());
    // "shares" between the two login entries proves that the other command completed inside the
    // nested loop and not after it.
    EXPECT_EQ(order, (std::vector<std::string>{"login", "shares", "login page closed"}));
    EXPECT_EQ(target.events, std::vector<std::string>{"replay 1 s 和 remember"});
    // Login, shares and road make three; a command completed again by the outer loop would raise
    // the count.
    EXPECT_EQ(manager->CompletedCount(), 3u);
    EXPECT_EQ(loginPage.calls, 1);
    EXPECT_EQ(sharePage.calls, 1);
}

TEST_F(ServiceTest, CookiesAreSentBackAndKeptAcrossARestart) {
    server.Reply("/corvane/tarn_login", {200, R"({"errcode":0})", "sid=abc123; Path=/"});
    server.Reply("/corvane/tarn_shareget", {200, R"({"errcode":0})"});
    // An empty completion is allowed: the reply is still processed, but nobody is told.
    ASSERT_TRUE(Send(*manager, LoginRequest{{"a", "b"}, {}}));
    ASSERT_TRUE(RunIdle());
    ASSERT_TRUE(Send(*manager, ShareGetRequest{{1, "k"}, {}}));
    ASSERT_TRUE(RunIdle());
    manager.reset();  // stops: the library is cleaned up
    StartManager();
    ASSERT_TRUE(Send(*manager, ShareGetRequest{{1, "k"}, {}}));
    // This request comes from a new manager that never saw the login, so its cookie can have come
    // only from the file.
    ASSERT_TRUE(RunIdle());
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].cookie, "");
    // Just the name and value go back to the server; attributes such as Path stay with the client.
    EXPECT_EQ(requests[1].cookie, "sid=abc123");
    EXPECT_EQ(requests[2].cookie, "sid=abc123");
    struct stat st {};
    ASSERT_EQ(stat(dir.file("cookies.txt").c_str(), &st), 0);
    // The file holds a login session, so nobody but its owner may read it.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(ServiceTest, MissingSettingsRefuseToSendWithAClearMessage) {
    for (const char* unset : {"ServiceUrl", "SignKey"}) {
        SCOPED_TRACE(unset);
        // Restores both settings in each round, so exactly one is missing at a time.
        settings = {{"ServiceUrl", server.url()}, {"SignKey", kTestSignKey}};
        settings.erase(unset);
        messages.clear();
        EXPECT_FALSE(SendTables());
        ASSERT_EQ(messages.texts().size(), 1u);
        // The message names the address setting and the environment variable for the key whichever
        // of them is missing, so the user sees everything that is needed at once.
        EXPECT_NE(messages.texts()[0].find("ServiceUrl"), std::string::npos);
        EXPECT_NE(messages.texts()[0].find("VARDANE_SIGN_KEY"), std::string::npos);
    }
    // An empty road address is refused silently.
    messages.clear();
    EXPECT_FALSE(SendRoad(600001, ""));
    EXPECT_TRUE(messages.texts().empty());
    EXPECT_EQ(manager->QueuedCount(), 0u);
    EXPECT_EQ(server.count(), 0u);
    // A refused request never completes.
    EXPECT_TRUE(transferErrors.empty());
}

TEST_F(ServiceTest, FactoryAndIdleState) {
    // Types without a command yield a null pointer, so a caller has to check the result before
    // using it.
    for (int type : {0, 4, 8, -1}) EXPECT_EQ(CreateCMD(*manager, type), nullptr);
    for (int type : {1, 2, 3, 5, 6, 7}) EXPECT_EQ(CreateCMD(*manager, type)->GetType(), type);
    // A command prepared by another manager, or one not prepared, is refused.
    auto unprepared = CreateCMD(*manager, ServiceType::kTableInfo);
    // AddCMD takes the pointer by reference and empties it only on success. After a refusal the
    // caller still owns the command, as the next check shows.
    EXPECT_FALSE(manager->AddCMD(unprepared));
    EXPECT_TRUE(unprepared);
    CHttpCMDManager other(
        ServiceEnvironment{settingOf(), {}, dir.file("other-cookies.txt"), &cache, &strategies, {}});
    ASSERT_TRUE(other.Start());
    std::unique_ptr<CBaseHttpCMD> foreign =
        std::make_unique<CTableInfoHttpCMD>(other, TableInfoRequest{"wm991", {}, {}});
    // Preparing it on its own manager leaves the foreign origin as the one reason for the refusal
    // below.
    ASSERT_EQ(foreign->Request(), 1);
    EXPECT_FALSE(manager->AddCMD(foreign));
    EXPECT_TRUE(foreign);

    server.Reply("/corvane/tarn_tableinfo", {200, R"({"errcode":0})"});
    ASSERT_TRUE(SendTables());
    // Sending arms the timer, which gives the loop a reason to wake up and start the transfer.
    EXPECT_TRUE(loop.TimerArmed());
    ASSERT_TRUE(RunIdle());
    // Done: no socket watched and no timer, so the loop sleeps until the next command.
    EXPECT_EQ(loop.WatchedCount(), 0u);
    EXPECT_FALSE(loop.TimerArmed());
    EXPECT_FALSE(manager->Perform());

    // A stopped manager refuses everything.
    manager->Stop();
    // Stop cannot be undone by sending: the request is turned down instead of starting the manager
    // again.
    EXPECT_FALSE(SendTables());
}

// Two callers with the same kind of request in flight at once: each gets its
// own reply and nothing of the other's.
TEST_F(ServiceTest, EachCallerGetsItsOwnReply) {
    // The 200 ms delays hold back all four replies until every request is in flight, so a mix-up
    // between callers would have a chance to show.
    server.Reply("/road/1", {200, "庄庄", "", "", 200});
    server.Reply("/road/2", {200, "闲", "", "", 200});
    server.Reply("/corvane/tarn_login", {200, R"({"errcode":1})", "", "", 200});
    server.Reply("/corvane/tarn_shareget", {200, R"({"errcode":0})", "", "", 200});
    // Separate targets for two roads of the same type: a completion looked up by type alone would
    // deliver both to one of them.
    RecordingTarget chart, panel;
    Caller login, shares;
    ASSERT_TRUE(Send(*manager, RoadRequest{{1, server.url() + "/road/1", "甲"}, Road(&chart)}));
    ASSERT_TRUE(Send(*manager, RoadRequest{{2, server.url() + "/road/2", "乙"}, Road(&panel)}));
    ASSERT_TRUE(Send(*manager, LoginRequest{{"a", "b"}, login.Done()}));
    ASSERT_TRUE(Send(*manager, ShareGetRequest{{1, "k"}, shares.Done()}));
    EXPECT_EQ(manager->QueuedCount(), 4u);  // all in flight together
    ASSERT_TRUE(RunIdle());
    EXPECT_EQ(chart.events, std::vector<std::string>{"replay 1 甲 庄庄 remember"});
    EXPECT_EQ(panel.events, std::vector<std::string>{"replay 2 乙 闲 remember"});
    // The default target was not named by either road, so anything here would be a misdirected
    // reply.
    EXPECT_TRUE(target.events.empty());
    ASSERT_EQ(login.calls, 1);
    EXPECT_EQ(login.last.type, ServiceType::kLogin);
    // Login gets errcode 1 and shares errcode 0, so swapped replies would show up in the codes as
    // well as in the types.
    EXPECT_EQ(login.last.code, 1);
    ASSERT_EQ(shares.calls, 1);
    EXPECT_EQ(shares.last.type, ServiceType::kShareGet);
    EXPECT_EQ(shares.last.code, 0);
}

}  // namespace
