/*
 * Keeps users, their login sessions and shared strategies in one SQLite file and turns SQLite's
 * result codes into DbStatus. The connection is opened without SQLite's own mutex, so the public
 * methods take m_mutex before they touch it or m_lastError; Prepare, ExecLocked, EndLocked and
 * Status rely on the caller for that. A typical call prepares a statement, binds, steps and passes
 * the code through Status, which also records the error text. Work that must hold together runs
 * between a BEGIN and EndLocked, which commits or rolls back by the status it is given.
 */
#include "database.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

namespace vardane::service {

namespace {
// A session row is keyed by uid, so a user has at most one, and it goes with the user by cascade.
// A share has no foreign key and carries its own copy of the user name, so it can outlive its
// account. AUTOINCREMENT never hands out an old id again, so shares left behind don't fall to a
// later user.
const char* const kSchema = R"sql(
CREATE TABLE IF NOT EXISTS users(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  name TEXT NOT NULL UNIQUE COLLATE NOCASE,
  pwhash TEXT NOT NULL,
  created INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS sessions(
  uid INTEGER PRIMARY KEY REFERENCES users(id) ON DELETE CASCADE,
  keyhash BLOB NOT NULL,
  created INTEGER NOT NULL,
  used INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS shares(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  uid INTEGER NOT NULL,
  username TEXT NOT NULL,
  describe TEXT NOT NULL,
  strategy TEXT NOT NULL,
  created INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS shares_by_user ON shares(uid, id);
)sql";

// Version 1 files have sessions without their last use: it starts at login.
const char* const kAddSessionUse =
    "ALTER TABLE sessions ADD COLUMN used INTEGER NOT NULL DEFAULT 0;"
    "UPDATE sessions SET used = created;";

// SQLITE_TRANSIENT makes SQLite copy the bytes during the bind, so the string need not live until
// the step. The explicit length keeps embedded zero bytes.
void BindText(sqlite3_stmt* s, int index, const std::string& text) {
    sqlite3_bind_text(s, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

void BindBlob(sqlite3_stmt* s, int index, const std::string& bytes) {
    sqlite3_bind_blob(s, index, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
}

// Reads text and blob columns alike. The pointer is null for NULL and for a zero-length blob, and
// both come back as an empty string. The length is asked for after the pointer, the order SQLite
// advises, since fetching a value may convert it.
std::string ColumnText(sqlite3_stmt* s, int column) {
    const auto* p = sqlite3_column_blob(s, column);
    const int n = sqlite3_column_bytes(s, column);
    return p == nullptr ? std::string() : std::string(static_cast<const char*>(p), n);
}

// A row of (id, username, describe, strategy, uid, created).
ShareRow ReadShare(sqlite3_stmt* s) {
    // Columns are read by position, so the SELECT lists in ListShares and ListSharePage must both
    // keep this order.
    ShareRow row;
    row.id = static_cast<uint32_t>(sqlite3_column_int64(s, 0));
    row.username = ColumnText(s, 1);
    row.describe = ColumnText(s, 2);
    row.strategy = ColumnText(s, 3);
    row.uid = static_cast<uint32_t>(sqlite3_column_int64(s, 4));
    row.created = sqlite3_column_int64(s, 5);
    return row;
}
}  // namespace

std::unique_ptr<CDatabase> CDatabase::Open(const std::string& path, int busyTimeoutMs,
                                           std::string& error) {
    // Created by us first, so that the file (and SQLite's -wal and -shm files,
    // which copy its mode) is readable by its owner only.
    if (const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600); fd >= 0) {
        ::close(fd);
    } else {
        error = "cannot open " + path;
        return nullptr;
    }
    // No SQLITE_OPEN_CREATE is needed, as the file exists by now; an empty file is a valid new
    // database.
    sqlite3* raw = nullptr;
    const int rc =
        sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    // A failed open can still hand back a handle that must be closed, so it gets its owner before
    // the result is checked. The handle is null only when SQLite could not allocate it, and then
    // the text comes from the code alone.
    SqlitePtr db(raw);
    if (rc != SQLITE_OK) {
        error = "cannot open " + path + ": " + (raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc));
        return nullptr;
    }
    sqlite3_busy_timeout(db.get(), busyTimeoutMs);
    sqlite3_extended_result_codes(db.get(), 1);
    std::unique_ptr<CDatabase> self(new CDatabase(std::move(db)));
    for (const char* sql : {"PRAGMA journal_mode = WAL", "PRAGMA synchronous = FULL",
                            "PRAGMA foreign_keys = ON", "BEGIN IMMEDIATE", kSchema}) {
        if (self->ExecLocked(sql) != DbStatus::kOk) {
            error = path + ": " + self->m_lastError;
            return nullptr;
        }
    }
    // The column itself is looked up, not the version number. A file just created by kSchema
    // already has it, so only an older sessions table is altered.
    bool hasUse = false;
    if (StatementPtr s = self->Prepare("SELECT 1 FROM pragma_table_info('sessions') WHERE name = 'used'"))
        hasUse = sqlite3_step(s.get()) == SQLITE_ROW;
    if ((!hasUse && self->ExecLocked(kAddSessionUse) != DbStatus::kOk) ||
        self->ExecLocked("PRAGMA user_version = 2; COMMIT") != DbStatus::kOk) {
        // Copied before the ROLLBACK, which may put its own error into m_lastError.
        error = path + ": " + self->m_lastError;
        self->ExecLocked("ROLLBACK");
        return nullptr;
    }
    return self;
}

// Extended codes keep the primary code in the low byte: a UNIQUE violation is 2067, and 2067 &
// 0xff is 19, SQLITE_CONSTRAINT. Any constraint failure therefore maps to kExists. Success leaves
// m_lastError alone, so that text belongs to the latest failure, not to the latest call.
DbStatus CDatabase::Status(int rc) {
    switch (rc & 0xff) {
        case SQLITE_OK:
        case SQLITE_DONE:
        case SQLITE_ROW:
            return DbStatus::kOk;
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            m_lastError = sqlite3_errstr(rc);
            return DbStatus::kBusy;
        case SQLITE_CONSTRAINT:
            m_lastError = sqlite3_errmsg(m_db.get());
            return DbStatus::kExists;
        default:
            m_lastError = sqlite3_errmsg(m_db.get());
            return DbStatus::kFailed;
    }
}

// Returns null on failure with the reason in m_lastError. Callers then report kFailed, whatever
// the code was.
StatementPtr CDatabase::Prepare(const char* sql) {
    sqlite3_stmt* s = nullptr;
    const int rc = sqlite3_prepare_v2(m_db.get(), sql, -1, &s, nullptr);
    if (rc != SQLITE_OK) Status(rc);
    return StatementPtr(s);
}

// Runs several statements separated by semicolons and stops at the first that fails, so a COMMIT
// placed last is reached only if those before it worked.
DbStatus CDatabase::ExecLocked(const char* sql) {
    char* message = nullptr;
    const int rc = sqlite3_exec(m_db.get(), sql, nullptr, nullptr, &message);
    if (message != nullptr) {
        m_lastError = message;
        sqlite3_free(message);
    }
    return Status(rc);
}

// Statements of the transaction should be finalized before this call; callers do so by keeping
// them in an inner block or a lambda.
DbStatus CDatabase::EndLocked(DbStatus st) {
    if (st == DbStatus::kOk) return ExecLocked("COMMIT");
    const std::string why = m_lastError;  // the failure, not the rollback's text
    ExecLocked("ROLLBACK");
    m_lastError = why;
    return st;
}

DbStatus CDatabase::Exec(const std::string& sql) {
    std::lock_guard lock(m_mutex);
    return ExecLocked(sql.c_str());
}

// The name column is UNIQUE with NOCASE, so adding "bob" beside "Bob" gives kExists. NOCASE folds
// ASCII letters only.
DbStatus CDatabase::AddUser(const std::string& name, const std::string& pwhash, int64_t now,
                            uint32_t* id) {
    std::lock_guard lock(m_mutex);
    StatementPtr s = Prepare("INSERT INTO users(name, pwhash, created) VALUES(?1, ?2, ?3)");
    if (!s) return DbStatus::kFailed;
    BindText(s.get(), 1, name);
    BindText(s.get(), 2, pwhash);
    sqlite3_bind_int64(s.get(), 3, now);
    const DbStatus st = Status(sqlite3_step(s.get()));
    // The last row id belongs to the connection; the lock still held keeps another thread's insert
    // from changing it first.
    if (st == DbStatus::kOk && id != nullptr)
        *id = static_cast<uint32_t>(sqlite3_last_insert_rowid(m_db.get()));
    return st;
}

DbStatus CDatabase::DeleteUser(const std::string& name, bool withShares) {
    std::lock_guard lock(m_mutex);
    if (const DbStatus st = ExecLocked("BEGIN IMMEDIATE"); st != DbStatus::kOk) return st;
    DbStatus st = DbStatus::kOk;
    // Shares go first, because the subquery finds their uid through the user row that the next
    // step deletes.
    if (withShares) {
        StatementPtr s = Prepare("DELETE FROM shares WHERE uid IN (SELECT id FROM users WHERE name = ?1)");
        if (!s) st = DbStatus::kFailed;
        if (s) BindText(s.get(), 1, name);
        if (st == DbStatus::kOk) st = Status(sqlite3_step(s.get()));
    }
    if (st == DbStatus::kOk) {
        StatementPtr s = Prepare("DELETE FROM users WHERE name = ?1");
        if (!s) st = DbStatus::kFailed;
        if (s) BindText(s.get(), 1, name);
        if (st == DbStatus::kOk) st = Status(sqlite3_step(s.get()));
        // Counts the rows of the users DELETE alone, without cascaded sessions. An unknown name
        // becomes kNotFound, and EndLocked rolls back.
        if (st == DbStatus::kOk && sqlite3_changes(m_db.get()) == 0) st = DbStatus::kNotFound;
    }
    return EndLocked(st);
}

// The comparison inherits NOCASE from the column, so the name matches in any ASCII case, and
// out.name receives the spelling stored at registration. `out` is untouched when no user is found.
DbStatus CDatabase::FindUser(const std::string& name, UserRow& out) {
    std::lock_guard lock(m_mutex);
    StatementPtr s = Prepare("SELECT id, name, pwhash, created FROM users WHERE name = ?1");
    if (!s) return DbStatus::kFailed;
    BindText(s.get(), 1, name);
    const int rc = sqlite3_step(s.get());
    if (rc == SQLITE_DONE) return DbStatus::kNotFound;
    if (rc != SQLITE_ROW) return Status(rc);
    out.id = static_cast<uint32_t>(sqlite3_column_int64(s.get(), 0));
    out.name = ColumnText(s.get(), 1);
    out.pwhash = ColumnText(s.get(), 2);
    out.created = sqlite3_column_int64(s.get(), 3);
    return DbStatus::kOk;
}

DbStatus CDatabase::ListUsers(std::vector<UserRow>& out) {
    std::lock_guard lock(m_mutex);
    out.clear();
    // The password hash is not selected, so pwhash in these rows stays as UserRow initialises it.
    StatementPtr s = Prepare("SELECT id, name, created FROM users ORDER BY id");
    if (!s) return DbStatus::kFailed;
    int rc;
    while ((rc = sqlite3_step(s.get())) == SQLITE_ROW) {
        UserRow row;
        row.id = static_cast<uint32_t>(sqlite3_column_int64(s.get(), 0));
        row.name = ColumnText(s.get(), 1);
        row.created = sqlite3_column_int64(s.get(), 2);
        out.push_back(std::move(row));
    }
    return Status(rc);
}

// A new login overwrites the row for this uid, so the previous key stops matching. ?3 fills both
// times: last use starts at login.
DbStatus CDatabase::SetSession(uint32_t uid, const std::string& keyhash, int64_t now) {
    std::lock_guard lock(m_mutex);
    StatementPtr s = Prepare(
        "INSERT INTO sessions(uid, keyhash, created, used) VALUES(?1, ?2, ?3, ?3) "
        "ON CONFLICT(uid) DO UPDATE SET keyhash = excluded.keyhash, created = excluded.created, "
        "used = excluded.used");
    if (!s) return DbStatus::kFailed;
    sqlite3_bind_int64(s.get(), 1, uid);
    BindBlob(s.get(), 2, keyhash);
    sqlite3_bind_int64(s.get(), 3, now);
    return Status(sqlite3_step(s.get()));
}

DbStatus CDatabase::FindSession(uint32_t uid, SessionRow& out) {
    std::lock_guard lock(m_mutex);
    StatementPtr s = Prepare("SELECT keyhash, created, used FROM sessions WHERE uid = ?1");
    if (!s) return DbStatus::kFailed;
    sqlite3_bind_int64(s.get(), 1, uid);
    const int rc = sqlite3_step(s.get());
    if (rc == SQLITE_DONE) return DbStatus::kNotFound;
    if (rc != SQLITE_ROW) return Status(rc);
    out.keyhash = ColumnText(s.get(), 0);
    out.created = sqlite3_column_int64(s.get(), 1);
    out.used = sqlite3_column_int64(s.get(), 2);
    return DbStatus::kOk;
}

// Matching the key hash too keeps a late touch from an older login from renewing the session that
// replaced it. If no row matches, the result is still kOk.
DbStatus CDatabase::TouchSession(uint32_t uid, const std::string& keyhash, int64_t now) {
    std::lock_guard lock(m_mutex);
    StatementPtr s = Prepare("UPDATE sessions SET used = ?3 WHERE uid = ?1 AND keyhash = ?2");
    if (!s) return DbStatus::kFailed;
    sqlite3_bind_int64(s.get(), 1, uid);
    BindBlob(s.get(), 2, keyhash);
    sqlite3_bind_int64(s.get(), 3, now);
    return Status(sqlite3_step(s.get()));
}

DbStatus CDatabase::AddShare(uint32_t uid, const std::string& describe, const std::string& strategy,
                             int64_t now, uint32_t* id, uint32_t maxPerUser) {
    std::lock_guard lock(m_mutex);
    // The write lock is taken before counting, so no other program can insert between the count
    // and the INSERT and push the user over the limit.
    if (const DbStatus st = ExecLocked("BEGIN IMMEDIATE"); st != DbStatus::kOk) return st;
    const DbStatus st = [&] {
        StatementPtr count = Prepare("SELECT COUNT(*) FROM shares WHERE uid = ?1");
        if (!count) return DbStatus::kFailed;
        sqlite3_bind_int64(count.get(), 1, uid);
        if (sqlite3_step(count.get()) != SQLITE_ROW) return Status(sqlite3_errcode(m_db.get()));
        // With maxPerUser 3, a user holding 2 shares may add one and a user holding 3 gets kFull;
        // 0 refuses every share.
        if (static_cast<uint64_t>(sqlite3_column_int64(count.get(), 0)) >= maxPerUser)
            return DbStatus::kFull;
        // Selecting from users copies the current name and checks that the account exists in one
        // step: an unknown uid inserts no row, which shows as zero changes and kNotFound.
        StatementPtr s = Prepare(
            "INSERT INTO shares(uid, username, describe, strategy, created) "
            "SELECT id, name, ?2, ?3, ?4 FROM users WHERE id = ?1");
        if (!s) return DbStatus::kFailed;
        sqlite3_bind_int64(s.get(), 1, uid);
        BindText(s.get(), 2, describe);
        BindText(s.get(), 3, strategy);
        sqlite3_bind_int64(s.get(), 4, now);
        const DbStatus added = Status(sqlite3_step(s.get()));
        if (added != DbStatus::kOk) return added;
        if (sqlite3_changes(m_db.get()) == 0) return DbStatus::kNotFound;
        if (id != nullptr) *id = static_cast<uint32_t>(sqlite3_last_insert_rowid(m_db.get()));
        return DbStatus::kOk;
    }();
    return EndLocked(st);
}

namespace {
// The shares in list order, as (id, size in bytes of describe and strategy):
// in rounds of each account's newest ?1 shares or ?2 bytes, newest first
// within a round.
const char* const kShareOrder =
    "WITH sized AS (SELECT id, uid,"
    "    length(CAST(describe AS BLOB)) + length(CAST(strategy AS BLOB)) AS size FROM shares),"
    "  ordered AS (SELECT id, size, ROW_NUMBER() OVER w AS n, SUM(size) OVER w AS bytes"
    "    FROM sized WINDOW w AS (PARTITION BY uid ORDER BY id DESC ROWS UNBOUNDED PRECEDING))"
    " SELECT id, size, MAX((n - 1) / ?1, (bytes - 1) / ?2) AS round FROM ordered"
    " ORDER BY round, id DESC";

// Both values are divisors in kShareOrder, hence at least 1, and SQLite integers are signed, hence
// the upper bound. With perRound 2 and roundBytes 100, an account's shares of 60, 50 and 10 bytes,
// newest first, have running sums 60, 110 and 120 and land in rounds 0, 1 and 1.
void BindRounds(sqlite3_stmt* s, uint32_t perRound, uint64_t roundBytes) {
    sqlite3_bind_int64(s, 1, std::max<uint32_t>(perRound, 1));
    sqlite3_bind_int64(s, 2,
                       static_cast<sqlite3_int64>(std::clamp<uint64_t>(roundBytes, 1, INT64_MAX)));
}
}  // namespace

DbStatus CDatabase::ListShares(uint32_t limit, uint64_t offset, std::vector<ShareRow>& out,
                               uint32_t perRound, uint64_t roundBytes) {
    std::lock_guard lock(m_mutex);
    out.clear();
    // The inner query picks the page by id and size, and the join fetches the texts for those rows
    // only. A join promises no order, so the outer ORDER BY repeats it.
    StatementPtr s = Prepare(
        (std::string("SELECT s.id, s.username, s.describe, s.strategy, s.uid, s.created FROM (") +
         kShareOrder + " LIMIT ?3 OFFSET ?4) AS o JOIN shares AS s ON s.id = o.id"
                       " ORDER BY o.round, o.id DESC")
            .c_str());
    if (!s) return DbStatus::kFailed;
    BindRounds(s.get(), perRound, roundBytes);
    sqlite3_bind_int64(s.get(), 3, limit);
    sqlite3_bind_int64(s.get(), 4, static_cast<sqlite3_int64>(offset));
    int rc;
    while ((rc = sqlite3_step(s.get())) == SQLITE_ROW) out.push_back(ReadShare(s.get()));
    return Status(rc);
}

DbStatus CDatabase::ListSharePage(uint32_t page, uint32_t limit, uint64_t pageBytes,
                                  std::vector<ShareRow>& out, uint32_t perRound,
                                  uint64_t roundBytes) {
    std::lock_guard lock(m_mutex);
    out.clear();
    // One snapshot for the order and the rows: a share removed by another
    // program meanwhile neither vanishes from nor shifts this page.
    if (const DbStatus st = ExecLocked("BEGIN"); st != DbStatus::kOk) return st;
    // Pages are filled greedily and vary in length, so finding one means walking the order from
    // the start. A page past the end gives kOk and an empty `out`.
    const DbStatus st = [&] {
        std::vector<uint32_t> ids;
        {
            StatementPtr order = Prepare(kShareOrder);
            if (!order) return DbStatus::kFailed;
            BindRounds(order.get(), perRound, roundBytes);
            uint64_t at = 0, count = 0, bytes = 0;
            int rc;
            while ((rc = sqlite3_step(order.get())) == SQLITE_ROW) {
                const auto size = static_cast<uint64_t>(sqlite3_column_int64(order.get(), 1));
                // The min keeps the unsigned subtraction from wrapping after an oversized share.
                // With pageBytes 100 and ample limit, sizes 60, 50, 120, 10 make four pages: 50
                // exceeds the 40 left, 120 exceeds the 50 left, and 10 exceeds the 0 left. Since
                // count > 0 is required, a share larger than a page still gets one to itself.
                if (count > 0 && (count == limit || size > pageBytes - std::min(bytes, pageBytes))) {
                    if (at == page) break;
                    ++at;
                    count = bytes = 0;
                }
                ++count;
                bytes += size;
                if (at == page) ids.push_back(static_cast<uint32_t>(sqlite3_column_int64(order.get(), 0)));
            }
            // SQLITE_ROW is the normal code here after the break at the end of the wanted page.
            if (rc != SQLITE_ROW && rc != SQLITE_DONE) return Status(rc);
        }
        StatementPtr row = Prepare(
            "SELECT id, username, describe, strategy, uid, created FROM shares WHERE id = ?1");
        if (!row) return DbStatus::kFailed;
        for (const uint32_t id : ids) {
            // A statement that has been stepped must be reset before SQLite accepts a new binding.
            sqlite3_reset(row.get());
            sqlite3_bind_int64(row.get(), 1, id);
            const int rc = sqlite3_step(row.get());
            if (rc == SQLITE_DONE) continue;
            if (rc != SQLITE_ROW) return Status(rc);
            out.push_back(ReadShare(row.get()));
        }
        return DbStatus::kOk;
    }();
    // A failure midway gives the caller no partial page.
    if (st != DbStatus::kOk) out.clear();
    return EndLocked(st);
}

DbStatus CDatabase::DeleteShare(uint32_t id, uint32_t uid) {
    std::lock_guard lock(m_mutex);
    // A uid of 0 deletes whoever owns the share; user ids start at 1, so 0 is no account.
    // Otherwise another user's share gives kNotFound, just like a missing one.
    StatementPtr s = Prepare("DELETE FROM shares WHERE id = ?1 AND (?2 = 0 OR uid = ?2)");
    if (!s) return DbStatus::kFailed;
    sqlite3_bind_int64(s.get(), 1, id);
    sqlite3_bind_int64(s.get(), 2, uid);
    const DbStatus st = Status(sqlite3_step(s.get()));
    if (st != DbStatus::kOk) return st;
    return sqlite3_changes(m_db.get()) == 0 ? DbStatus::kNotFound : DbStatus::kOk;
}

// An unknown name counts 0 with kOk. Shares whose account was deleted are not counted, since the
// uid is looked up in users.
DbStatus CDatabase::CountShares(const std::string& name, uint64_t& count) {
    std::lock_guard lock(m_mutex);
    StatementPtr s = Prepare(
        "SELECT COUNT(*) FROM shares WHERE uid IN (SELECT id FROM users WHERE name = ?1)");
    if (!s) return DbStatus::kFailed;
    BindText(s.get(), 1, name);
    const int rc = sqlite3_step(s.get());
    if (rc != SQLITE_ROW) return Status(rc);
    count = static_cast<uint64_t>(sqlite3_column_int64(s.get(), 0));
    return DbStatus::kOk;
}

// SQLite answers with the single row "ok" for a sound file, otherwise with a row per problem,
// joined here by line breaks.
std::string CDatabase::IntegrityCheck() {
    std::lock_guard lock(m_mutex);
    StatementPtr s = Prepare("PRAGMA integrity_check");
    if (!s) return m_lastError;
    std::string result;
    while (sqlite3_step(s.get()) == SQLITE_ROW) {
        if (!result.empty()) result += "\n";
        result += ColumnText(s.get(), 0);
    }
    return result;
}

// Returns a copy made under the lock. The text is shared by all threads, so another thread's
// failure may have replaced the one the caller has in mind.
std::string CDatabase::LastError() {
    std::lock_guard lock(m_mutex);
    return m_lastError;
}

}  // namespace vardane::service
