#pragma once
// File access shared by every store: whole-file reads, atomic replacement,
// and keeping a damaged file safe until the user looks at it.

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace vardane {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

enum class ReadStatus { Ok, Missing, Error };

// Reads the whole file into `out`. Missing: the file does not exist (ENOENT)
// and nothing else. Error: the file exists or may exist but could not be
// opened or read (permissions, too many open files, I/O error, a folder);
// `error` says why. A caller must never treat Error as an empty file.
ReadStatus ReadWholeFile(const std::string& path, std::string& out, std::string* error = nullptr);

// Test seam for file-system faults: while set, ReadWholeFile asks the hook
// before it opens a file (FileOp::Read) and WriteFileAtomic before it creates
// its temporary (FileOp::Write); a non-zero result fails that step with that
// errno. Process-wide and not thread-safe: for single-threaded tests only.
enum class FileOp { Read, Write };
using FileFaultHook = std::function<int(FileOp op, const std::string& path)>;
void SetFileFaultHookForTesting(FileFaultHook hook);

// Replaces `path` with `bytes` through a temporary file in the same folder
// (written, flushed to disk, renamed over the old one), so a crash or a full
// disk leaves the old file whole. The new file keeps the old one's mode.
// Temporaries of the same pattern that a killed writer left behind (no
// writer holds their lock and they are older than a few seconds) are
// removed first.
bool WriteFileAtomic(const std::string& path, std::string_view bytes, std::string* error = nullptr,
                     unsigned mode = 0644);

// Renames `path` to `path` + ".damaged-YYYYMMDD-HHMMSS" (with a counter when
// that exists). Returns the new path, or empty when the rename failed.
std::string PreserveDamagedFile(const std::string& path);

// Removes `path` + ".tmp-XXXXXX" files that no writer holds and that were last
// written at least `minAgeSeconds` ago; returns how many were removed.
int RemoveStaleTemporaries(const std::string& path, int minAgeSeconds);

// The advisory lock (flock) of one data folder, taken on the folder itself so
// that it creates no file there. Every writer of the folder's stores holds it
// while it checks and replaces a file; a command that loads, changes and
// saves holds it from the load to the save, so two writers never interleave.
// Re-entrant within a process (one descriptor per folder, counted); released
// by the destructor, and by the system when the process dies.
class DataFolderLock {
public:
    // Waits up to `timeoutMs` for the lock; locked() says whether it was got.
    explicit DataFolderLock(const std::string& folder, int timeoutMs = 10000);
    ~DataFolderLock();
    DataFolderLock(const DataFolderLock&) = delete;
    DataFolderLock& operator=(const DataFolderLock&) = delete;

    bool locked() const { return !m_key.empty(); }
    // Why the lock was not got.
    const std::string& error() const { return m_error; }

private:
    std::string m_key;
    std::string m_error;
};

// The file behind one store: remembers a load that failed so that the next
// save first moves the damaged file aside instead of overwriting it, and
// which file it loaded (or last wrote), so that a save never replaces a file
// that another program wrote in between.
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

    // Save side, under the data folder's lock: refuses when the file changed
    // since it was loaded or last written here (changedOnDisk() is then true),
    // moves a damaged file aside, then writes atomically.
    bool Replace(std::string_view bytes);
    bool changedOnDisk() const { return m_changedOnDisk; }
    // Whether the file is no longer the version read or written here (another
    // program saved it, or created or removed it since). False before any
    // read or write, and when the file cannot be examined.
    bool changedSinceRead() const;

    // What identifies one version of a file: a save by anyone renames a new
    // file in place (new inode), an edit in place changes size or time.
    struct Version {
        bool exists = false;
        unsigned long long dev = 0, ino = 0, size = 0;
        long long mtimeNs = 0;
        bool operator==(const Version&) const = default;
    };

private:
    std::string m_path;
    bool m_known = false;  // m_version was taken by a load or a save
    Version m_version;
    bool m_changedOnDisk = false;
    bool m_damaged = false;
    std::string m_error;
    std::string m_preserved;
};

}  // namespace vardane
