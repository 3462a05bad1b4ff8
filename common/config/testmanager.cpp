/*
 * Holds the test roads in a list and moves them between memory and one file. Load parses into a
 * local list and takes the lock only to append it; Reload empties the list first. SetAll and Add
 * release the lock before they call Save, which locks the same non-recursive mutex again, so
 * calling Save with the lock held would deadlock.
 */
#include "config/testmanager.h"

#include "config/msgmgr.h"
#include "util/archive.h"
#include "util/paths.h"
#include "util/textconv.h"

namespace vardane {

namespace {
// Trims what the C wide-character classification calls white space.
std::string TrimWide(const std::string& utf8) {
    auto isSpace = [](char16_t c) {
        return c == u' ' || (c >= u'\t' && c <= u'\r') || c == 0x85 || c == 0xA0 || c == 0x1680 ||
               (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
               c == 0x205F || c == 0x3000;
    };
    std::u16string w = Utf8ToWide(utf8);
    size_t b = 0, e = w.size();
    while (b < e && isSpace(w[b])) ++b;
    while (e > b && isSpace(w[e - 1])) --e;
    return WideToUtf8(std::u16string_view(w).substr(b, e - b));
}
}  // namespace

bool CTestManager::Load() {
    std::string bytes;
    switch (m_file.Read(bytes)) {
        case ReadStatus::Missing:
            return true;
        case ReadStatus::Error:
            return false;
        case ReadStatus::Ok:
            break;
    }
    ArchiveReader r(bytes);
    std::string header;
    if (!r.ReadString(header)) {
        m_file.MarkDamaged("no header (" + r.error() + ")");
        return false;
    }
    if (header != kPointFileHeader) {
        // Not ours: read as empty, but keep the file from being overwritten.
        m_file.MarkDamaged("not a road file (header \"" + header + "\")");
        return true;
    }
    std::vector<CTest> loaded;
    bool ok = true;
    while (!r.AtEnd()) {
        CTest t;
        // A record counts only when both strings are read. If the file ends inside the third
        // record's road, the first two are still appended below and the result is false.
        if (!r.ReadString(t.m_strName) || !r.ReadString(t.m_strRoad)) {
            m_file.MarkDamaged(r.error());
            ok = false;
            break;
        }
        // Only the name is trimmed; the road stays as stored. A name of nothing but blanks drops
        // its road with it.
        t.m_strName = TrimWide(t.m_strName);
        if (!t.m_strName.empty()) loaded.push_back(std::move(t));
    }
    std::lock_guard lock(m_mutex);
    // Appends, so a second Load without the clearing done in Reload would double the records.
    for (auto& t : loaded) m_tests.push_back(std::move(t));
    return ok;
}

bool CTestManager::Save() {
    ArchiveWriter w;
    w.WriteString(kPointFileHeader);
    {
        std::lock_guard lock(m_mutex);
        for (const auto& t : m_tests) {
            w.WriteString(t.m_strName);
            w.WriteString(t.m_strRoad);
        }
    }
    // Writes the finished bytes after the lock is released, so readers do not wait for the disk.
    return m_file.Replace(w.bytes());
}

bool CTestManager::Reload() {
    {
        std::lock_guard lock(m_mutex);
        m_tests.clear();
    }
    // With the file missing, this leaves an empty list and returns true.
    return Load();
}

void CTestManager::GetAll(std::vector<CTest>& out) const {
    out.clear();
    std::lock_guard lock(m_mutex);
    out = m_tests;
}

bool CTestManager::SetAll(const std::vector<CTest>& list) {
    {
        std::lock_guard lock(m_mutex);
        m_tests.clear();
        for (const auto& t : list)
            if (!t.m_strName.empty()) m_tests.push_back(t);
    }
    return Save();
}

bool CTestManager::Add(const CTest& test) {
    {
        std::lock_guard lock(m_mutex);
        m_tests.push_back(test);
    }
    (void)Save();
    // True means the record is in the list; it says nothing about the save.
    return true;
}

// Names may repeat, so the earliest match in list order wins. Without a match `out` is not
// touched.
bool CTestManager::FindByName(const std::string& name, CTest& out) const {
    std::lock_guard lock(m_mutex);
    for (const auto& t : m_tests) {
        if (EqualsNoCase(t.m_strName, name)) {
            out = t;
            return true;
        }
    }
    return false;
}

size_t CTestManager::Count() const {
    std::lock_guard lock(m_mutex);
    return m_tests.size();
}

}  // namespace vardane
