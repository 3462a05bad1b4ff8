#pragma once
#include <string>

namespace vardane {

// Folder of the running executable, ending with '/'.
std::string ModuleDirectory();

// Folder of the stores' files, ending with '/': the one set with
// SetDataDirectory (the CLI's --config), else $VARDANE_HOME, else the
// executable's folder.
std::string DataDirectory();
void SetDataDirectory(const std::string& folder);

// Per-user data folder ($XDG_DATA_HOME/vardane/, else ~/.local/share/vardane/),
// created with mode 0700 when missing. Ends with '/'.
std::string UserDataDirectory();

// Appends '/' unless the text already ends with one (or is empty).
std::string WithSlash(std::string folder);

}  // namespace vardane
