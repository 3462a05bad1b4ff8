#pragma once
// Helpers shared by the tests: a fresh temporary folder per test, and
// whole-file reads and writes.

#include <cstdint>
#include <string>

namespace vardane::test {

// A temporary folder removed with everything in it when destroyed.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    // Ends with '/'.
    const std::string& path() const { return m_path; }
    std::string file(const std::string& name) const { return m_path + name; }

private:
    std::string m_path;
};

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);
// Files in `dir` whose name starts with `prefix`.
int CountFiles(const std::string& dir, const std::string& prefix);

// A listening TCP socket on 127.0.0.1 at a free port, for peers the tests
// play themselves.
class LoopbackListener {
public:
    LoopbackListener();
    ~LoopbackListener();
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;
    int fd() const { return m_fd; }
    uint16_t port() const { return m_port; }
    // A connection waits to be accepted.
    bool HasPendingConnection() const;

private:
    int m_fd = -1;
    uint16_t m_port = 0;
};

}  // namespace vardane::test
