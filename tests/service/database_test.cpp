// The database under trouble: locked by another program, full; what was
// answered 0 stays.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "servicefixture.h"

namespace vardane::test {
namespace {

// Each test brings up a live service, signs in through a ServiceClient and then disturbs the
// database behind the client's back: a second SQLite connection holds a lock, the page limit is
// cut, or an account is deleted. Reply codes show what the client is told, and a later Shares()
// call shows what was really stored. Order matters, since the account must exist before Login, and
// client.cache.m_mapShare is read only after Shares() has been answered.
const char* const kStrategy = R"({"Name":"s","Directorys":[]})";

TEST(ServiceDatabase, ALockedDatabaseAnswers110AndLosesNothing) {
    LiveService service(ServiceSettings{{"DatabaseBusyMs", "50"}});
    service.AddUser("demo", "pw");
    ServiceClient client(service.url());
    ASSERT_EQ(client.Login("demo", "pw").code, 0);
    ASSERT_EQ(client.Publish("before", kStrategy).code, 0);

    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(service.dbPath().c_str(), &other), SQLITE_OK);
    // EXCLUSIVE takes the lock at once instead of at the first write, so an empty transaction is
    // enough. It ends only after Publish has returned, so no waiting by the service can outlast
    // it.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    const ClientReply locked = client.Publish("while locked", kStrategy);
    EXPECT_EQ(locked.code, 110);
    EXPECT_EQ(locked.messages, std::vector<std::string>{"其他错误"});
    ASSERT_EQ(sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(other);

    ASSERT_EQ(client.Publish("after", kStrategy).code, 0);
    ASSERT_EQ(client.Shares().code, 0);
    std::vector<std::string> seen;
    for (const auto& [id, s] : client.cache.m_mapShare) seen.push_back(s.describe);
    // The full list is compared, so a refused publish that was stored later would also fail here.
    EXPECT_EQ(seen, (std::vector<std::string>{"before", "after"}));
}

TEST(ServiceDatabase, AFullDatabaseAnswers110AndKeepsWhatItHas) {
    LiveService service;
    service.AddUser("demo", "pw");
    ServiceClient client(service.url());
    ASSERT_EQ(client.Login("demo", "pw").code, 0);
    ASSERT_EQ(client.Publish("kept", kStrategy).code, 0);
    // No page may be added any more.
    ASSERT_EQ(service.db().Exec("PRAGMA max_page_count = 1"), service::DbStatus::kOk);
    // SQLite does not set the limit below the file's present size, so 1 freezes it there. A text
    // of 200,000 bytes cannot fit in one page, whose largest size is 65,536 bytes.
    const std::string big = R"({"Name":"big","Pad":")" + std::string(200000, 'p') + "\"}";
    EXPECT_EQ(client.Publish("too big", big).code, 110);
    EXPECT_EQ(client.Shares().code, 0);
    ASSERT_EQ(client.cache.m_mapShare.size(), 1u);
    EXPECT_EQ(client.cache.m_mapShare.begin()->second.describe, "kept");
    EXPECT_EQ(service.db().IntegrityCheck(), "ok");
}

TEST(ServiceDatabase, DeletingAnAccountEndsItsSessionAndKeepsItsShares) {
    LiveService service;
    service.AddUser("demo", "pw");
    service.AddUser("other", "pw");
    ServiceClient demo(service.url()), other(service.url());
    ASSERT_EQ(demo.Login("demo", "pw").code, 0);
    ASSERT_EQ(other.Login("other", "pw").code, 0);
    ASSERT_EQ(demo.Publish("by demo", kStrategy).code, 0);
    ASSERT_EQ(service.db().DeleteUser("DEMO"), service::DbStatus::kOk);
    // The client still sends the session it got before the deletion: that gives 2, while a fresh
    // login gives 1.
    EXPECT_EQ(demo.Shares().code, 2);
    EXPECT_EQ(demo.Login("demo", "pw").code, 1);
    ASSERT_EQ(other.Shares().code, 0);
    ASSERT_EQ(other.cache.m_mapShare.size(), 1u);
    EXPECT_EQ(other.cache.m_mapShare.begin()->second.username, "demo");
    // A new account of the same name gets a new id.
    EXPECT_GT(service.AddUser("demo", "pw"), 2u);
    // "Other" differs from the existing "other" only in case and still counts as taken.
    EXPECT_EQ(service.db().AddUser("Other", "h", 0), service::DbStatus::kExists);
}

}  // namespace
}  // namespace vardane::test
