// The shared list as one careless or hostile member could use it: texts
// that are not strictly JSON, too large or too many shares, a flood of
// publishes, and removing shares again.

#include <gtest/gtest.h>
#include <httplib.h>

#include <map>
#include <optional>
#include <set>
#include <string>

#include "database.h"
#include "servicefixture.h"
#include "sharetext.h"
#include "util/jsonutil.h"

namespace vardane::test {
namespace {

// The smallest text these tests publish as valid: it has the Name that an import needs, and its
// non-ASCII characters also exercise percent-encoding and signing.
const char* const kStrategy = R"({"Name":"稳健跟龙","Directorys":[]})";

// A code of -1 means that no response came or that it held no numeric errcode, so it matches
// neither the 0 nor the 110 the tests expect.
struct Answer {
    int code = -1;
    std::string reason;
    std::string body;
};

// A logged-in account sending signed commands by hand.
class Member {
public:
    // Logs in once through the real client only to obtain the uid and authkey, then sends
    // everything over plain HTTP. That lets a test see the raw reply body and its reason, which
    // ClientReply does not carry.
    Member(LiveService& service, const std::string& name) : m_http(service.url()) {
        service.AddUser(name, "pw");
        ServiceClient client(service.url());
        if (client.Login(name, "pw").code != 0) throw std::runtime_error("login " + name);
        m_uid = std::to_string(client.cache.m_uid);
        m_key = client.cache.m_strAuthKey;
        m_http.set_read_timeout(60, 0);
    }
    Answer Command(const std::string& command,
                   std::vector<std::pair<std::string, std::string>> fields) {
        // The credentials go in before signing, so the signature covers them too.
        fields.insert(fields.begin(), {{"uid", m_uid}, {"authkey", m_key}});
        const SignedBody b = SignBody(fields);
        auto res = m_http.Post("/corvane/" + command + "?sign=" + b.sign, b.body,
                               "application/x-www-form-urlencoded");
        Answer a;
        if (!res) return a;
        a.body = res->body;
        // A body that does not parse leaves root null; the cJSON lookups and type checks accept
        // null, so the answer keeps its defaults.
        CJsonPtr root = ParseJson(res->body);
        if (const cJSON* code = cJSON_GetObjectItem(root.get(), "errcode"); cJSON_IsNumber(code))
            a.code = code->valueint;
        if (const cJSON* r = cJSON_GetObjectItem(root.get(), "reason"); cJSON_IsString(r))
            a.reason = r->valuestring;
        return a;
    }
    Answer Publish(const std::string& describe, const std::string& strategy) {
        return Command("tarn_share", {{"describe", describe}, {"strategy", strategy}});
    }
    Answer Unshare(uint32_t id) {
        return Command("tarn_unshare", {{"shareid", std::to_string(id)}});
    }
    // The shares of a page (the first without `page`): (publisher,
    // describe), in order.
    std::vector<std::pair<std::string, std::string>> List(Answer* answer = nullptr,
                                                          std::optional<uint32_t> page = {}) {
        std::vector<std::pair<std::string, std::string>> fields;
        // Without a page the field is left out altogether, rather than sent as 0.
        if (page) fields.emplace_back("page", std::to_string(*page));
        const Answer a = Command("tarn_shareget", fields);
        if (answer) *answer = a;
        std::vector<std::pair<std::string, std::string>> out;
        CJsonPtr root = ParseJson(a.body);
        // If the command failed, the lookups give null and the loop below runs zero times. An
        // empty list can therefore mean a refusal as well as no shares, which is why callers that
        // care look at `answer`.
        const cJSON* shares = cJSON_GetObjectItem(cJSON_GetObjectItem(root.get(), "datas"), "shares");
        const cJSON* e = nullptr;
        cJSON_ArrayForEach(e, shares) {
            out.emplace_back(cJSON_GetObjectItem(e, "username")->valuestring,
                             cJSON_GetObjectItem(e, "describe")->valuestring);
        }
        return out;
    }

private:
    httplib::Client m_http;
    std::string m_uid, m_key;
};

TEST(ServiceShares, OnlyStrictImportableTextsWithinShareLimitAreStored) {
    LiveService service(ServiceSettings{{"ShareLimit", "2"}});  // KiB
    Member demo(service, "demo");
    const struct {
        const char* what;
        // A std::string with its own length, because one case ends in a NUL byte: 12 characters of
        // JSON plus the NUL make the 13 given there.
        std::string strategy;
        // Otherwise a part of the reason the service must give, so that a text refused on the
        // wrong ground fails the test as well.
        const char* reason;  // empty: accepted
    } cases[] = {
        {"plain", kStrategy, ""},
        {"white space and escapes", "\t{ \"Name\" : \"a\\u0001\\\"b\",\r\n\"Directorys\":[] }\n", ""},
        {"control bytes as white space", "{\"Name\":\"x\"" + std::string(100, '\x01') + "}",
         "not strict JSON"},
        {"a control byte in a string", "{\"Name\":\"a\x01b\"}", "not strict JSON"},
        {"text after the value", std::string(kStrategy) + " {}", "not strict JSON"},
        {"two values", std::string(kStrategy) + kStrategy, "not strict JSON"},
        {"a NUL byte", std::string("{\"Name\":\"x\"}\0", 13), "not UTF-8"},
        {"over ShareLimit", R"({"Name":"x","Notes":")" + std::string(2048, 'n') + "\"}",
         "larger than 2 KiB"},
        {"no name", R"({"Directorys":[]})", "cannot be imported"},
        {"an array", "[]", "cannot be imported"},
        {"nested too deep", std::string(100, '[') + std::string(100, ']'), "not strict JSON"},
    };
    size_t stored = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Answer a = demo.Publish("描述", c.strategy);
        if (std::string(c.reason).empty()) {
            EXPECT_EQ(a.code, 0) << a.body;
            ++stored;
        } else {
            EXPECT_EQ(a.code, 110) << a.body;
            EXPECT_NE(a.reason.find(c.reason), std::string::npos) << a.body;
        }
    }
    // The replies alone would not show a refused text that was stored anyway. Two of the cases are
    // accepted, so exactly two rows must exist.
    std::vector<service::ShareRow> rows;
    ASSERT_EQ(service.db().ListShares(100, 0, rows), service::DbStatus::kOk);
    EXPECT_EQ(rows.size(), stored);
}

