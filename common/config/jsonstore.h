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
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "util/fileutil.h"
#include "util/jsonutil.h"
#include "util/textconv.h"

namespace vardane {

// Records gathered for one CJsonStore::PutAll: adding a record of a name
// already in the batch (ignoring case) drops the earlier one, so the batch
// holds each name once, in the order of each name's last addition, as the
// same records Put one by one would leave them. Adding costs the same
// however large the batch is.
template <typename Record>
class CRecordBatch {
public:
    void Add(Record record) {
        auto [at, added] = m_position.try_emplace(NoCaseKey(record.Name), m_records.size());
        if (!added) {
            m_records[at->second].reset();
            at->second = m_records.size();
        }
        m_records.emplace_back(std::move(record));
    }
    bool empty() const { return m_position.empty(); }
    size_t size() const { return m_position.size(); }
    // Each name's record, in order.
    std::vector<Record> Take() {
        std::vector<Record> out;
        out.reserve(m_position.size());
        for (auto& r : m_records)
            if (r) out.push_back(std::move(*r));
        m_records.clear();
        m_position.clear();
        return out;
    }

private:
    std::vector<std::optional<Record>> m_records;  // empty where a later one replaced it
    std::unordered_map<std::string, size_t> m_position;
};

// The first record of each name among `records`, found by name ignoring
// case as FindByName finds it, in constant time. Holds its own copies.
template <typename Record>
class CNameIndex {
public:
    explicit CNameIndex(std::vector<Record> records) : m_records(std::move(records)) {
        m_first.reserve(m_records.size());
        for (size_t i = 0; i < m_records.size(); ++i)
            m_first.try_emplace(NoCaseKey(m_records[i].Name), i);
    }
    const Record* Find(std::string_view name) const {
        const auto it = m_first.find(NoCaseKey(name));
        return it == m_first.end() ? nullptr : &m_records[it->second];
    }

private:
    std::vector<Record> m_records;
    std::unordered_map<std::string, size_t> m_first;
};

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
    // Put of every record of `batch`, in its order, in one pass over the
    // list (a batch of thousands costs no more than one Put per record
    // would cost on an empty store).
    void PutAll(CRecordBatch<Record>& batch) {
        if (batch.empty()) return;
        std::vector<Record> records = batch.Take();
        std::unordered_set<std::string> names;
        names.reserve(records.size());
        for (const Record& r : records) names.insert(NoCaseKey(r.Name));
        std::lock_guard lock(m_mutex);
        std::erase_if(m_list, [&](const Record& r) { return names.count(NoCaseKey(r.Name)) != 0; });
        for (Record& r : records) m_list.push_back(std::move(r));
        m_unsaved = true;
        Changed();
    }
    // A name index of the records as they are now.
    CNameIndex<Record> Index() const {
        std::lock_guard lock(m_mutex);
        return CNameIndex<Record>(m_list);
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
