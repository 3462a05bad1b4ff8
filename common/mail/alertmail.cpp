/*
 * Turns the installation's mail settings into one alert mail and sends it. SendAlertMail is the
 * entry: ReadMailSettings checks the texts and fills a MailSettings, then SendAlert copies that
 * into a CSmtp and runs the dialogue. Setting problems come back as false with a message, while
 * SMTP and conversion failures travel as exceptions until SendAlertMail turns them into the same
 * form.
 */
#include "mail/alertmail.h"

#include <charconv>

#include "util/settings.h"
#include "util/textconv.h"

namespace vardane {

namespace {
void SetError(std::string* error, std::string text) {
    if (error != nullptr) *error = std::move(text);
}

// The end check refuses trailing characters such as "25x". An empty text, a leading space or a
// sign fails as well, and a number too large for unsigned gives an error code.
bool ParseUnsigned(const std::string& text, unsigned& value) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size();
}
}  // namespace

bool ReadMailSettings(const SettingSource& setting, MailSettings& out, std::string* error) {
    MailSettings s;
    s.server = setting("MailServer");
    s.login = setting("MailLogin");
    s.password = setting("MailPassword");
    s.sender = setting("MailSender");
    s.caFile = setting("MailCaFile");

    const std::string port = setting("MailPort");
    if (!port.empty()) {
        unsigned value = 0;
        // The range is tested before the cast to 16 bits, where 65561 would turn into 25. 0 passes
        // and leaves the choice of port to the connection.
        if (!ParseUnsigned(port, value) || value > 65535) {
            SetError(error, "MailPort is not a port number: " + port);
            return false;
        }
        s.port = static_cast<uint16_t>(value);
    }

    const std::string timeout = setting("MailTimeout");
    if (!timeout.empty()) {
        unsigned value = 0;
        if (!ParseUnsigned(timeout, value) || value == 0 || value > 3600) {
            SetError(error, "MailTimeout is not a number of seconds from 1 to 3600: " + timeout);
            return false;
        }
        s.timeout = std::chrono::seconds(value);
    }

    // An unknown value is refused rather than read as "none": a typo must not
    // send the password in the clear.
    const std::string security = setting("MailSecurity");
    if (security.empty() || EqualsNoCase(security, "none")) {
        s.security = MailSecurity::None;
    } else if (EqualsNoCase(security, "starttls")) {
        s.security = MailSecurity::StartTls;
    } else if (EqualsNoCase(security, "tls")) {
        s.security = MailSecurity::Tls;
    } else {
        SetError(error, "MailSecurity must be none, starttls or tls, not " + security);
        return false;
    }
    // `out` is assigned after the last check, so a refused setting leaves the caller's object as
    // it was.
    out = std::move(s);
    return true;
}

void SendAlert(const MailSettings& settings, const std::string& recipient,
               const std::string& subjectUtf8, const std::string& bodyUtf8,
               std::chrono::milliseconds wait) {
    CSmtp mail;
    mail.SetServer(settings.server, settings.port);
    mail.SetSecurity(settings.security, settings.caFile);
    // `wait` limits each single wait for the server, the timeout below the dialogue as a whole.
    mail.SetWaitTimeout(wait);
    mail.SetDeadline(settings.timeout);
    mail.SetLogin(settings.login);
    mail.SetPassword(settings.password);
    mail.SetSenderName(Utf8ToGbk(kAlertSenderName));
    mail.SetSenderAddress(settings.sender);
    mail.SetReplyTo(settings.sender);
    mail.SetSubject(Utf8ToGbk(subjectUtf8));
    mail.AddRecipient(WideToOem(Utf8ToWide(recipient)));
    mail.SetPriority(3);
    mail.SetMailer(kAlertMailer);
    mail.AddBodyLine(Utf8ToGbk(kAlertSubject));
    mail.AddBodyLine(Utf8ToGbk(bodyUtf8));
    mail.Send();
}

bool SendAlertMail(const SettingSource& setting, const std::string& recipient,
                   const std::string& subjectUtf8, const std::string& bodyUtf8,
                   std::string* error) {
    MailSettings settings;
    if (!ReadMailSettings(setting, settings, error)) return false;
    // ECSmtp and ConversionError become a false result; other exceptions pass through to the
    // caller.
    try {
        SendAlert(settings, recipient, subjectUtf8, bodyUtf8);
    } catch (const ECSmtp& e) {
        SetError(error, std::to_string(e.Code()) + " " + e.ErrorText());
        return false;
    } catch (const ConversionError& e) {
        SetError(error, e.what());
        return false;
    }
    return true;
}

}  // namespace vardane
