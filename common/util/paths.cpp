#include "util/paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace vardane {

std::string WithSlash(std::string folder) {
    if (!folder.empty() && folder.back() != '/') folder.push_back('/');
    return folder;
}

std::string ModuleDirectory() {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return "./";
    return WithSlash(exe.parent_path().string());
}

namespace {

namespace fs = std::filesystem;

// Copies what `from` has and `to` lacks, file by file, never replacing one.
void CopyMissing(const fs::path& from, const fs::path& to, std::error_code& ec) {
    for (const auto& entry : fs::recursive_directory_iterator(from, ec)) {
        const fs::path target = to / fs::relative(entry.path(), from, ec);
        if (ec) return;
        if (entry.is_directory()) {
            fs::create_directories(target, ec);
        } else if (!fs::exists(target)) {
            fs::copy_file(entry.path(), target, fs::copy_options::skip_existing, ec);
        }
        if (ec) return;
    }
}

}  // namespace

std::string DataDirectoryOf(const std::string& programDir) {
    const fs::path examples = fs::path(programDir) / "../share/vardane/examples";
    std::error_code ec;
    if (!fs::is_directory(examples, ec)) return WithSlash(programDir);

    // Installed: nothing is written beside the program. The user's own folder is
    // made from the examples on first use, whole or not at all (copied aside,
    // then renamed into place); platforms shipped later are added to it, never
    // replacing one the user changed.
    const fs::path data = fs::path(UserDataDirectory()) / "data";
    if (!fs::exists(data, ec)) {
        const fs::path making = data.string() + ".new-" + std::to_string(getpid());
        fs::remove_all(making, ec);
        fs::create_directories(making, ec);
        if (!ec) CopyMissing(examples, making, ec);
        if (!ec) fs::rename(making, data, ec);
        if (ec) fs::remove_all(making, ec);
    } else if (fs::is_directory(examples / "platforms", ec)) {
        fs::create_directories(data / "platforms", ec);
        CopyMissing(examples / "platforms", data / "platforms", ec);
    }
    return WithSlash(data.string());
}

std::string DataDirectory() {
    if (const char* home = std::getenv("VARDANE_HOME"); home && *home) return WithSlash(home);
    return DataDirectoryOf(ModuleDirectory());
}

std::string UserDataDirectory() {
    std::string base;
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) {
        base = xdg;
    } else if (const char* home = std::getenv("HOME"); home && *home) {
        base = std::string(home) + "/.local/share";
    } else {
        base = "/tmp";
    }
    const std::string dir = WithSlash(base) + "vardane/";
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    chmod(dir.c_str(), 0700);
    return dir;
}

}  // namespace vardane
