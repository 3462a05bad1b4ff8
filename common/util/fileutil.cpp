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

namespace vardane {

namespace {
struct Fd {
    int fd;
    explicit Fd(int f) : fd(f) {}
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
};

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
    Fd f(InjectedFault(FileOp::Read, path) ? -1 : ::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (f.fd < 0) {
        if (errno == ENOENT) return ReadStatus::Missing;
        SetError(error, "cannot open");
        return ReadStatus::Error;
    }
    struct stat st {};
    if (::fstat(f.fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        errno = EISDIR;
        SetError(error, "cannot read");
        return ReadStatus::Error;
    }
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(f.fd, buf, sizeof buf);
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
    if (::stat(path.c_str(), &st) == 0) mode = st.st_mode & 07777;
    RemoveStaleTemporaries(path, kStaleTempSeconds);
    std::string tmp = path + kTempSuffix;
    Fd f(InjectedFault(FileOp::Write, path) ? -1 : ::mkstemp(tmp.data()));
    if (f.fd < 0) {
        SetError(error, "cannot create a temporary file beside " + path);
        return false;
    }
    // Held until the descriptor closes, so that another writer's clean-up
    // can tell this live temporary from one a killed writer left.
    (void)::flock(f.fd, LOCK_EX | LOCK_NB);
    auto fail = [&](const char* what) {
        SetError(error, what);
        ::unlink(tmp.c_str());
        return false;
    };
    const char* p = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(f.fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail("write failed");
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    if (::fchmod(f.fd, mode) != 0) return fail("cannot set the file mode");
    if (::fsync(f.fd) != 0) return fail("flush to disk failed");
    if (::rename(tmp.c_str(), path.c_str()) != 0) return fail("cannot replace the file");
    // Make the rename itself durable.
    const auto dir = std::filesystem::path(path).parent_path();
    Fd d(::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (d.fd >= 0) ::fsync(d.fd);
    return true;
}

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

int RemoveStaleTemporaries(const std::string& path, int minAgeSeconds) {
    namespace fs = std::filesystem;
    const fs::path target(path);
    const fs::path dir = target.parent_path().empty() ? fs::path(".") : target.parent_path();
    const std::string prefix = target.filename().string() + ".tmp-";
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
        Fd f(::open(it->path().c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        struct stat st {};
        if (f.fd < 0 || ::fstat(f.fd, &st) != 0 || !S_ISREG(st.st_mode)) continue;
        if (now - st.st_mtime < minAgeSeconds) continue;
        if (::flock(f.fd, LOCK_EX | LOCK_NB) != 0) continue;  // a live writer holds it
        if (::unlink(it->path().c_str()) == 0) ++removed;
    }
    return removed;
}

ReadStatus StoreFile::Read(std::string& out) {
    std::string why;
    const ReadStatus s = ReadWholeFile(m_path, out, &why);
    if (s == ReadStatus::Error) MarkDamaged(why);
    return s;
}

void StoreFile::MarkDamaged(const std::string& what) {
    m_damaged = true;
    m_error = m_path + ": " + what;
}

bool StoreFile::Replace(std::string_view bytes) {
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
    return true;
}

}  // namespace vardane
