/*
 * Keeps one quiz night in a single SQLite file. open creates the folder and file, takes an
 * exclusive lock, switches to WAL and applies the schema, and writes started_ns only for a file
 * that did not exist. Write statements are prepared once into member slots and reused: each use
 * resets and clears bindings, and each step resets again. begin, commit and rollback wrap a batch
 * of writes. Texts are bound as blobs, so rows() and buzzes() return the same bytes, in id order.
 * readNight is static and opens its own short-lived connection to summarise the meta and
 * contestants tables without a Journal object.
 */
#include "journal.h"

#include "server_endpoint.h"

#include <sqlite3.h>

#include <system_error>

namespace console {
namespace {

namespace fs = std::filesystem;

// Every statement uses IF NOT EXISTS, so running it on each open leaves an existing night's tables
// and data alone. Console texts are BLOB columns; kind, seat and outcome are TEXT.
constexpr const char* kSchema = R"(
CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY, value BLOB);
CREATE TABLE IF NOT EXISTS contestants(id INTEGER PRIMARY KEY, address BLOB, name BLOB, kind TEXT,
    seat TEXT, wins BLOB, note BLOB, joined_ns INTEGER, left_ns INTEGER);
CREATE TABLE IF NOT EXISTS rounds(id INTEGER PRIMARY KEY, round BLOB, opened_ns INTEGER);
CREATE TABLE IF NOT EXISTS buzzes(id INTEGER PRIMARY KEY, round BLOB, contestant INTEGER, address BLOB,
    name BLOB, arrived_ns INTEGER, outcome TEXT, delta_ns INTEGER, pressed_ns INTEGER, stamp_ns INTEGER,
    clamped INTEGER);
CREATE TABLE IF NOT EXISTS notices(id INTEGER PRIMARY KEY, round BLOB, sent_ns INTEGER, text BLOB);
)";

// SQLite takes file names in UTF-8 on every system.
std::string sqlitePath(const fs::path& p)
{
    // u8string yields the path's UTF-8 bytes, which are copied into a plain std::string because
    // sqlite3_open_v2 takes a const char*.
    const std::u8string u = p.u8string();
    return std::string(reinterpret_cast<const char*>(u.data()), u.size());
}

// Reads column i as raw bytes. A NULL value comes back as an empty string, as does anything else
// for which SQLite returns no pointer.
std::string column(sqlite3_stmt* s, int i)
{
    const void* p = sqlite3_column_blob(s, i);
    return p ? std::string(static_cast<const char*>(p), std::size_t(sqlite3_column_bytes(s, i))) : std::string();
}

// These are the strings stored in buzzes.outcome, and outcomeOf maps them back. The final empty
// string is reached only for a value outside the three enumerators.
const char* outcomeName(Journal::Outcome o)
{
    switch (o) {
    case Journal::Outcome::Taken: return "taken";
    case Journal::Outcome::FalseStart: return "false start";
    case Journal::Outcome::Later: return "later";
    }
    return "";
}

// As written by outcomeName; anything else reads as a false start, as the
// export has always shown it.
Journal::Outcome outcomeOf(std::string_view name)
{
    // Example: "taken" gives Taken, "later" gives Later, and "false start", "" or any unknown text
    // gives FalseStart.
    return name == "taken" ? Journal::Outcome::Taken
           : name == "later" ? Journal::Outcome::Later
                             : Journal::Outcome::FalseStart;
}

}  // namespace

