#pragma once
// File access shared by every store: whole-file reads, atomic replacement,
// and keeping a damaged file safe until the user looks at it.

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

namespace vardane {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

enum class ReadStatus { Ok, Missing, Error };

// Reads the whole file into `out`. Missing: the file does not exist or cannot
// be opened for reading. Error: a read failed (`error` says why).
ReadStatus ReadWholeFile(const std::string& path, std::string& out, std::string* error = nullptr);

// Replaces `path` with `bytes` through a temporary file in the same folder
// (written, flushed to disk, renamed over the old one), so a crash or a full
// disk leaves the old file whole. The new file keeps the old one's mode.
bool WriteFileAtomic(const std::string& path, std::string_view bytes, std::string* error = nullptr,
                     unsigned mode = 0644);

// Renames `path` to `path` + ".damaged-YYYYMMDD-HHMMSS" (with a counter when
// that exists). Returns the new path, or empty when the rename failed.
std::string PreserveDamagedFile(const std::string& path);

// The file behind one store: remembers a load that failed so that the next
// save first moves the damaged file aside instead of overwriting it.
class StoreFile {
public:
    explicit StoreFile(std::string path) : m_path(std::move(path)) {}

    const std::string& path() const { return m_path; }

    // Load side. `error` is set on failure ("<path>: <what>").
    ReadStatus Read(std::string& out);
    void MarkDamaged(const std::string& what);
    bool damaged() const { return m_damaged; }
    const std::string& error() const { return m_error; }
    // Where the damaged file was moved by the last save, if it was.
    const std::string& preservedPath() const { return m_preserved; }

    // Save side: moves a damaged file aside first, then writes atomically.
    bool Replace(std::string_view bytes);

private:
    std::string m_path;
    bool m_damaged = false;
    std::string m_error;
    std::string m_preserved;
};

}  // namespace vardane
