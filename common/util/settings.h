#pragma once
// Installation settings: `vardane.ini` in the data folder, section
// [Installation], each key overridden by an environment variable VARDANE_ +
// the key in upper snake case (ServiceUrl -> VARDANE_SERVICE_URL). There are
// no built-in values: a setting that is set nowhere is empty.

#include <string>

namespace vardane {

std::string InstallationSetting(const std::string& key);

// "MailCaFile" -> "VARDANE_MAIL_CA_FILE".
std::string SettingEnvironmentName(const std::string& key);

// Reads `key` of `section` from an INI file; empty when absent.
std::string ReadIniValue(const std::string& path, const std::string& section, const std::string& key);

}  // namespace vardane
