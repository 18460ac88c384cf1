// Keeps the night's journal (journal.h) from what the console's handlers tell
// it (QuizWatcher) and from the window, so the night survives a close or a
// crash: brings back the earlier night RestoreQuestion chose at start, and
// serves the night's CSV exports (csv_export.h) to a browser on this machine.
//
// Nothing is written on the way to the lock: a watcher call only appends to
// memory; what gathered is committed by a timer within kGatherMs, or at once
// after a click of the host (commitNow). A write that fails is one log line
// and a footer warning, retried now and then; the quiz goes on.
//
// Owned by Console beside the form; reads the form only from handlers of the
// form's controls and endpoint, from its own timer (owned by the form) and
// in close(), which Console calls while the form still exists.
//
// Public: used outside console/journal/ (Console, ConsoleSite, the tests).
#pragma once

#include "journal.h"
#include "quiz_watcher.h"
#include "report_list.h"
#include "web_site.h"

#include <QPointer>

#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class QTimer;

namespace console {

class ConsoleForm;
class Roster;

class JournalKeeper : public QuizWatcher
{
public:
    static constexpr int kGatherMs = 50;
    // The roster is compared with what was written at most this often by the
    // timer (contestants coming and going); a click of the host, an export
    // and the close compare it at once.
    static constexpr int kRosterScanMs = 1000;
    // A journal that failed is tried again this often.
    static constexpr int kRetryMs = 2000;
    // While it fails, at most this many events wait; older ones are dropped.
    static constexpr std::size_t kMaxWaiting = 100000;

    // The night a console starting now writes: chosen before its window
    // exists by RestoreQuestion (restore_question.h).
    struct Night {
        Journal::Path file;   // empty: the data folder is unknown
        std::optional<Journal::Night> restore;
    };
    // ui::userDataFolder()/quizbuzzer; empty when the system names none.
    static Journal::Path folder();

    JournalKeeper(ConsoleForm& form, Roster& roster, Night night);
    ~JournalKeeper() override;

    // Commits what has gathered now (after a click of the host).
    void commitNow();
    // The last commit, the night marked as closed, both exports written
    // beside the journal. Nothing is written after it.
    void close();
    // True while the journal is open and its writes succeed.
    bool isWriting() const { return journal_.isOpen() && !failing_; }
    const Journal::Path& file() const { return journal_.file(); }
    // Something told is not committed yet.
    bool hasWaiting() const
    {
        return rosterChanged_ || rewriteAll_ || !touched_.empty() || !buzzes_.empty() || !rounds_.empty()
               || !notices_.empty() || round_ != savedRound_;
    }

    // The exports, for a browser on this machine.
    static constexpr const char* kScoresPath = "/export/scores.csv";
    static constexpr const char* kBuzzesPath = "/export/buzzes.csv";
    std::optional<WebSite::Page> exportPage(std::string_view path);

    // QuizWatcher
    void questionStarted() override;
    void buzzersOpened() override {}
    void buzzersLocked() override {}
    void buzzTaken(std::string_view peer, Time arrived, const Press& press) override;
    void falseStart(std::string_view peer, std::chrono::nanoseconds afterOpening) override;
    void noticeSent() override;
    void contestantJoined() override;
    void contestantLeft() override;
    void windowChanged() override;

private:
    struct Known {
        Journal::Row row;
        Journal::Ns joined = 0;
        Journal::Ns left = 0;
    };
    struct Joined {
        std::string kind;
        Journal::Ns at = 0;
    };
    struct WaitingRound {
        std::string round;
        Journal::Ns at = 0;
    };
    struct WaitingNotice {
        std::string round;
        Journal::Ns at = 0;
        std::string text;
    };

    void restore(const Journal::Night& night);
    void write(bool evenWhileFailing, bool scanRoster);
    void readRoster();
    bool writeAll();
    void failed();
    void recovered();

    QPointer<ConsoleForm> form_;
    Roster& roster_;
    Journal journal_;
    QPointer<QTimer> gather_;   // owned by the form
    bool failing_ = false;
    std::int64_t retryAt_ = 0;   // steady ms
    std::int64_t scannedAt_ = 0;   // steady ms
    bool closed_ = false;

    std::int64_t nextId_ = 1;
    std::unordered_map<ui::ReportList::RowId, Known> known_;
    std::unordered_map<ui::ReportList::RowId, Joined> joined_;
    std::unordered_set<ui::ReportList::RowId> touched_;   // rows to write
    bool rewriteAll_ = false;   // after a failed write: every row again
    bool rosterChanged_ = false;
    std::vector<Journal::Buzz> buzzes_;   // the peer in `address`, no row or name yet
    std::vector<WaitingRound> rounds_;
    std::vector<WaitingNotice> notices_;
    std::string round_;        // the round caption as last read
    std::string savedRound_;   // as last written
    std::optional<Time> first_;   // when the first Buzz taken in this question was pressed
};

}  // namespace console
