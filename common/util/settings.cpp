/*
 * Looks up installation settings by key, first in the environment and then in an INI file.
 * IniSettings returns a function that does both steps at each call, so changes to either are seen
 * without a restart.
 */
#include "util/settings.h"

#include <cctype>
#include <cstdlib>
#include <fstream>

namespace vardane {

namespace {
std::string Trim(const std::string& s) {
    const size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return {};
    const size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}
}  // namespace

std::string SettingEnvironmentName(const std::string& key) {
    std::string out = "VARDANE_";
    for (size_t i = 0; i < key.size(); ++i) {
        const unsigned char c = key[i];
        // An underscore goes only between a small letter and a capital, so a run of capitals stays
        // whole: "ServiceURL" gives SERVICE_URL after the prefix.
        if (i > 0 && std::isupper(c) && std::islower(static_cast<unsigned char>(key[i - 1])))
            out.push_back('_');
        out.push_back(static_cast<char>(std::toupper(c)));
    }
    return out;
}

// The first match wins, and names are compared with case. A file that cannot be opened yields no
// lines and so an empty value.
std::string ReadIniValue(const std::string& path, const std::string& section,
                         const std::string& key) {
    std::ifstream in(path);
    std::string line;
    bool inSection = false;
    while (std::getline(in, line)) {
        line = Trim(line);
        if (line.empty() || line[0] == ';' || line[0] == '#') continue;
        if (line.front() == '[' && line.back() == ']') {
            inSection = Trim(line.substr(1, line.size() - 2)) == section;
            continue;
        }
        // Only the first '=' divides, so a value may contain more of them.
        const size_t eq = line.find('=');
        if (!inSection || eq == std::string::npos) continue;
        if (Trim(line.substr(0, eq)) != key) continue;
        std::string value = Trim(line.substr(eq + 1));
        // Quotes keep outer blanks that Trim would remove.
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        return value;
    }
    return {};
}

SettingSource IniSettings(const std::string& dataDir) {
    return [ini = dataDir + "vardane.ini"](const std::string& key) -> std::string {
        // A variable that is set but empty still overrides the file.
        if (const char* env = std::getenv(SettingEnvironmentName(key).c_str()); env != nullptr)
            return env;
        return ReadIniValue(ini, "Installation", key);
    };
}

}  // namespace vardane