// There is no create flag, so a missing file yields nullopt rather than a new empty night. nullopt
// is also returned when either query fails to prepare or does not run to SQLITE_DONE.
std::optional<Journal::Night> Journal::readNight(const Path& file)
{
    sqlite3* db = nullptr;
    // Read-write: opening replays what a crash left in the WAL.
    if (sqlite3_open_v2(sqlitePath(file).c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        // sqlite3_open_v2 can hand back a handle even when it fails; closing it releases that
        // handle, and closing a null handle does nothing.
        sqlite3_close(db);
        return std::nullopt;
    }
    // Waits up to 200 ms for a lock held elsewhere before a step fails as busy.
    sqlite3_busy_timeout(db, 200);
    Night night;
    night.file = file;
    bool ok = true;
    // Runs one statement to its end and calls row for each result. ok turns false on a prepare
    // error or on a final step code other than SQLITE_DONE, and once false it stays false for
    // later queries.
    auto query = [&](const char* sql, auto&& row) {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK) {
            ok = false;
            return;
        }
        int rc;
        while ((rc = sqlite3_step(s)) == SQLITE_ROW)
            row(s);
        ok = ok && rc == SQLITE_DONE;
        sqlite3_finalize(s);
    };
    // Only three meta keys are read; started_ns and any other key are skipped. ended_ns and
    // declined are read as integers, and round is read as bytes.
    query("SELECT key, value FROM meta", [&](sqlite3_stmt* s) {
        const std::string key = column(s, 0);
        if (key == "ended_ns")
            night.ended = sqlite3_column_int64(s, 1);
        else if (key == "declined")
            night.declined = sqlite3_column_int64(s, 1) != 0;
        else if (key == "round")
            night.round = column(s, 1);
    });
    // Yields one aggregate row. The first count is rows with a name, wins or note; the second
    // counts those with wins or a note. Example: rows (name), (name and wins) and (all empty) give
    // keptRows 2 and winsOrNotes true.
    query("SELECT count(*), count(CASE WHEN length(wins) > 0 OR length(note) > 0 THEN 1 END) FROM contestants "
          "WHERE length(name) > 0 OR length(wins) > 0 OR length(note) > 0",
          [&](sqlite3_stmt* s) {
              night.keptRows = sqlite3_column_int(s, 0);
              night.winsOrNotes = sqlite3_column_int(s, 1) > 0;
          });
    // The connection is closed before ok is checked, so it is released on both the success path
    // and the failure path.
    sqlite3_close(db);
    if (!ok)
        return std::nullopt;
    return night;
}

// Statements are finalized before the connection is closed. Finalizing a slot that was never
// prepared (null) does nothing.
Journal::~Journal()
{
    for (sqlite3_stmt* s : {putRow_, addRound_, addBuzz_, addNotice_, setMeta_})
        sqlite3_finalize(s);
    if (db_)
        sqlite3_close(db_);
}

// Adds SQLite's last message for db_ when a connection exists; otherwise error_ holds only `what`.
void Journal::fail(const char* what)
{
    error_ = db_ ? std::string(what) + ": " + sqlite3_errmsg(db_) : std::string(what);
}

bool Journal::open(const Path& file, Ns now)
{
    // Stored first, so file() names the night even when opening fails.
    file_ = file;
    std::error_code ec;
    // create_directories reports no error when the folder already exists.
    fs::create_directories(file.parent_path(), ec);
    if (ec) {
        error_ = file.parent_path().string() + ": " + ec.message();
        return false;
    }
    // Checked before sqlite3_open_v2 creates the file, so only a new file gets a started_ns row.
    const bool fresh = !fs::exists(file, ec);
    if (sqlite3_open_v2(sqlitePath(file).c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr)
        != SQLITE_OK) {
        // Called while db_ is still set, so error_ includes SQLite's reason.
        fail(file.string().c_str());
        sqlite3_close(db_);
        db_ = nullptr;
        return false;
    }
    // The writer waits only 50 ms for a lock.
    sqlite3_busy_timeout(db_, 50);
    // WAL with NORMAL: a commit is an append without waiting for the disk,
    // and a killed process loses nothing it committed. Held exclusively: a
    // second console started beside this one cannot offer it back or write it.
    if (!exec("PRAGMA locking_mode=EXCLUSIVE") || !exec("PRAGMA journal_mode=WAL") || !exec("PRAGMA synchronous=NORMAL") || !exec(kSchema)
        || (fresh && !setMeta("started_ns", std::to_string(now)))) {
        const std::string why = error_;
        // db_ is reset to null so that isOpen() reports false and every later write is refused.
        sqlite3_close(db_);
        db_ = nullptr;
        error_ = why;
        return false;
    }
    return true;
}

bool Journal::exec(const char* sql)
{
    // On failure, stores SQLite's message, or a fixed text when SQLite gives none, and frees
    // SQLite's buffer.
    char* message = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) == SQLITE_OK)
        return true;
    error_ = message ? message : "SQLite error";
    sqlite3_free(message);
    return false;
}

sqlite3_stmt* Journal::prepare(sqlite3_stmt*& cached, const char* sql)
{
    // Prepares into the caller's member slot on first use only; later calls reuse that statement.
    if (!cached && sqlite3_prepare_v2(db_, sql, -1, &cached, nullptr) != SQLITE_OK) {
        fail("prepare");
        return nullptr;
    }
    // Resetting and clearing the bindings carries nothing over from the previous call, so any
    // parameter left unbound this time is NULL.
    sqlite3_reset(cached);
    sqlite3_clear_bindings(cached);
    return cached;
}

