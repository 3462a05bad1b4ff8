// HTTPS: with TlsCertFile and TlsKeyFile the service speaks TLS only, and the
// application's client verifies its certificate (name and chain) against the
// authorities it is told to trust.

#include <gtest/gtest.h>
#include <httplib.h>

#include "servicefixture.h"

namespace vardane::test {
namespace {

const std::string kTls = std::string(VARDANE_FIXTURES) + "/service-tls/";

ServiceSettings TlsSettings() {
    return {{"TlsCertFile", kTls + "cert.pem"}, {"TlsKeyFile", kTls + "key.pem"}};
}

bool LoggedAnyRequest(const LiveService& service) {
    for (const std::string& line : service.log())
        if (line.find("/corvane/") != std::string::npos) return true;
    return false;
}

// The application's client, told to trust the test authority by ServiceCaFile,
// runs every command over HTTPS.
TEST(ServiceTls, TheClientVerifiesTheServiceAgainstItsCaFile) {
    LiveService service(TlsSettings());
    ASSERT_EQ(service.url().rfind("https://127.0.0.1:", 0), 0u) << service.url();
    service.AddUser("demo", "demo-password");
    ServiceClient client(service.url(), kServiceKey, kTls + "cert.pem");

    const ClientReply login = client.Login("demo", "demo-password");
    ASSERT_TRUE(login.transferOk) << login.transferError;
    ASSERT_EQ(login.code, 0);
    EXPECT_EQ(client.cache.m_strAuthKey.size(), 64u);
    client.cache.m_mapTable.clear();
    ASSERT_EQ(client.Tables().code, 0);
    ASSERT_FALSE(client.cache.m_mapTable.empty());
    EXPECT_EQ(client.cache.m_mapTable.at(1).url, service.url() + "/road/1");
    const ClientReply road = client.Road(1);
    ASSERT_TRUE(road.transferOk) << road.transferError;
    EXPECT_FALSE(road.road.empty());
    const std::string strategy = R"({"Name":"加密分享","Directorys":[]})";
    EXPECT_EQ(client.Publish("经由加密连接发布的策略描述文字", strategy).code, 0);
    ASSERT_EQ(client.Shares().code, 0);
    ASSERT_EQ(client.cache.m_mapShare.size(), 1u);
    EXPECT_EQ(client.cache.m_mapShare.begin()->second.strategy, strategy);

    // Plain HTTP gets no answer.
    httplib::Client plain("127.0.0.1", service.service().Port());
    plain.set_read_timeout(2, 0);
    auto none = plain.Get("/road/1");
    EXPECT_TRUE(!none || none->status != 200);
}

// A client that cannot verify the certificate sends nothing: the login's
// password never reaches the server, and the failure says why.
TEST(ServiceTls, AClientThatCannotVerifyTheCertificateRefusesIt) {
    LiveService service(TlsSettings());
    service.AddUser("demo", "demo-password");
    TempDir dir;
    const struct {
        const char* what;
        std::string caFile;
        const char* reason;
    } cases[] = {
        {"another authority", kTls + "other-ca.pem", "certificate"},
        {"the system's authorities", "", "certificate"},
        {"a CA file that is not there", dir.file("missing.pem"), "missing.pem"},
    };
    for (const auto& [what, caFile, reason] : cases) {
        SCOPED_TRACE(what);
        ServiceClient client(service.url(), kServiceKey, caFile);
        const ClientReply login = client.Login("demo", "demo-password");
        EXPECT_FALSE(login.transferOk);
        EXPECT_EQ(login.code, 110);
        EXPECT_EQ(login.messages, std::vector<std::string>{"其他错误"});
        EXPECT_NE(login.transferError.find(reason), std::string::npos) << login.transferError;
        EXPECT_EQ(client.cache.m_bLogin, 0);
    }
    EXPECT_FALSE(LoggedAnyRequest(service));
}

TEST(ServiceTls, AMissingCertificateRefusesToStart) {
    TempDir dir;
    service::ServiceOptions o;
    o.dbPath = dir.file("s.db");
    o.settings = [&](const std::string& k) -> std::string {
        if (k == "SignKey") return kServiceKey;
        if (k == "TlsCertFile") return dir.file("missing.pem");
        if (k == "TlsKeyFile") return kTls + "key.pem";
        return {};
    };
    std::string error;
    EXPECT_EQ(service::CService::Create(std::move(o), error), nullptr);
    EXPECT_NE(error.find("certificate"), std::string::npos) << error;
}

}  // namespace
}  // namespace vardane::test
