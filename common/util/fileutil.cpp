/*
 * Reads whole files, replaces them so that a reader sees the old or the new content but no
 * mixture, and keeps programs that share a data folder from overwriting each other's changes. A
 * store remembers which version of its file it read; a save takes the folder lock, compares that
 * version with the disk, moves a damaged file aside, then writes a temporary and renames it over
 * the target. The table of folder locks is shared by the whole process under one mutex. Failures
 * come back as return values with a message, which for system calls is built from errno.
 */
#include "util/fileutil.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <mutex>

#include "util/uniquefd.h"

namespace vardane {

namespace {
void SetError(std::string* error, const std::string& what) {
    if (error) *error = what + ": " + std::strerror(errno);
}

FileFaultHook& FaultHook() {
    static FileFaultHook hook;
    return hook;
}

// True when the test seam fails this step (errno set).
bool InjectedFault(FileOp op, const std::string& path) {
    const auto& hook = FaultHook();
    if (!hook) return false;
    const int err = hook(op, path);
    if (err == 0) return false;
    errno = err;
    return true;
}

constexpr char kTempSuffix[] = ".tmp-XXXXXX";
// A killed save can leave its temporary at any point; one younger than this
// may belong to a writer that has just created it and not yet locked it.
constexpr int kStaleTempSeconds = 10;
}  // namespace

void SetFileFaultHookForTesting(FileFaultHook hook) {
    FaultHook() = std::move(hook);
}

ReadStatus ReadWholeFile(const std::string& path, std::string& out, std::string* error) {
    out.clear();
    // An injected fault takes the same path as a failed open, with errno already set, so a hook
    // returning ENOENT makes the file look missing.
    UniqueFd f(InjectedFault(FileOp::Read, path) ? -1 : ::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (f.get() < 0) {
        if (errno == ENOENT) return ReadStatus::Missing;
        SetError(error, "cannot open");
        return ReadStatus::Error;
    }
    // Zeroed so that a failed fstat leaves a mode that is not a regular file; the sized read is
    // then skipped and the loop below reads everything.
    struct stat st {};
    if (::fstat(f.get(), &st) == 0 && S_ISDIR(st.st_mode)) {
        errno = EISDIR;
        SetError(error, "cannot read");
        return ReadStatus::Error;
    }
    // Read at the file's size in one piece, then whatever it grew by.
    size_t have = 0;
    if (S_ISREG(st.st_mode) && st.st_size > 0) {
        out.resize(static_cast<size_t>(st.st_size));
        while (have < out.size()) {
            const ssize_t n = ::read(f.get(), out.data() + have, out.size() - have);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                SetError(error, "read failed");
                return ReadStatus::Error;
            }
            // The file shrank after fstat; the resize below cuts the buffer to the bytes really
            // read.
            if (n == 0) break;
            have += static_cast<size_t>(n);
        }
        out.resize(have);
    }
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(f.get(), buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            SetError(error, "read failed");
            return ReadStatus::Error;
        }
        if (n == 0) break;
        out.append(buf, static_cast<size_t>(n));
    }
    return ReadStatus::Ok;
}

