#pragma once
// The store behind rules.json, monerys.json and strategys.json: an ordered
// list of records keyed by name (compared ignoring ASCII case), persisted as
// one JSON array printed by cJSON's formatted printer.
//
// Thread safety: the list is guarded by a mutex; file I/O runs outside it.
// A load that failed (unreadable file, text that is not a JSON array) leaves
// the store with what was read, reports the error through LastError(), and
// makes the next save move the damaged file aside before writing.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "util/fileutil.h"
#include "util/jsonutil.h"
#include "util/textconv.h"

namespace vardane {

template <typename Record>
class CJsonStore {
public:
    // `keepEmptyNames`: whether SetAll keeps records with an empty name.
    CJsonStore(std::string path, bool keepEmptyNames)
        : m_file(std::move(path)), m_keepEmptyNames(keepEmptyNames) {}
    virtual ~CJsonStore() = default;
    CJsonStore(const CJsonStore&) = delete;
    CJsonStore& operator=(const CJsonStore&) = delete;

    // True when the file loaded or does not exist (the store stays empty).
    [[nodiscard]] bool Load() {
        std::string text;
        const ReadStatus status = m_file.Read(text);
        if (status == ReadStatus::Missing) return true;
        if (status == ReadStatus::Error) return false;
        std::string what;
        CJsonPtr root = ParseJson(text, nullptr, &what);
        if (!root) {
            m_file.MarkDamaged(what);
            return false;
        }
        if (!cJSON_IsArray(root.get())) {
            m_file.MarkDamaged("not a JSON array");
            return false;
        }
        std::vector<Record> loaded;
        for (cJSON* e = root->child; e != nullptr; e = e->next) {
            if (cJSON_IsNull(e)) continue;
            Record r;
            r.SerializeJson(e, false);
            loaded.push_back(std::move(r));
        }
        std::lock_guard lock(m_mutex);
        for (auto& r : loaded) m_list.push_back(std::move(r));
        Changed();
        return true;
    }

    // Whether another program changed the file since it was loaded or saved here.
    bool ChangedOnDisk() const { return m_file.changedSinceRead(); }

    // Replaces the list with the file's records, as a first Load would (an
    // unsaved Put is dropped). False as for Load, with what was read kept.
    [[nodiscard]] bool Reload() {
        {
            std::lock_guard lock(m_mutex);
            m_list.clear();
            m_unsaved = false;
        }
        return Load();
    }

    // Rewrites the file from the whole list; false when it could not be written.
    [[nodiscard]] bool Save() {
        CJsonPtr array(cJSON_CreateArray());
        {
            std::lock_guard lock(m_mutex);
            for (auto& r : m_list) {
                cJSON* obj = cJSON_CreateObject();
                r.SerializeJson(obj, true);
                cJSON_AddItemToArray(array.get(), obj);
            }
        }
        if (!m_file.Replace(PrintJson(array.get()))) return false;
        std::lock_guard lock(m_mutex);
        m_unsaved = false;
        return true;
    }

    // Copies the first record named `name` (ignoring case) into `out`.
    bool FindByName(const std::string& name, Record& out) const {
        std::lock_guard lock(m_mutex);
        for (const auto& r : m_list) {
            if (EqualsNoCase(r.Name, name)) {
                out = r;
                return true;
            }
        }
        return false;
    }

    void GetAll(std::vector<Record>& out) const {
        out.clear();
        std::lock_guard lock(m_mutex);
        out = m_list;
    }

    bool SetAll(const std::vector<Record>& list) {
        {
            std::lock_guard lock(m_mutex);
            m_list.clear();
            for (const auto& r : list)
                if (m_keepEmptyNames || !r.Name.empty()) m_list.push_back(r);
            Changed();
        }
        return Save();
    }

    // Removes every record of that name and appends `record` at the end.
    bool AddOrReplace(const Record& record) {
        Put(record);
        return Save();
    }

    // AddOrReplace without the save, for a batch of changes that the caller
    // saves once; Unsaved() stays true until a save succeeds.
    void Put(const Record& record) {
        std::lock_guard lock(m_mutex);
        std::erase_if(m_list, [&](const Record& r) { return EqualsNoCase(r.Name, record.Name); });
        m_list.push_back(record);
        m_unsaved = true;
        Changed();
    }
    bool Unsaved() const {
        std::lock_guard lock(m_mutex);
        return m_unsaved;
    }

    // Moves on whenever the list changes: a reader that copied records at
    // one revision may keep using its copies while the revision stays.
    // Read without the lock.
    uint64_t Revision() const { return m_revision.load(std::memory_order_acquire); }

    size_t Count() const {
        std::lock_guard lock(m_mutex);
        return m_list.size();
    }
    const std::string& Path() const { return m_file.path(); }
    // "<path>: <what went wrong>" after a failed load or save.
    const std::string& LastError() const { return m_file.error(); }
    bool Damaged() const { return m_file.damaged(); }
    const std::string& PreservedPath() const { return m_file.preservedPath(); }

private:
    void Changed() { m_revision.fetch_add(1, std::memory_order_release); }

    StoreFile m_file;
    const bool m_keepEmptyNames;
    mutable std::mutex m_mutex;
    std::vector<Record> m_list;
    bool m_unsaved = false;
    std::atomic<uint64_t> m_revision{0};
};

}  // namespace vardane
