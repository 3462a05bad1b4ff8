#pragma once
#include <string>

namespace vardane {

// Folder of the running executable, ending with '/'.
std::string ModuleDirectory();

// The default data folder, ending with '/': $VARDANE_HOME, else
// DataDirectoryOf(the executable's folder). (A workspace may be built over any other.)
std::string DataDirectory();

// The data folder of a program in `programDir`: that folder itself when the
// program runs from a build tree; when it is installed (the examples are in
// PREFIX/share/vardane/examples beside PREFIX/bin), the user's own folder
// $XDG_DATA_HOME/vardane/data/, made from the examples on first use.
std::string DataDirectoryOf(const std::string& programDir);

// Per-user data folder ($XDG_DATA_HOME/vardane/, else ~/.local/share/vardane/),
// created with mode 0700 when missing. Ends with '/'.
std::string UserDataDirectory();

// Appends '/' unless the text already ends with one (or is empty).
std::string WithSlash(std::string folder);

}  // namespace vardane
