#include "util/fileutil.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
}  // namespace

ReadStatus ReadWholeFile(const std::string& path, std::string& out, std::string* error) {
    out.clear();
    Fd f(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (f.fd < 0) return ReadStatus::Missing;
    struct stat st {};
    if (::fstat(f.fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        errno = EISDIR;
        SetError(error, "cannot read");
        return ReadStatus::Error;
    }
    // Read at the file's size in one piece, then whatever it grew by.
    size_t have = 0;
    if (S_ISREG(st.st_mode) && st.st_size > 0) {
        out.resize(static_cast<size_t>(st.st_size));
        while (have < out.size()) {
            const ssize_t n = ::read(f.fd, out.data() + have, out.size() - have);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                SetError(error, "read failed");
                return ReadStatus::Error;
            }
            if (n == 0) break;
            have += static_cast<size_t>(n);
        }
        out.resize(have);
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
    std::string tmp = path + ".tmp-XXXXXX";
    Fd f(::mkstemp(tmp.data()));
    if (f.fd < 0) {
        SetError(error, "cannot create a temporary file beside " + path);
        return false;
    }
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