// Calls the checker directly, with no service. A bare number or an array passes here although it
// could not be shared: "[]" is strict JSON, yet the test above sees it refused as not importable.
// The last entry starts with a vertical tab, which JSON does not count as white space.
TEST(ServiceShares, StrictJsonFollowsTheGrammar) {
    for (const auto& [text, ok] : std::vector<std::pair<std::string, bool>>{
             {"0", true}, {"-0.5e+3", true}, {"\"\\ud83d\\ude00\"", true}, {"[1,2]", true},
             {"01", false}, {"1.", false}, {".5", false}, {"+1", false}, {"[1,]", false},
             {"{\"a\":1,}", false}, {"{a:1}", false}, {"'a'", false}, {"\"\\x41\"", false},
             {"\"\\u12\"", false}, {"tru", false}, {"nul", false}, {"", false}, {" ", false},
             {"\"open", false}, {"[", false}, {"{\"a\"}", false}, {"\v1", false}}) {
        EXPECT_EQ(service::IsStrictJson(text), ok) << text;
    }
}

// At SharesPerUser further publishes are refused; nothing older is dropped,
// and removing one makes room. A publisher removes only its own shares.
TEST(ServiceShares, SharesPerUserRefusesAndUnshareMakesRoom) {
    LiveService service(ServiceSettings{{"SharesPerUser", "3"}});
    Member demo(service, "demo");
    Member other(service, "other");
    for (int i = 1; i <= 3; ++i) ASSERT_EQ(demo.Publish("d" + std::to_string(i), kStrategy).code, 0);
    const Answer refused = demo.Publish("d4", kStrategy);
    EXPECT_EQ(refused.code, 110);
    EXPECT_NE(refused.reason.find("3 shares"), std::string::npos) << refused.body;
    // The limit is counted for each account, so another member can still publish while demo is
    // full.
    ASSERT_EQ(other.Publish("o1", kStrategy).code, 0);
    using List = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(demo.List(), (List{{"other", "o1"}, {"demo", "d3"}, {"demo", "d2"}, {"demo", "d1"}}));

    std::vector<service::ShareRow> rows;
    ASSERT_EQ(service.db().ListShares(100, 0, rows), service::DbStatus::kOk);
    // The rows come newest first, as in the list just checked: o1, d3, d2, d1. Row 0 is therefore
    // the other member's share and row 3 is demo's oldest.
    const uint32_t othersShare = rows[0].id, firstOfDemo = rows[3].id;
    const Answer notYours = demo.Unshare(othersShare);
    EXPECT_EQ(notYours.code, 110);
    EXPECT_NE(notYours.reason.find("no share"), std::string::npos);
    EXPECT_EQ(demo.Unshare(999).code, 110);
    EXPECT_EQ(demo.Unshare(firstOfDemo).code, 0);
    EXPECT_EQ(demo.Unshare(firstOfDemo).code, 110) << "already gone";
    // The removal left demo with two shares, so this one fits under the limit of three. The two
    // refused removals must not have changed anything, which the list below confirms: o1 is still
    // there and only d1 is gone.
    EXPECT_EQ(demo.Publish("d4", kStrategy).code, 0);
    EXPECT_EQ(demo.List(), (List{{"demo", "d4"}, {"other", "o1"}, {"demo", "d3"}, {"demo", "d2"}}));
}

