#pragma once
// The service's one SQLite file: accounts, their live sessions and the shared
// strategies. WAL journal, full synchronisation (a publish answered 0 is on
// disk), foreign keys on; every statement is prepared with bound parameters.
//
// Schema (version 2, PRAGMA user_version; a version 1 file gains sessions.used):
//   users(id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT UNIQUE COLLATE NOCASE,
//         pwhash TEXT, created INTEGER)
//   sessions(uid INTEGER PRIMARY KEY REFERENCES users ON DELETE CASCADE,
//            keyhash BLOB, created INTEGER, used INTEGER)  -- one per account
//   shares(id INTEGER PRIMARY KEY AUTOINCREMENT, uid INTEGER, username TEXT,
//          describe TEXT, strategy TEXT, created INTEGER)
// Account names match ignoring the case of ASCII letters. Ids are never
// reused, so a deleted account's id names nobody.
//
// Threading: one connection, every call serialised by the object's mutex;
// safe from any thread. Other processes may use the same file at once (the
// `user` commands while the service runs): a call that finds it locked waits
// up to the busy timeout, then fails with kBusy.

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace vardane::service {

enum class DbStatus {
    kOk,
    kNotFound,  // no such row
    kExists,    // a unique name taken
    kBusy,      // locked by another connection past the busy timeout
    kFull,      // a limit on the rows of one account reached
    kFailed,    // anything else (a full disk, a damaged file); see LastError
};

struct UserRow {
    uint32_t id = 0;
    std::string name;
    std::string pwhash;
    int64_t created = 0;
};

struct SessionRow {
    std::string keyhash;
    int64_t created = 0;  // login, seconds since the epoch
    int64_t used = 0;     // last request
};

struct ShareRow {
    uint32_t id = 0;
    std::string username;
    std::string describe;
    std::string strategy;
    uint32_t uid = 0;
    int64_t created = 0;
};

struct SqliteCloser {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
struct StatementFinalizer {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using SqlitePtr = std::unique_ptr<sqlite3, SqliteCloser>;
using StatementPtr = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

class CDatabase {
public:
    // Opens (creating when missing, mode 0600) and upgrades the schema. Null
    // with `error` set when the file cannot be used.
    static std::unique_ptr<CDatabase> Open(const std::string& path, int busyTimeoutMs,
                                           std::string& error);
    CDatabase(const CDatabase&) = delete;
    CDatabase& operator=(const CDatabase&) = delete;

    [[nodiscard]] DbStatus AddUser(const std::string& name, const std::string& pwhash, int64_t now,
                                   uint32_t* id = nullptr);
    // Removes the account and its session; its shares too when `withShares`.
    [[nodiscard]] DbStatus DeleteUser(const std::string& name, bool withShares = false);
    [[nodiscard]] DbStatus FindUser(const std::string& name, UserRow& out);
    [[nodiscard]] DbStatus ListUsers(std::vector<UserRow>& out);

    // Replaces the account's session (the earlier key stops working).
    [[nodiscard]] DbStatus SetSession(uint32_t uid, const std::string& keyhash, int64_t now);
    // The account's live session; kNotFound without one.
    [[nodiscard]] DbStatus FindSession(uint32_t uid, SessionRow& out);
    // Records a request of the session `keyhash` (no change when the account
    // has logged in again since).
    [[nodiscard]] DbStatus TouchSession(uint32_t uid, const std::string& keyhash, int64_t now);

    // Stores a share under the account's current name; kFull when the
    // account already has `maxPerUser` shares.
    [[nodiscard]] DbStatus AddShare(uint32_t uid, const std::string& describe,
                                    const std::string& strategy, int64_t now,
                                    uint32_t* id = nullptr, uint32_t maxPerUser = UINT32_MAX);
    // At most `limit`, skipping `offset`, in rounds: each account's newest
    // `perRound` shares, or fewer when they hold more than `roundBytes`
    // (describe and strategy), come before any account's next ones; newest
    // first within a round. With the defaults: simply newest first.
    [[nodiscard]] DbStatus ListShares(uint32_t limit, uint64_t offset, std::vector<ShareRow>& out,
                                      uint32_t perRound = UINT32_MAX,
                                      uint64_t roundBytes = INT64_MAX);
    // Page `page` (from 0) of the same order, cut where a page holds `limit`
    // shares or where the next share would take it past `pageBytes` bytes of
    // describe and strategy (a page holds at least one share): each page
    // begins where the one before it was cut, so every share is on exactly
    // one page. Empty past the last page.
    [[nodiscard]] DbStatus ListSharePage(uint32_t page, uint32_t limit, uint64_t pageBytes,
                                         std::vector<ShareRow>& out,
                                         uint32_t perRound = UINT32_MAX,
                                         uint64_t roundBytes = INT64_MAX);
    // Removes share `id`; with `uid` not 0 only when that account published
    // it. kNotFound when nothing was removed.
    [[nodiscard]] DbStatus DeleteShare(uint32_t id, uint32_t uid = 0);
    // The number of shares the account named `name` has published.
    [[nodiscard]] DbStatus CountShares(const std::string& name, uint64_t& count);

    // "ok", or what PRAGMA integrity_check found.
    std::string IntegrityCheck();
    // SQLite's text for the last failure (never holds bound values).
    std::string LastError();
    // For tests: runs a statement without parameters.
    [[nodiscard]] DbStatus Exec(const std::string& sql);

private:
    explicit CDatabase(SqlitePtr db) : m_db(std::move(db)) {}
    StatementPtr Prepare(const char* sql);
    DbStatus Status(int rc);
    DbStatus ExecLocked(const char* sql);
    // Ends the open transaction: COMMIT when `st` is kOk, else ROLLBACK
    // keeping the failure's text; returns the outcome.
    DbStatus EndLocked(DbStatus st);

    std::mutex m_mutex;
    SqlitePtr m_db;
    std::string m_lastError;
};

}  // namespace vardane::service