bool Journal::step(sqlite3_stmt* s)
{
    // A null statement means prepare failed and already set error_, so false is returned without
    // overwriting that message.
    if (!s)
        return false;
    const int rc = sqlite3_step(s);
    // Reset straight after stepping, so the cached statement keeps no open state between writes.
    sqlite3_reset(s);
    if (rc == SQLITE_DONE || rc == SQLITE_ROW)
        return true;
    fail("write");
    return false;
}

namespace {
void bindBlob(sqlite3_stmt* s, int i, const std::string& v)
{
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so the caller's string need not outlive the
    // binding.
    sqlite3_bind_blob(s, i, v.data(), int(v.size()), SQLITE_TRANSIENT);
}
void bindText(sqlite3_stmt* s, int i, std::string_view v)
{
    sqlite3_bind_text(s, i, v.data(), int(v.size()), SQLITE_TRANSIENT);
}
}  // namespace

bool Journal::begin()
{
    // Fails when there is no connection; otherwise error_ holds SQLite's reason.
    return db_ && exec("BEGIN");
}

bool Journal::commit()
{
    if (db_ && exec("COMMIT"))
        return true;
    // A failed COMMIT can leave the transaction open; rollback ends it so the next begin can start
    // a new one.
    rollback();
    return false;
}

void Journal::rollback()
{
    // get_autocommit is nonzero outside a transaction, so ROLLBACK is issued only inside one. The
    // earlier error_ is put back so error() reports the write that failed, not the rollback.
    if (db_ && !sqlite3_get_autocommit(db_)) {
        const std::string why = error_;
        exec("ROLLBACK");
        error_ = why;
    }
}

bool Journal::putRow(const Row& row, Ns joined, Ns left)
{
    // Upsert keyed by id: a new id is inserted, and an existing one has every column replaced
    // except joined_ns, which keeps its first value.
    sqlite3_stmt* s = prepare(putRow_,
                              "INSERT INTO contestants(id, address, name, kind, seat, wins, note, joined_ns, left_ns) "
                              "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9) ON CONFLICT(id) DO UPDATE SET "
                              "address = ?2, name = ?3, kind = ?4, seat = ?5, wins = ?6, note = ?7, left_ns = ?9");
    if (!s)
        return false;
    sqlite3_bind_int64(s, 1, row.id);
    bindBlob(s, 2, row.address);
    bindBlob(s, 3, row.name);
    bindText(s, 4, row.kind);
    bindText(s, 5, row.seat);
    bindBlob(s, 6, row.wins);
    bindBlob(s, 7, row.note);
    sqlite3_bind_int64(s, 8, joined);
    sqlite3_bind_int64(s, 9, left);
    return step(s);
}

std::int64_t Journal::nextRowId()
{
    sqlite3_stmt* s = nullptr;
    std::int64_t next = 1;
    // Yields 1 for an empty table (coalesce of a max over no rows), and also when there is no
    // connection or the query fails. Example: ids 1, 2 and 5 give 6.
    if (db_ && sqlite3_prepare_v2(db_, "SELECT coalesce(max(id), 0) + 1 FROM contestants", -1, &s, nullptr) == SQLITE_OK
        && sqlite3_step(s) == SQLITE_ROW)
        next = sqlite3_column_int64(s, 0);
    sqlite3_finalize(s);
    return next;
}

bool Journal::addRound(const std::string& round, Ns opened)
{
    sqlite3_stmt* s = prepare(addRound_, "INSERT INTO rounds(round, opened_ns) VALUES(?1, ?2)");
    if (!s)
        return false;
    bindBlob(s, 1, round);
    sqlite3_bind_int64(s, 2, opened);
    return step(s);
}

