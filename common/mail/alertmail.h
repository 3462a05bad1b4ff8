#pragma once
// The engine's alert mail: one mail to the alert recipient when a live limit
// is passed, composed the way every alert is (sender name, reply address,
// mailer, priority, the two body lines, all texts in GBK) and sent through the
// mail server of the installation settings.
//
// Settings (vardane.ini [Installation] or VARDANE_MAIL_*): MailServer,
// MailPort (default 25), MailLogin, MailPassword, MailSender, MailSecurity
// (none, starttls or tls; default none), MailCaFile, MailTimeout (seconds the
// whole dialogue may take; default 60). There are no built-in values for the
// server and the account, and the password is never logged or printed.
//
// Blocking: the send lasts as long as the SMTP dialogue (each wait at most
// 10 seconds, the whole at most MailTimeout). Safe to call from any one
// thread at a time.

#include <cstdint>
#include <string>

#include "mail/smtp.h"
#include "util/settings.h"

namespace vardane {

struct MailSettings {
    std::string server;
    uint16_t port = 25;
    std::string login;
    std::string password;
    std::string sender;
    MailSecurity security = MailSecurity::None;
    std::string caFile;
    std::chrono::seconds timeout{
        std::chrono::duration_cast<std::chrono::seconds>(CSmtp::kDefaultDeadline)};
};

// Reads the mail settings from `setting`. False, with `error` set, when
// MailPort, MailSecurity or MailTimeout holds a value that is not one of
// theirs.
[[nodiscard]] bool ReadMailSettings(const SettingSource& setting, MailSettings& out,
                                    std::string* error);

// The alert's own texts (UTF-8): the subject, which is also the first body
// line, and the three bodies the engine sends.
inline constexpr const char* kAlertSubject = "百家乐提醒";
inline constexpr const char* kAlertSenderName = "百家乐";
inline constexpr const char* kAlertMailer = "The Bat! (v3.02) Professional";

// Composes and sends one alert; throws ECSmtp on a failed dialogue and
// ConversionError when a text cannot be converted to GBK.
void SendAlert(const MailSettings& settings, const std::string& recipient,
               const std::string& subjectUtf8, const std::string& bodyUtf8,
               std::chrono::milliseconds wait = CSmtp::kDefaultWait);

// What the engine calls: reads the settings and sends. False, with `error`
// (may be null) holding the setting problem or "code text" of the ECSmtp,
// when the mail was not sent.
[[nodiscard]] bool SendAlertMail(const SettingSource& setting, const std::string& recipient,
                                 const std::string& subjectUtf8, const std::string& bodyUtf8,
                                 std::string* error);

}  // namespace vardane
