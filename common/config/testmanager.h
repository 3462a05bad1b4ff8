#pragma once
// Historical roads: the user's named test roads, persisted in Tests.dat.
//
// Tests.dat is a flat sequence of archive strings (see util/archive.h): the
// header "VARDANE-POINTS", then name and road of each record until the end of
// the file. No count, no version, no padding.
//
// Thread safety: the list is guarded by a mutex; file I/O runs outside it.

#include <mutex>
#include <string>
#include <vector>

#include "util/fileutil.h"

namespace vardane {

class CTest {
public:
    std::string m_strName;
    std::string m_strRoad;  // exactly as typed or generated, line breaks included
    bool operator==(const CTest&) const = default;
};

class CTestManager {
public:
    explicit CTestManager(std::string path) : m_file(std::move(path)) {}
    CTestManager(const CTestManager&) = delete;
    CTestManager& operator=(const CTestManager&) = delete;

    // Appends the file's records (names trimmed, blank names dropped). True
    // when the file is missing or foreign (nothing read); false when it is
    // cut short or holds an impossible length, with the records before the
    // damage kept and LastError() saying what happened. A damaged or foreign
    // file is moved aside by the next save rather than overwritten.
    [[nodiscard]] bool Load();
    // Whether another program changed the file since it was loaded or saved here.
    bool ChangedOnDisk() const { return m_file.changedSinceRead(); }
    // Replaces the records with the file's, as a first Load would.
    [[nodiscard]] bool Reload();
    [[nodiscard]] bool Save();
    void GetAll(std::vector<CTest>& out) const;
    // Keeps every record with a non-empty name, then saves.
    bool SetAll(const std::vector<CTest>& list);
    bool Add(const CTest& test);
    bool FindByName(const std::string& name, CTest& out) const;

    size_t Count() const;
    const std::string& Path() const { return m_file.path(); }
    const std::string& LastError() const { return m_file.error(); }
    const std::string& PreservedPath() const { return m_file.preservedPath(); }

private:
    StoreFile m_file;
    mutable std::mutex m_mutex;
    std::vector<CTest> m_tests;
};

}  // namespace vardane
