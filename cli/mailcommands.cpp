// mail-test: sends one alert mail through the installation's mail server, to
// check the mail settings from the shell.

#include <iostream>

#include "cli.h"
#include "mail/alertmail.h"
#include "util/paths.h"
#include "util/textconv.h"

namespace vardane::cli {

int RunMailTest(Args& args, Io& io) {
    const Command& self = CommandNamed("mail-test");
    int code = kOk;
    auto dir = CommonOptions(self, args, io, code);
    if (!dir) return code;
    auto to = args.Take("--to");
    auto subject = args.Take("--subject");
    auto body = args.Take("--body");
    if (!args.NoMore()) return UsageError(self, args.error(), io);
    if (!to || to->empty()) return UsageError(self, "--to is required", io);

    // The settings are read from this folder's vardane.ini.
    CWorkspace ws(CommandWorkspace(*dir));
    MailSettings settings;
    std::string error;
    if (!ReadMailSettings(ws.Settings(), settings, &error)) {
        io.err << "vardane-cli: " << error << "\n";
        return kFailed;
    }
    try {
        SendAlert(settings, *to, subject.value_or(kAlertSubject),
                  body.value_or("已达到预期流水金额"));
    } catch (const ECSmtp& e) {
        io.err << "vardane-cli: mail not sent: " << e.Code() << " " << e.ErrorText() << "\n";
        return kFailed;
    } catch (const ConversionError& e) {
        io.err << "vardane-cli: mail not sent: " << e.what() << "\n";
        return kFailed;
    }
    io.out << "sent\n";
    return kOk;
}

}  // namespace vardane::cli
