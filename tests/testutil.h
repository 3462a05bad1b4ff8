#pragma once
// Helpers shared by the tests: a fresh temporary folder per test, and
// whole-file reads and writes.

#include <cstdint>
#include <string>

#include "util/fileutil.h"

namespace vardane::test {

using vardane::FileFaultHook;
using vardane::FileOp;
using vardane::SetFileFaultHookForTesting;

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

// Injects file-system faults through the file layer's test seam while it
// lives: `fault(op, path)` returns the errno for that step, or 0.
class FileFaults {
public:
    explicit FileFaults(FileFaultHook fault) { SetFileFaultHookForTesting(std::move(fault)); }
    ~FileFaults() { SetFileFaultHookForTesting(nullptr); }
    FileFaults(const FileFaults&) = delete;
    FileFaults& operator=(const FileFaults&) = delete;
};

// True when `path` ends with `name`.
bool EndsWith(const std::string& path, const std::string& name);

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
