#pragma once
#include <string>

namespace vardane {

// Folder of the running executable, ending with '/'.
std::string ModuleDirectory();

// The default data folder, ending with '/': $VARDANE_HOME, else the
// executable's folder. (A workspace may be built over any other.)
std::string DataDirectory();

// Per-user data folder ($XDG_DATA_HOME/vardane/, else ~/.local/share/vardane/),
// created with mode 0700 when missing. Ends with '/'.
std::string UserDataDirectory();

// Appends '/' unless the text already ends with one (or is empty).
std::string WithSlash(std::string folder);

}  // namespace vardane
