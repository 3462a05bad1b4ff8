#pragma once
// Shared by the fuzz targets: a scratch folder for the files a store reads
// and writes, and a check that stops the run with a message.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "util/fileutil.h"

namespace vardane::fuzz {

// One folder per process, in memory when /dev/shm exists; emptied by Clear()
// and removed at exit.
inline const std::string& Scratch() {
    struct Folder {
        std::string path;
        Folder() {
            std::string tmpl = std::filesystem::exists("/dev/shm") ? "/dev/shm/vardane-fuzz-XXXXXX"
                                                                   : "/tmp/vardane-fuzz-XXXXXX";
            if (mkdtemp(tmpl.data()) == nullptr) std::abort();
            path = tmpl + "/";
        }
        ~Folder() {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    };
    static const Folder folder;
    return folder.path;
}

inline std::string ScratchFile(const std::string& name) {
    return Scratch() + name;
}

inline void Clear() {
    for (const auto& e : std::filesystem::directory_iterator(Scratch()))
        std::filesystem::remove_all(e.path());
}

inline std::string Put(const std::string& name, const uint8_t* data, size_t size) {
    const std::string path = ScratchFile(name);
    if (!WriteFileAtomic(path, std::string_view(reinterpret_cast<const char*>(data), size)))
        std::abort();
    return path;
}

inline std::string Bytes(const std::string& path) {
    std::string out;
    if (ReadWholeFile(path, out) != ReadStatus::Ok) std::abort();
    return out;
}

// A property every input must keep; a broken one is a finding.
#define FUZZ_CHECK(cond)                                                                  \
    do {                                                                                  \
        if (!(cond)) {                                                                    \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
            std::abort();                                                                 \
        }                                                                                 \
    } while (0)

}  // namespace vardane::fuzz
