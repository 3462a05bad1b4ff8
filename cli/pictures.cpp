/*
 * Parses the image size option and supplies the writer that draws pictures. The writer lives in a
 * shared library opened at the first request, so a command that draws nothing does not load it.
 * Candidate paths are built mainly from the running program's folder, and the first file that
 * exists is asked for a writer of the API version used here. The outcome, writer or error text, is
 * kept in one static object for later callers.
 */
#include "pictures.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <mutex>
#include <vector>

#include "cli.h"

namespace vardane::cli {

bool ParseImageSize(const std::string& text, int& width, int& height) {
    // "1200x700" splits at index 4 into "1200" and "700". In "1200x700x2" the second part is
    // "700x2", which ParseUnsigned rejects. The width may already be set when the height fails, so
    // the outputs count only on true.
    const size_t x = text.find_first_of("xX");
    if (x == std::string::npos) return false;
    auto side = [](const std::string& s, int& out) {
        unsigned v = 0;
        if (!ParseUnsigned(s, v) || v < 200 || v > 10000) return false;
        out = int(v);
        return true;
    };
    return side(text.substr(0, x), width) && side(text.substr(x + 1), height);
}

namespace {

constexpr const char* kModuleName = "vardane-png.so";

std::string ProgramFolder() {
    char path[PATH_MAX];
    // readlink writes no terminating NUL, so the string is built from the returned length. The
    // folder keeps its trailing slash, which lets Load append names directly.
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return {};
    const std::string exe(path, size_t(n));
    return exe.substr(0, exe.rfind('/') + 1);
}

struct Loaded {
    IPngWriter* writer = nullptr;
    std::string error;
};

Loaded Load() {
    std::vector<std::string> candidates;
    // Beside the program (a build tree), else in the installed library folder.
    if (std::string folder = ProgramFolder(); !folder.empty()) {
        candidates.push_back(folder + kModuleName);
        candidates.push_back(folder + "../" VARDANE_MODULE_DIR "/" + kModuleName);
    }
#ifdef VARDANE_PNG_MODULE_BUILT
    candidates.push_back(VARDANE_PNG_MODULE_BUILT);
#endif
    Loaded out;
    for (const std::string& file : candidates) {
        // The first file that exists decides: if it cannot be used, its own error is returned and
        // later candidates are not tried.
        if (access(file.c_str(), F_OK) != 0) continue;
        void* module = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!module) {
            out.error = dlerror();
            return out;
        }
        auto* entry = reinterpret_cast<VardanePngWriterFn*>(dlsym(module, VARDANE_PNG_ENTRY));
        out.writer = entry ? entry(kPngApiVersion) : nullptr;
        if (!out.writer) out.error = file + ": not a drawing module of this version";
        return out;
    }
    out.error = std::string("drawing module ") + kModuleName +
                " not found beside the program or in ../" VARDANE_MODULE_DIR;
    return out;
}

}  // namespace

IPngWriter* PngWriter(std::string* error) {
    // A failure is kept as well, so later calls report the same error without searching again.
    static const Loaded loaded = Load();  // once, thread-safe
    if (!loaded.writer && error) *error = loaded.error;
    return loaded.writer;
}

}  // namespace vardane::cli
