/*
 * Keeps single strings in the user's INI file; the password pair goes through the same two string
 * functions, with CSecretBox converting the value on its way in and out.
 */
#include "userprofile.h"

#include <QCoreApplication>
#include <QSettings>

#include "util/secretbox.h"

namespace vardane {

namespace {

constexpr const char* kSection = "Settings/";
constexpr const char* kPasswordKey = "Pwd";

// Each call yields a temporary QSettings, whose destructor at the end of the caller's statement
// writes pending changes out.
QSettings Profile() {
    return QSettings(QSettings::IniFormat, QSettings::UserScope,
                     QCoreApplication::organizationName(), QCoreApplication::applicationName());
}

}  // namespace

QString ReadProfileString(const QString& key) {
    return Profile().value(QLatin1String(kSection) + key).toString();
}

void WriteProfileString(const QString& key, const QString& value) {
    Profile().setValue(QLatin1String(kSection) + key, value);
}

QString ReadRememberedPassword() {
    const std::string stored = ReadProfileString(kPasswordKey).toStdString();
    std::string password;
    if (!CSecretBox(CSecretBox::DefaultKeyFile()).Unprotect(stored, password)) return {};
    return QString::fromStdString(password);
}

bool WriteRememberedPassword(const QString& password) {
    std::string stored;
    std::string error;
    if (!CSecretBox(CSecretBox::DefaultKeyFile()).Protect(password.toStdString(), stored, &error)) {
        // Otherwise a password stored earlier would stay and be read back as the remembered one.
        Profile().remove(QLatin1String(kSection) + kPasswordKey);
        return false;
    }
    WriteProfileString(kPasswordKey, QString::fromStdString(stored));
    return true;
}

}  // namespace vardane