bool WriteFileAtomic(const std::string& path, std::string_view bytes, std::string* error,
                     unsigned mode) {
    struct stat st {};
    // An existing file keeps its own permission bits; the mode argument applies only when the stat
    // fails, as for a new file.
    if (::stat(path.c_str(), &st) == 0) mode = st.st_mode & 07777;
    RemoveStaleTemporaries(path, kStaleTempSeconds);
    // The temporary sits in the target's own folder because rename cannot cross file systems.
    std::string tmp = path + kTempSuffix;
    UniqueFd f(InjectedFault(FileOp::Write, path) ? -1 : ::mkstemp(tmp.data()));
    if (f.get() < 0) {
        SetError(error, "cannot create a temporary file beside " + path);
        return false;
    }
    // Held until the descriptor closes, so that another writer's clean-up
    // can tell this live temporary from one a killed writer left.
    (void)::flock(f.get(), LOCK_EX | LOCK_NB);
    // The message is built before the unlink, which could change errno.
    auto fail = [&](const char* what) {
        SetError(error, what);
        ::unlink(tmp.c_str());
        return false;
    };
    const char* p = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(f.get(), p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail("write failed");
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    // mkstemp creates the file readable and writable by its owner alone, so the wanted mode has to
    // be set before the rename makes it visible.
    if (::fchmod(f.get(), mode) != 0) return fail("cannot set the file mode");
    // The data must reach the disk before the rename; otherwise a crash could leave the final name
    // on an empty or partial file.
    if (::fsync(f.get()) != 0) return fail("flush to disk failed");
    if (::rename(tmp.c_str(), path.c_str()) != 0) return fail("cannot replace the file");
    // Make the rename itself durable.
    const auto dir = std::filesystem::path(path).parent_path();
    UniqueFd d(::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // Best effort: by now the new content is in place, so a failure here does not turn the save
    // into an error.
    if (d.get() >= 0) ::fsync(d.get());
    return true;
}

// Moves the file to a name stamped with local time and returns that name, or an empty string when
// the rename fails. A name already taken gets -1, -2 and so on, so two files set aside in the same
// second both survive.
std::string PreserveDamagedFile(const std::string& path) {
    char stamp[32];
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tm);
    std::string target = path + ".damaged-" + stamp;
    for (int i = 1; std::filesystem::exists(target); ++i)
        target = path + ".damaged-" + stamp + "-" + std::to_string(i);
    if (::rename(path.c_str(), target.c_str()) != 0) return {};
    return target;
}

// Deletes leftovers of WriteFileAtomic for this one target and returns how many went. A candidate
// must match the name pattern exactly, be a regular file, be old enough and have no lock on it. A
// folder that cannot be listed ends the scan without an error.
int RemoveStaleTemporaries(const std::string& path, int minAgeSeconds) {
    namespace fs = std::filesystem;
    const fs::path target(path);
    const fs::path dir = target.parent_path().empty() ? fs::path(".") : target.parent_path();
    const std::string prefix = target.filename().string() + ".tmp-";
    // The array size counts the terminating NUL: 12 - 1 - 5 for ".tmp-" leaves 6. Changing the
    // suffix means changing this and the prefix above.
    const size_t randomPart = sizeof kTempSuffix - 1 - 5;  // the Xs of the pattern
    std::error_code ec;
    fs::directory_iterator it(dir, ec), end;
    int removed = 0;
    const std::time_t now = std::time(nullptr);
    for (; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.size() != prefix.size() + randomPart ||
            name.compare(0, prefix.size(), prefix) != 0)
            continue;
        const bool alnum = std::all_of(name.begin() + prefix.size(), name.end(),
                                       [](unsigned char c) { return std::isalnum(c) != 0; });
        if (!alnum) continue;
        UniqueFd f(::open(it->path().c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        struct stat st {};
        if (f.get() < 0 || ::fstat(f.get(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        if (now - st.st_mtime < minAgeSeconds) continue;
        // flock belongs to the open file, not the process, so this also detects a writer in
        // another thread of the same program.
        if (::flock(f.get(), LOCK_EX | LOCK_NB) != 0) continue;  // a live writer holds it
        if (::unlink(it->path().c_str()) == 0) ++removed;
    }
    return removed;
}

namespace {
// One entry per folder locked by this process. A second flock through a new descriptor would
// conflict with the first even within the process, so further holders raise the count instead.
struct LockEntry {
    UniqueFd fd;  // closing it releases the flock
    int count = 0;
};
std::mutex g_lockMutex;
std::map<std::string, LockEntry>& Locks() {
    static std::map<std::string, LockEntry> locks;
    return locks;
}

// ENOENT: a version that does not exist; other failures: false.
bool CurrentVersion(const std::string& path, StoreFile::Version& v) {
    struct stat st {};
    v = {};
    if (::stat(path.c_str(), &st) != 0) return errno == ENOENT;
    v.exists = true;
    v.dev = st.st_dev, v.ino = st.st_ino, v.size = static_cast<unsigned long long>(st.st_size);
    // A save by rename gives the path a new inode, so a replacement normally shows even when size
    // and time happen to match.
    v.mtimeNs = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    return true;
}

std::string FolderOf(const std::string& path) {
    const auto dir = std::filesystem::path(path).parent_path();
    return dir.empty() ? "." : dir.string();
}
}  // namespace

// Takes the folder's flock, or joins one this process already holds; it therefore keeps out other
// processes, not other threads of this one. On failure m_key stays empty and m_error says why.
DataFolderLock::DataFolderLock(const std::string& folder, int timeoutMs) {
    std::error_code ec;
    // The resolved path is the key, so different spellings of one folder share an entry rather
    // than blocking each other.
    std::string key = std::filesystem::weakly_canonical(folder.empty() ? "." : folder, ec).string();
    if (ec) key = folder;
    std::lock_guard guard(g_lockMutex);
    auto& locks = Locks();
    if (auto it = locks.find(key); it != locks.end()) {
        ++it->second.count;
        m_key = key;
        return;
    }
    UniqueFd fd(::open(key.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.valid()) {
        m_error = key + ": cannot open the data folder to lock it: " + std::strerror(errno);
        return;
    }
    // Tries at once and then every 20 ms until the timeout is reached. With 50 ms the tries come
    // at 0, 20, 40 and 60, and the last one gives up; with 0 there is a single try.
    for (int waited = 0;; waited += 20) {
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0) break;
        if ((errno != EWOULDBLOCK && errno != EINTR) || waited >= timeoutMs) {
            m_error = errno == EWOULDBLOCK
                          ? key +
                                ": the data folder is in use by another program (its lock was not "
                                "free for " +
                                std::to_string(timeoutMs / 1000) + " s)"
                          : key + ": cannot lock the data folder: " + std::strerror(errno);
            return;
        }
        ::usleep(20000);
    }
    locks[key] = {std::move(fd), 1};
    m_key = std::move(key);
}

// An empty m_key means the constructor failed and there is no count to give back.
DataFolderLock::~DataFolderLock() {
    if (m_key.empty()) return;
    std::lock_guard guard(g_lockMutex);
    auto it = Locks().find(m_key);
    if (it == Locks().end() || --it->second.count > 0) return;
    Locks().erase(it);  // closes the folder, which releases the flock
}

ReadStatus StoreFile::Read(std::string& out) {
    std::string why;
    // The version is taken before the bytes: a change in between shows as a
    // change at the next save rather than going unnoticed.
    Version before;
    const bool known = CurrentVersion(m_path, before);
    // A read again starts afresh: damage seen by an earlier read is the old file's.
    m_damaged = false;
    m_error.clear();
    const ReadStatus s = ReadWholeFile(m_path, out, &why);
    if (s == ReadStatus::Error) MarkDamaged(why);
    // A missing file is also a known version, one that does not exist, so a file created by
    // someone else before the next save counts as a change.
    m_known = known;
    m_version = before;
    m_changedOnDisk = false;
    return s;
}

// False also when either version could not be determined, so false does not prove that the file is
// unchanged.
bool StoreFile::changedSinceRead() const {
    Version now;
    return m_known && CurrentVersion(m_path, now) && now != m_version;
}

// Besides recording the message, this makes the next Replace move the file aside before writing.
void StoreFile::MarkDamaged(const std::string& what) {
    m_damaged = true;
    m_error = m_path + ": " + what;
}

// The lock is taken before the version check and held until the new version is recorded, so
// another program using the same lock cannot save in between. A caller already holding the
// folder's lock can call this, since the lock is counted.
bool StoreFile::Replace(std::string_view bytes) {
    DataFolderLock lock(FolderOf(m_path));
    if (!lock.locked()) {
        m_error = m_path + ": not saved: " + lock.error();
        return false;
    }
    Version now;
    if (!CurrentVersion(m_path, now)) {
        m_error = m_path + ": cannot check the file before saving: " + std::strerror(errno);
        return false;
    }
    // Without a known version there is nothing to compare, and the save goes ahead.
    if (m_known && now != m_version) {
        m_changedOnDisk = true;
        m_error = m_path +
                  ": changed by another program since it was loaded; not overwriting it (load it "
                  "again, then "
                  "repeat the change)";
        return false;
    }
    // Comes after the change check, so a file that another program has since replaced is not moved
    // aside as damaged.
    if (m_damaged && std::filesystem::exists(m_path)) {
        std::string moved = PreserveDamagedFile(m_path);
        if (moved.empty()) {
            m_error = m_path + ": the damaged file could not be moved aside; not overwriting it";
            return false;
        }
        m_preserved = std::move(moved);
    }
    m_damaged = false;
    std::string why;
    if (!WriteFileAtomic(m_path, bytes, &why)) {
        m_error = m_path + ": " + why;
        return false;
    }
    // Records the file just written as the known version; otherwise the next save would take this
    // one for another program's change.
    m_known = CurrentVersion(m_path, m_version);
    return true;
}

}  // namespace vardane
