/*
 * Collects the absolute paths below a folder whose names fit a prefix and a suffix. FindFiles
 * fixes the root, then Search lists one folder at a time, sorts it, descends into plain folders
 * and appends matches to the caller's list. Errors are not reported: what could not be listed is
 * simply absent.
 */
#include "util/findfiles.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>

namespace fs = std::filesystem;

namespace vardane {

namespace {

bool NameMatches(const std::string& name, const std::string& prefix, const std::string& suffix) {
    const bool prefixOk = name.compare(0, prefix.size(), prefix) == 0;
    // The first occurrence decides: for ".txt", "a.txt" fits (1 + 4 = 5), but "a.txt.txt" does not
    // (5 is not 9).
    const size_t s = name.find(suffix);
    if (s != std::string::npos) return s + suffix.size() == name.size() && prefixOk;
    return suffix == ".*" && prefixOk;
}

// A folder with no attribute but "directory": not a link, not hidden, writable.
bool IsPlainFolder(const fs::directory_entry& e, const std::string& name) {
    std::error_code ec;
    // is_directory follows links, so without the link test a link to a parent folder would be
    // entered again and again.
    if (e.is_symlink(ec) || !e.is_directory(ec)) return false;
    if (!name.empty() && name[0] == '.') return false;
    return access(e.path().c_str(), W_OK) == 0;
}

void Search(const fs::path& dir, const std::string& prefix, const std::string& suffix,
            bool recursive, std::vector<std::string>& out) {
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec) return;
    std::vector<fs::directory_entry> entries;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        entries.push_back(*it);
    }
    std::sort(entries.begin(), entries.end(),
              [](const auto& a, const auto& b) { return a.path().filename() < b.path().filename(); });
    for (const auto& e : entries) {
        const std::string name = e.path().filename().string();
        if (IsPlainFolder(e, name)) {
            if (recursive) Search(e.path(), prefix, suffix, recursive, out);
            // A plain folder's own name is not matched, even when the search is not recursive.
            continue;
        }
        if (NameMatches(name, prefix, suffix)) out.push_back((dir / name).string());
    }
}

}  // namespace

void FindFiles(const std::string& folder, const std::string& prefix, const std::string& suffix,
               bool recursive, std::vector<std::string>& out) {
    std::error_code ec;
    fs::path root = fs::absolute(folder, ec);
    if (ec) return;
    // The root skips IsPlainFolder, so a hidden or read-only root is still searched.
    Search(root.lexically_normal(), prefix, suffix, recursive, out);
}

}  // namespace vardane
