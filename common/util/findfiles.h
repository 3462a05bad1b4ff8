#pragma once
#include <string>
#include <vector>

namespace vardane {

// Appends to `out` the absolute paths of the files under `folder` whose name
// begins with `prefix` and whose first occurrence of `suffix` ends the name
// (or, when the name does not contain it, any name if `suffix` is ".*").
// Plain subfolders are searched when `recursive`; a hidden (dot) or
// read-only folder, or a link, is taken as a name like any file. Entries are
// visited in name order. The current directory is never changed. A folder
// that cannot be listed adds nothing.
void FindFiles(const std::string& folder, const std::string& prefix, const std::string& suffix,
               bool recursive, std::vector<std::string>& out);

}  // namespace vardane
