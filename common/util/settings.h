#pragma once
// Installation settings: `vardane.ini` in the data folder, section
// [Installation], each key overridden by an environment variable VARDANE_ +
// the key in upper snake case (ServiceUrl -> VARDANE_SERVICE_URL). There are
// no built-in values: a setting that is set nowhere is empty.

#include <functional>
#include <string>

namespace vardane {

// Where code reads installation settings: the value of a key, empty when unset.
using SettingSource = std::function<std::string(const std::string& key)>;

// The settings of the data folder `dataDir` (ending with '/'): its vardane.ini
// with the environment over it. The file is read at each call.
SettingSource IniSettings(const std::string& dataDir);

// "MailCaFile" -> "VARDANE_MAIL_CA_FILE".
std::string SettingEnvironmentName(const std::string& key);

// Reads `key` of `section` from an INI file; empty when absent.
std::string ReadIniValue(const std::string& path, const std::string& section, const std::string& key);

}  // namespace vardane
