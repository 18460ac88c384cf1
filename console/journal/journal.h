// The night's journal on disk, the SQLite store: one SQLite file per quiz
// night (WAL, written by one writer, the console's GUI thread), holding each
// roster row as it changes, each round opened, each Buzz with its kernel
// arrival stamp and outcome, and each notice sent; and what the start needs
// to know of a night on disk (readNight).
//
// Texts are stored as the console holds them (GBK bytes, as blobs), so a row
// comes back byte for byte; the CSV exports (csv_export.h) convert them to
// UTF-8. The folder of nights around it is NightsFolder (nights_folder.h).
//
// Owned by JournalKeeper, which alone writes; a night is also read and
// marked declined by RestoreQuestion at start, before the window exists.
//
// Public: used outside console/journal/ (the tests, bench/journal_night).
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace console {

class Journal
{
public:
    using Path = std::filesystem::path;
    // Nanoseconds since the epoch on the system clock (arrival stamps).
    using Ns = std::int64_t;
    // Now, on that clock (the one ServerEndpoint stamps arrivals with).
    static Ns now();

    enum class Outcome { Taken, FalseStart, Later };

    struct Row {
        std::int64_t id = 0;
        std::string address, name, kind, seat, wins, note;   // GBK
    };
    // One Buzz, as written and as read back. JournalKeeper holds it from the
    // moment it is told (the peer in `address`, no row or name yet) and fills
    // in the row and the name when it writes it.
    struct Buzz {
        std::string round;
        std::int64_t row = 0;   // 0: no row known
        std::string address, name;
        Ns arrived = 0;
        Outcome outcome = Outcome::Taken;
        // FalseStart: after the opening; Later: its press behind the
        // first's; Taken: 0.
        Ns delta = 0;
        // When it was pressed, as well as the console could tell (a page's
        // stamp held within its link's bound; else the arrival), the stamp
        // the page sent (0: none), and whether that stamp was held back.
        Ns pressed = 0;
        Ns stamp = 0;
        bool clamped = false;
    };
    // What the start needs to know of a night on disk.
    struct Night {
        Path file;
        Ns ended = 0;   // 0: never closed (a crash, or still running)
        bool declined = false;
        int keptRows = 0;   // rows worth bringing back: named, scored or noted
        bool winsOrNotes = false;
        std::string round;   // GBK
    };

    // What a night's file holds that the start needs; nullopt when it cannot
    // be read.
    static std::optional<Night> readNight(const Path& file);

    Journal() = default;
    ~Journal();
    Journal(const Journal&) = delete;
    Journal& operator=(const Journal&) = delete;

    // Opens the night's file, creating it (and the folder) when new. False,
    // with error() saying why, when it cannot be written.
    bool open(const Path& file, Ns now);
    bool isOpen() const { return db_ != nullptr; }
    const Path& file() const { return file_; }
    // Why the last operation failed, in SQLite's or the system's words.
    const std::string& error() const { return error_; }

    // Writes go in one transaction: begin, the writes, commit. A failed
    // write or commit rolls the whole transaction back.
    bool begin();
    bool commit();
    void rollback();

    // Writes the row whole under its id (new or not): a write that was
    // rolled back can simply be made again. `left`: 0 while connected.
    bool putRow(const Row& row, Ns joined, Ns left);
    // The id for the next new row.
    std::int64_t nextRowId();
    bool addRound(const std::string& round, Ns opened);
    bool addBuzz(const Buzz& buzz);
    bool addNotice(const std::string& round, Ns sent, const std::string& text);
    bool setRound(const std::string& round);
    // Closed cleanly at `at` (0: running again, after a restore).
    bool setEnded(Ns at);
    // The host chose not to continue this night; it is not offered again.
    bool setDeclined();

    std::vector<Row> rows();
    // Every Buzz in the order written, one at a time (a night holds many):
    // its round, name, address, arrival, outcome, delta, press time and
    // whether that was held back (`row` and `stamp` are not read).
    void buzzes(const std::function<void(const Buzz&)>& each);

private:
    bool exec(const char* sql);
    sqlite3_stmt* prepare(sqlite3_stmt*& cached, const char* sql);
    bool step(sqlite3_stmt* s);
    bool setMeta(const char* key, const std::string& value);
    void fail(const char* what);

    sqlite3* db_ = nullptr;
    Path file_;
    std::string error_;
    sqlite3_stmt* putRow_ = nullptr;
    sqlite3_stmt* addRound_ = nullptr;
    sqlite3_stmt* addBuzz_ = nullptr;
    sqlite3_stmt* addNotice_ = nullptr;
    sqlite3_stmt* setMeta_ = nullptr;
};

}  // namespace console
