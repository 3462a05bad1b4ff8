#pragma once
#include <string>

namespace vardane {

// The project's version, e.g. "0.1.0".
const char* Version();

// What `PROGRAM --version` prints: "vardane-cli 0.1.0" and, when the program
// was built from a git checkout, " (git 1a2b3c4d5e)" after it.
std::string VersionText(const std::string& program);

}  // namespace vardane
