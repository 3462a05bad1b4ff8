/*
 * Opens the user's INI settings; QCoreApplication's names must be set beforehand, and the caller
 * owns the returned handle.
 */
#include "profile.h"

#include <QCoreApplication>

namespace vardane {

std::unique_ptr<QSettings> OpenProfile() {
    return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                       QCoreApplication::organizationName(),
                                       QCoreApplication::applicationName());
}

}  // namespace vardane
