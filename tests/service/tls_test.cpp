// HTTPS: with TlsCertFile and TlsKeyFile the service speaks TLS only, and a
// client that trusts the certificate verifies it (name and chain).

#include <gtest/gtest.h>
#include <httplib.h>

#include "servicefixture.h"

namespace vardane::test {
namespace {

const std::string kTls = std::string(VARDANE_FIXTURES) + "/service-tls/";

TEST(ServiceTls, ServesHttpsThatAVerifyingClientAccepts) {
    LiveService service(
        ServiceSettings{{"TlsCertFile", kTls + "cert.pem"}, {"TlsKeyFile", kTls + "key.pem"}});
    ASSERT_EQ(service.url().rfind("https://127.0.0.1:", 0), 0u) << service.url();
    const int port = service.service().Port();

    httplib::SSLClient trusting("127.0.0.1", port);
    trusting.set_ca_cert_path((kTls + "cert.pem").c_str());
    trusting.enable_server_certificate_verification(true);
    auto road = trusting.Get("/road/1");
    ASSERT_TRUE(road) << httplib::to_string(road.error());
    EXPECT_EQ(road->status, 200);
    EXPECT_FALSE(road->body.empty());
    const SignedBody b = SignBody({{"ext", "wm991"}});
    auto tables = trusting.Post("/corvane/tarn_tableinfo?sign=" + b.sign, b.body,
                                "application/x-www-form-urlencoded");
    ASSERT_TRUE(tables);
    EXPECT_NE(tables->body.find("\"url\":\"" + service.url() + "/road/1\""), std::string::npos)
        << tables->body;

    // A client that does not trust the certificate refuses the connection.
    httplib::SSLClient stranger("127.0.0.1", port);
    stranger.enable_server_certificate_verification(true);
    stranger.set_ca_cert_path((std::string(VARDANE_FIXTURES) + "/no-such-ca.pem").c_str());
    EXPECT_FALSE(stranger.Get("/road/1"));
    // So does the application's client, which trusts the system's authorities only.
    ServiceClient client(service.url());
    const ClientReply r = client.Tables();
    EXPECT_FALSE(r.transferOk);
    EXPECT_EQ(r.code, 110);
    // Plain HTTP gets no answer.
    httplib::Client plain("127.0.0.1", port);
    plain.set_read_timeout(2, 0);
    auto none = plain.Get("/road/1");
    EXPECT_TRUE(!none || none->status != 200);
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
