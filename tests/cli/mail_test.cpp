// vardane-cli mail-test against a real SMTP server on loopback.

#include <gtest/gtest.h>

#include <sstream>

#include "clirun.h"
#include "mailserver.h"
#include "testutil.h"

using vardane::test::LocalSmtpServer;
using vardane::test::CliResult;
using vardane::test::RunCli;
using vardane::test::TempDir;
using vardane::test::WriteFile;

namespace {

// Writes the whole settings file, so a later call drops the extra lines of an earlier one. The
// extra text lands at the end of the [Installation] section, and each setting in it must bring its
// own line break.
void WriteSettings(const TempDir& config, uint16_t port, const std::string& password,
                   const std::string& extra = {}) {
    WriteFile(config.file("vardane.ini"),
              "[Installation]\nMailServer=127.0.0.1\nMailPort=" + std::to_string(port) +
                  "\nMailLogin=alice\nMailPassword=" + password +
                  "\nMailSender=alerts@example.com\n" + extra);
}
}  // namespace

TEST(CliMail, DeliversTheAlertThroughTheConfiguredServer) {
    // Declared before the server, so the folders are destroyed after it and its mailbox outlasts
    // it.
    TempDir mailbox, config;
    LocalSmtpServer server(mailbox.path(), "starttls", "alice", "pw-8271");
    // Port 0 means the server did not start; without this stop the later checks would fail for an
    // unrelated reason.
    ASSERT_NE(server.Port(), 0) << server.Error();
    WriteSettings(config, server.Port(), "pw-8271",
                  "MailSecurity=starttls\nMailCaFile=" + server.CaFile() + "\n");

    // The texts go in as UTF-8, while the checks below spell out the GBK bytes: 测试 must arrive as
    // b2 e2 ca d4.
    auto r = RunCli({"mail-test", "--config", config.path(), "--to", "me@example.com", "--subject",
                     "测试", "--body", "第二行"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "sent\n");
    EXPECT_EQ(server.Envelope(1), "from alerts@example.com\nto me@example.com\n");
    const std::string message = server.Message(1);
    // The texts given are sent in GBK, after the alert's own first line.
    EXPECT_NE(message.find("Subject: \xb2\xe2\xca\xd4\r\n"), std::string::npos);
    EXPECT_TRUE(message.ends_with(
        "\xb0\xd9\xbc\xd2\xc0\xd6\xcc\xe1\xd0\xd1\r\n\xb5\xda\xb6\xfe\xd0\xd0\r\n\r\n"))
        << message;

    // Without --subject and --body: the alert's own texts.
    ASSERT_EQ(RunCli({"mail-test", "--config", config.path(), "--to", "me@example.com"}).code, 0);
    // The default subject is the same ten bytes that open the body of the first message.
    EXPECT_NE(server.Message(2).find("Subject: \xb0\xd9\xbc\xd2\xc0\xd6\xcc\xe1\xd0\xd1\r\n"),
              std::string::npos);
}

TEST(CliMail, FailuresPrintTheCodeButNeverThePassword) {
    TempDir mailbox, config;
    LocalSmtpServer server(mailbox.path(), "plain", "alice", "right-pw");
    ASSERT_NE(server.Port(), 0) << server.Error();
    // Only the password differs from what the server expects, so the login is the one thing that
    // can fail here. It is a distinctive text, so a search of the output cannot hit it by chance.
    WriteSettings(config, server.Port(), "wrong-pw-5531");
    auto r = RunCli({"mail-test", "--config", config.path(), "--to", "me@example.com"});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("406 Bad login or password"), std::string::npos) << r.err;
    EXPECT_EQ((r.out + r.err).find("wrong-pw-5531"), std::string::npos);

    // A refused setting ends with 1, as it comes from the ini file; 2 is for mistakes on the
    // command line, as in the last two runs.
    WriteSettings(config, server.Port(), "wrong-pw-5531", "MailSecurity=ssl\n");
    r = RunCli({"mail-test", "--config", config.path(), "--to", "me@example.com"});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("MailSecurity"), std::string::npos) << r.err;
    EXPECT_EQ((r.out + r.err).find("wrong-pw-5531"), std::string::npos);

    // A line break in the address is refused before anything is sent.
    WriteSettings(config, server.Port(), "right-pw");
    // The right password is back in the settings, so a failed login cannot be what stops this run.
    r = RunCli({"mail-test", "--config", config.path(), "--to", "me@example.com\r\nRCPT TO:<x@y>"});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("207"), std::string::npos) << r.err;

    // The recipient is missing here; the next line has an operand too many.
    EXPECT_EQ(RunCli({"mail-test", "--config", config.path()}).code, 2);
    EXPECT_EQ(RunCli({"mail-test", "--to", "a@b", "extra"}).code, 2);
}