bool Journal::addBuzz(const Buzz& b)
{
    sqlite3_stmt* s = prepare(addBuzz_,
                              "INSERT INTO buzzes(round, contestant, address, name, arrived_ns, outcome, delta_ns, "
                              "pressed_ns, stamp_ns, clamped) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)");
    if (!s)
        return false;
    bindBlob(s, 1, b.round);
    sqlite3_bind_int64(s, 2, b.row);
    bindBlob(s, 3, b.address);
    bindBlob(s, 4, b.name);
    sqlite3_bind_int64(s, 5, b.arrived);
    bindText(s, 6, outcomeName(b.outcome));
    sqlite3_bind_int64(s, 7, b.delta);
    // A press time of 0 is stored as the arrival time instead.
    sqlite3_bind_int64(s, 8, b.pressed ? b.pressed : b.arrived);
    // A stamp of 0 means the page sent none, and it is stored as NULL.
    if (b.stamp)
        sqlite3_bind_int64(s, 9, b.stamp);
    else
        sqlite3_bind_null(s, 9);
    sqlite3_bind_int(s, 10, b.clamped ? 1 : 0);
    return step(s);
}

bool Journal::addNotice(const std::string& round, Ns sent, const std::string& text)
{
    sqlite3_stmt* s = prepare(addNotice_, "INSERT INTO notices(round, sent_ns, text) VALUES(?1, ?2, ?3)");
    if (!s)
        return false;
    bindBlob(s, 1, round);
    sqlite3_bind_int64(s, 2, sent);
    bindBlob(s, 3, text);
    return step(s);
}

bool Journal::setMeta(const char* key, const std::string& value)
{
    sqlite3_stmt* s = prepare(setMeta_, "INSERT OR REPLACE INTO meta(key, value) VALUES(?1, ?2)");
    if (!s)
        return false;
    bindText(s, 1, key);
    bindBlob(s, 2, value);
    return step(s);
}

bool Journal::setRound(const std::string& round)
{
    return setMeta("round", round);
}

bool Journal::setEnded(Ns at)
{
    // Shares setMeta_'s cached statement but binds an integer value, which readNight reads back
    // with sqlite3_column_int64.
    sqlite3_stmt* s = prepare(setMeta_, "INSERT OR REPLACE INTO meta(key, value) VALUES(?1, ?2)");
    if (!s)
        return false;
    bindText(s, 1, "ended_ns");
    // Writing 0 marks the night as running again.
    sqlite3_bind_int64(s, 2, at);
    return step(s);
}

bool Journal::setDeclined()
{
    sqlite3_stmt* s = prepare(setMeta_, "INSERT OR REPLACE INTO meta(key, value) VALUES(?1, ?2)");
    if (!s)
        return false;
    bindText(s, 1, "declined");
    sqlite3_bind_int64(s, 2, 1);
    return step(s);
}

std::vector<Journal::Row> Journal::rows()
{
    std::vector<Row> out;
    sqlite3_stmt* s = nullptr;
    // Returns an empty list when there is no connection or the query cannot be prepared.
    if (!db_ || sqlite3_prepare_v2(db_, "SELECT id, address, name, kind, seat, wins, note FROM contestants ORDER BY id",
                                   -1, &s, nullptr) != SQLITE_OK)
        return out;
    while (sqlite3_step(s) == SQLITE_ROW)
        out.push_back({sqlite3_column_int64(s, 0), column(s, 1), column(s, 2), column(s, 3), column(s, 4),
                       column(s, 5), column(s, 6)});
    sqlite3_finalize(s);
    return out;
}

void Journal::buzzes(const std::function<void(const Buzz&)>& each)
{
    sqlite3_stmt* s = nullptr;
    if (!db_ || sqlite3_prepare_v2(db_,
                                   "SELECT round, name, address, arrived_ns, outcome, delta_ns, pressed_ns, clamped "
                                   "FROM buzzes ORDER BY id",
                                   -1, &s, nullptr) != SQLITE_OK)
        return;
    // One Buzz is reused for every row. Fields not selected (row and stamp) keep their defaults,
    // and each sees the values only for the duration of its call.
    Buzz b;
    while (sqlite3_step(s) == SQLITE_ROW) {
        b.round = column(s, 0);
        b.name = column(s, 1);
        b.address = column(s, 2);
        b.arrived = sqlite3_column_int64(s, 3);
        b.outcome = outcomeOf(column(s, 4));
        b.delta = sqlite3_column_int64(s, 5);
        b.pressed = sqlite3_column_int64(s, 6);
        b.clamped = sqlite3_column_int(s, 7) != 0;
        each(b);
    }
    sqlite3_finalize(s);
}

Journal::Ns Journal::now()
{
    // Uses the same clock as ServerEndpoint::now(), so these values can be compared with the
    // arrival stamps.
    return std::chrono::duration_cast<std::chrono::nanoseconds>(ServerEndpoint::now().time_since_epoch()).count();
}

}  // namespace console
