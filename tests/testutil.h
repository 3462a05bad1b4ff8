#pragma once
// Helpers shared by the tests: a fresh temporary folder per test, and
// whole-file reads and writes.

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

}  // namespace vardane::test