// One member publishing many or large shares neither hides the others'
// shares nor makes the list larger than its bounds.
TEST(ServiceShares, OneMemberCannotCrowdTheListOrSwellIt) {
    // The last two values are in KiB: 64 for the texts of one page and 16 for a single share.
    LiveService service(ServiceSettings{
        {"ShareListLimit", "40"}, {"ShareListBytes", "64"}, {"ShareLimit", "16"}});
    Member victim(service, "victim");
    Member flood(service, "flood");
    ASSERT_EQ(victim.Publish("mine", kStrategy).code, 0);
    // Sixty newer shares against a page of 40: if the page simply took the newest, the victim's
    // share would not be on it.
    for (int i = 0; i < 60; ++i) ASSERT_EQ(flood.Publish("tiny", kStrategy).code, 0);
    // The text is 15 * 1024 + 25 = 15385 bytes, below the 16 KiB allowed for one share. Five of
    // them come to 76925 bytes, more than the 65536 a page may hold, so the byte bound is put to
    // work as well as the count.
    const std::string big = R"({"Name":"big","Notes":")" + std::string(15 * 1024, 'n') + "\"}";
    for (int i = 0; i < 5; ++i) ASSERT_EQ(flood.Publish("big", big).code, 0);

    Answer answer;
    const auto list = victim.List(&answer);
    EXPECT_EQ(answer.code, 0);
    EXPECT_LE(list.size(), 40u);
    // The victim's share is the oldest of 66 and must still be on the first page.
    EXPECT_NE(std::find(list.begin(), list.end(), std::pair<std::string, std::string>{"victim", "mine"}),
              list.end());
    // 64 KiB of texts, escaped in JSON at most twice as long.
    EXPECT_LT(answer.body.size(), 2u * 64 * 1024 + 40 * 200);
}

