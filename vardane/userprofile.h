#pragma once
// The per-user profile of the application: a QSettings INI file in the
// user's configuration folder (organisation and application name of the
// QApplication), section "Settings". The login page keeps the account there:
// "UserName" as text and "Pwd" only in the protected form of CSecretBox, whose
// key lives in the user's data folder. GUI thread only.

#include <QString>

namespace vardane {

QString ReadProfileString(const QString& key);
void WriteProfileString(const QString& key, const QString& value);

// The remembered password: the protected value opened, a plain value left by
// an earlier installation as it stands, empty when absent or when it does not
// open with this user's key.
QString ReadRememberedPassword();
// Stores `password` protected. When it cannot be protected nothing readable
// is kept: the key is removed and false returned.
bool WriteRememberedPassword(const QString& password);

}  // namespace vardane