// Pages are cut by count (ShareListLimit 4) or by bytes (ShareListBytes
// 1 KiB of describe and strategy); walking the pages from 0 reaches every
// share exactly once, in list order, whatever sizes made the cuts.
TEST(ServiceShares, EveryShareIsOnExactlyOnePage) {
    const struct {
        const char* what;
        // Counts only the filler; the JSON around it adds 23 bytes and a one-digit describe adds
        // 2, so 60 becomes 85 and 900 becomes 925. In the second case the newest three take 255
        // bytes, and the large share would bring them to 1180, over 1024, so it has to start a
        // later page.
        std::vector<size_t> sizes;  // of each strategy text, in publish order
        bool twoPublishers;         // alternating, else one
    } cases[] = {
        {"cut by count", std::vector<size_t>(10, 60), false},
        {"a large share cut from a page", {60, 60, 900, 60, 60, 60}, false},
        {"each over the bound alone", {1500, 1500, 1500}, false},
        {"cuts of both kinds", {600, 300, 200, 1100, 50, 50, 50, 50, 50, 700, 400}, false},
        {"two publishers", {600, 300, 200, 1100, 50, 50, 50, 50, 50, 700, 400, 30}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a fresh service, so shares of an earlier case cannot turn up in its
        // pages.
        LiveService service(ServiceSettings{{"ShareListLimit", "4"}, {"ShareListBytes", "1"}});
        Member first(service, "first");
        Member second(service, "second");
        // The describe can serve as the key because the index makes it unique within a case, even
        // with two publishers.
        std::map<std::string, size_t> bytes;  // describe -> bytes of describe and strategy
        std::vector<std::pair<std::string, std::string>> newestFirst;
        for (size_t i = 0; i < c.sizes.size(); ++i) {
            const std::string describe = "d" + std::to_string(i);
            const std::string strategy =
                R"({"Name":"s","Notes":")" + std::string(c.sizes[i], 'n') + "\"}";
            const bool bySecond = c.twoPublishers && i % 2 == 1;
            ASSERT_EQ((bySecond ? second : first).Publish(describe, strategy).code, 0);
            bytes[describe] = describe.size() + strategy.size();
            newestFirst.insert(newestFirst.begin(), {bySecond ? "second" : "first", describe});
        }
        std::vector<std::pair<std::string, std::string>> walked;
        // With one share on each page, n shares fill pages 0 to n - 1 and page n is the empty one
        // that ends the walk. The bound also stops the loop if pages never run empty.
        for (uint32_t page = 0; page <= c.sizes.size(); ++page) {
            SCOPED_TRACE("page " + std::to_string(page));
            Answer answer;
            const auto list = first.List(&answer, page);
            ASSERT_EQ(answer.code, 0) << answer.body;
            if (list.empty()) break;
            EXPECT_LE(list.size(), 4u);
            size_t pageBytes = 0;
            // `at` throws for a describe that was never published, so an invented entry cannot
            // pass unnoticed.
            for (const auto& share : list) pageBytes += bytes.at(share.second);
            // A share over the bound by itself still has to be reachable, so a page holding one
            // share may exceed it. The 1500 sizes make 1525 bytes each and depend on this.
            if (list.size() > 1) {
                EXPECT_LE(pageBytes, 1024u);
            }
            walked.insert(walked.end(), list.begin(), list.end());
        }
        if (c.twoPublishers) {
            // The rounds may put an account's share ahead of a newer one.
            EXPECT_EQ(std::set(walked.begin(), walked.end()),
                      std::set(newestFirst.begin(), newestFirst.end()));
            // The sets hide repeats. Since the published pairs are all different, equal sets and
            // equal counts together mean that each share was seen exactly once.
            EXPECT_EQ(walked.size(), newestFirst.size());
        } else {
            // Comparing the sequences checks order, gaps and repeats at once.
            EXPECT_EQ(walked, newestFirst);
        }
    }
}

// The application's client removes its own share, and says so.
TEST(ServiceShares, TheClientUnsharesItsOwnShare) {
    LiveService service;
    service.AddUser("demo", "pw");
    ServiceClient client(service.url());
    ASSERT_EQ(client.Login("demo", "pw").code, 0);
    ASSERT_EQ(client.Publish("mine", kStrategy).code, 0);
    // Fetching the list fills m_mapShare, which is keyed by share id; the publish reply gives the
    // test no id to use.
    ASSERT_EQ(client.Shares().code, 0);
    ASSERT_EQ(client.cache.m_mapShare.size(), 1u);
    const uint32_t id = client.cache.m_mapShare.begin()->first;
    const ClientReply removed = client.Unshare(id);
    EXPECT_EQ(removed.code, 0);
    // Run clears the recorder before each command, so this must be the only message the removal
    // showed.
    EXPECT_EQ(removed.messages, std::vector<std::string>{"已删除分享"});
    EXPECT_EQ(client.Unshare(id).code, 110);
    // Fetched again so that the check below reflects the server's list, not merely what the client
    // kept after removing.
    ASSERT_EQ(client.Shares().code, 0);
    EXPECT_TRUE(client.cache.m_mapShare.empty());
}

}  // namespace
}  // namespace vardane::test
