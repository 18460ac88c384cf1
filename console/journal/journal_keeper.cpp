/*
 * Turns the console's events into journal writes. The handlers only queue rounds, buzzes and
 * notices in memory and flag roster changes. A timer that never stops calls write every kGatherMs;
 * write rescans the roster at most once per kRosterScanMs and commits everything queued in one
 * transaction. Roster rows are tracked in known_ by the list's row id, each with its journal id
 * and its join and leave times, and touched_ names the rows to write next. A failed write keeps
 * the queues (trimmed), marks every known row for rewriting, shows a warning and retries after
 * kRetryMs; close writes one last time, marks the night ended and exports the CSVs.
 */
#include "journal_keeper.h"

#include "console_form.h"
#include "csv_export.h"
#include "footer.h"
#include "gbk.h"
#include "program_services.h"
#include "roster.h"

#include <QTimer>

#include <chrono>

namespace console {
namespace {

std::int64_t steadyMs()
{
    // Monotonic milliseconds for the retry and scan spacing, so changes to the wall clock do not
    // affect them.
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A path or a system message as the log shows it.
text::Text shown(const std::string& utf8)
{
    return gbk::fromQString(QString::fromUtf8(utf8.data(), qsizetype(utf8.size())));
}

text::Text shown(const Journal::Path& path)
{
    const std::u8string u = path.u8string();
    return shown(std::string(reinterpret_cast<const char*>(u.data()), u.size()));
}

// The oldest waiting events go first while a journal cannot take them.
template <class T>
void bound(std::vector<T>& waiting)
{
    // Erases the oldest entries beyond kMaxWaiting and keeps the newest kMaxWaiting.
    if (waiting.size() > JournalKeeper::kMaxWaiting)
        waiting.erase(waiting.begin(), waiting.begin() + std::ptrdiff_t(waiting.size() - JournalKeeper::kMaxWaiting));
}

}  // namespace

Journal::Path JournalKeeper::folder()
{
    const Journal::Path data = ui::userDataFolder();
    // Returns empty when there is no user data folder, rather than a bare relative path.
    return data.empty() ? data : data / "quizbuzzer";
}

JournalKeeper::JournalKeeper(ConsoleForm& form, Roster& roster, Night night) : form_(&form), roster_(roster)
{
    // round_ and savedRound_ both start at the shown caption, so the round is written only once it
    // changes.
    round_ = savedRound_ = form.roundNumber->caption();
    if (night.file.empty()) {
        // Without a file, or when open fails, the timer is never created, and write returns at
        // once because the journal is not open.
        failed();
        return;
    }
    if (!journal_.open(night.file, Journal::now())) {
        failed();
        return;
    }
    // New rows continue after the highest id on disk, so restored rows keep their own ids.
    nextId_ = journal_.nextRowId();
    if (night.restore)
        restore(*night.restore);
    gather_ = new QTimer(&form);
    gather_->setInterval(kGatherMs);
    QObject::connect(gather_, &QTimer::timeout, gather_,
                     [this] { write(false, steadyMs() - scannedAt_ >= kRosterScanMs); });
    // Always running: starting a timer at a Buzz would put it on the way to
    // the lock. An idle tick finds nothing waiting and returns.
    gather_->start();
}

JournalKeeper::~JournalKeeper() = default;

void JournalKeeper::restore(const Journal::Night& night)
{
    ui::ReportList& list = *form_->roster;
    for (Journal::Row& r : journal_.rows()) {
        // Only rows with a name, wins or note are brought back, the same rows readNight counts as
        // keptRows.
        if (r.name.empty() && r.wins.empty() && r.note.empty())
            continue;
        roster_.restoreRow(r.address, r.name, r.wins, r.note, r.seat);
        // restoreRow appends to the list, so the new row is the last one, and its id is taken from
        // there.
        const ui::ReportList::RowId id = list.rowId(list.rowCount() - 1);
        // Departed: it is written again (with a leaving time) only when it changes.
        known_[id] = {std::move(r), 0, Journal::now()};
    }
    // An empty saved round leaves the caption already shown.
    if (!night.round.empty()) {
        form_->roundNumber->setCaption(night.round);
        round_ = savedRound_ = night.round;
    }
    // Clears ended_ns, so the reopened night reads as running until close sets it again.
    journal_.setEnded(0);
}

void JournalKeeper::commitNow()
{
    // Scans the roster even within the scan interval, but still waits out the retry time while
    // failing.
    write(false, true);
}

void JournalKeeper::close()
{
    // A second close does nothing.
    if (closed_)
        return;
    if (journal_.isOpen()) {
        // This last write goes through even while failing. The end time and the CSV exports follow
        // only if it leaves the journal not failing.
        write(true, true);
        if (!failing_) {
            journal_.setEnded(Journal::now());
            CsvExport(journal_).write();
        }
    }
    closed_ = true;
}

std::optional<WebSite::Page> JournalKeeper::exportPage(std::string_view path)
{
    if (!journal_.isOpen() || (path != kScoresPath && path != kBuzzesPath))
        return std::nullopt;
    // Commits what is queued first, so the CSV includes the latest events.
    commitNow();
    return WebSite::Page{"text/csv; charset=utf-8",
                         path == kScoresPath ? CsvExport(journal_).scoresCsv() : CsvExport(journal_).buzzesCsv(), ""};
}

// --- What the handlers tell. Each only notes it in memory; nothing while
// there is no journal.

void JournalKeeper::questionStarted()
{
    if (!journal_.isOpen())
        return;
    // Clearing first_ makes the next buzzTaken of this question the Taken one.
    first_.reset();
    if (form_)
        round_ = form_->roundNumber->caption();
    rounds_.push_back({round_, Journal::now()});
}

void JournalKeeper::buzzTaken(std::string_view peer, Time arrived, const Press& press)
{
    if (!journal_.isOpen())
        return;
    auto ns = [](Time t) { return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count(); };
    // The page's own stamp, as sent, is the evidence of a disputed press.
    const Journal::Ns stamp = form_ ? ns(form_->server->pressStamp()) : 0;
    // Row and name stay empty here; writeAll fills them from the roster when it writes.
    Journal::Buzz b{round_, 0, std::string(peer), {}, ns(arrived), Journal::Outcome::Taken, 0, ns(press.at), stamp,
                    press.clamped};
    // Margins are between presses, as the big screen shows them.
    if (first_) {
        b.outcome = Journal::Outcome::Later;
        // Example: the first press at t and this one at t + 12.5 ms give Later with delta
        // 12,500,000 ns.
        b.delta = std::chrono::duration_cast<std::chrono::nanoseconds>(press.at - *first_).count();
    } else {
        first_ = press.at;
    }
    buzzes_.push_back(std::move(b));
}

void JournalKeeper::falseStart(std::string_view peer, std::chrono::nanoseconds afterOpening)
{
    if (!journal_.isOpen())
        return;
    // Arrival is 0 without a form. Press time and stamp stay 0, so addBuzz stores the arrival as
    // the press time.
    const Journal::Ns at =
        form_ ? std::chrono::duration_cast<std::chrono::nanoseconds>(form_->server->arrivalTime().time_since_epoch())
                    .count()
              : 0;
    buzzes_.push_back({round_, 0, std::string(peer), {}, at, Journal::Outcome::FalseStart, afterOpening.count()});
}

void JournalKeeper::noticeSent()
{
    if (!journal_.isOpen())
        return;
    if (form_)
        notices_.push_back({round_, Journal::now(), form_->notice->text()});
}

void JournalKeeper::contestantJoined()
{
    if (!journal_.isOpen())
        return;
    if (!form_)
        return;
    const ui::ReportList& list = *form_->roster;
    const text::Text peer = form_->server->GetClient();
    // The connection's row: added at the bottom, or a row it took over.
    const int last = list.rowCount() - 1;
    const int row = list.cellBytes(last, 0) == peer ? last : list.findRow(peer);
    // The kind and join time wait in joined_ until readRoster gives the row a journal id.
    joined_[list.rowId(row)] = {form_->server->isBrowser(peer) ? "browser" : "buzzer", Journal::now()};
    rosterChanged_ = true;
}

void JournalKeeper::contestantLeft()
{
    if (!journal_.isOpen())
        return;
    if (!form_)
        return;
    const ui::ReportList& list = *form_->roster;
    const ui::ReportList::RowId id = list.rowId(list.findRow(form_->server->GetClient()));
    // Only a row already known is stamped with a leaving time; a row the roster scan has not yet
    // seen gets none here.
    const auto it = known_.find(id);
    if (it != known_.end()) {
        it->second.left = Journal::now();
        touched_.insert(id);
    }
    rosterChanged_ = true;
}

void JournalKeeper::windowChanged()
{
    if (!journal_.isOpen())
        return;
    if (form_)
        round_ = form_->roundNumber->caption();
    rosterChanged_ = true;
}

// --- Writing.

void JournalKeeper::readRoster()
{
    const ui::ReportList& list = *form_->roster;
    const int rows = list.rowCount();
    for (int row = 0; row < rows; ++row) {
        const ui::ReportList::RowId id = list.rowId(row);
        // A row id not seen before gets the next journal id, plus the kind and join time from
        // contestantJoined, or the current time and no kind when it was never noted.
        auto [it, added] = known_.try_emplace(id);
        Known& k = it->second;
        if (added) {
            k.row.id = nextId_++;
            const auto j = joined_.find(id);
            if (j != joined_.end()) {
                k.row.kind = j->second.kind;
                k.joined = j->second.at;
            } else {
                k.joined = Journal::now();
            }
        }
        // Compared in place: most rows have not changed since the last write.
        const std::string seat = roster_.seatOf(row);
        if (added || list.cellBytes(row, 0) != k.row.address || list.cellBytes(row, 1) != k.row.name
            || list.cellBytes(row, 2) != k.row.wins || list.cellBytes(row, 3) != k.row.note || seat != k.row.seat) {
            // A restored row taken back answers to a connection again.
            if (list.cellBytes(row, 0) != k.row.address)
                k.left = 0;
            // The row is rebuilt from the cells, keeping its journal id and kind.
            k.row = {k.row.id, list.cellText(row, 0), list.cellText(row, 1), k.row.kind,
                     seat,     list.cellText(row, 2), list.cellText(row, 3)};
            touched_.insert(id);
        }
    }
    // Join notes are dropped after each scan, whether or not they matched a row.
    joined_.clear();
    rosterChanged_ = false;
    // Rows the roster's cap removed are in the journal already: forgotten
    // here, so a night of contestants coming and going does not grow memory.
    if (!rewriteAll_ && known_.size() > 2 * std::size_t(rows) + 64) {
        for (auto it = known_.begin(); it != known_.end();)
            it = list.rowOf(it->first) < 0 && !touched_.contains(it->first) ? known_.erase(it) : std::next(it);
    }
}

// All queued writes go in one transaction. Any failure rolls the whole transaction back, so the
// queues can be written again in full.
bool JournalKeeper::writeAll()
{
    if (!journal_.begin())
        return false;
    bool ok = true;
    auto put = [&](const Known& k) { ok = ok && journal_.putRow(k.row, k.joined, k.left); };
    // After a failure touched_ was cleared, so every known row is written again.
    if (rewriteAll_) {
        for (const auto& [id, k] : known_)
            put(k);
    } else {
        for (ui::ReportList::RowId id : touched_)
            put(known_.at(id));
    }
    for (const WaitingRound& r : rounds_)
        ok = ok && journal_.addRound(r.round, r.at);
    const ui::ReportList* list = form_ ? form_->roster : nullptr;
    for (const Journal::Buzz& b : buzzes_) {
        Journal::Buzz row = b;
        if (list) {
            // The row and name come from whoever holds the Buzz's address in the roster at write
            // time.
            const int at = list->findRow(b.address);
            const auto k = known_.find(list->rowId(at));
            if (k != known_.end())
                row.row = k->second.row.id;
            row.name = list->cellText(at, 1);
        }
        ok = ok && journal_.addBuzz(row);
    }
    for (const WaitingNotice& n : notices_)
        ok = ok && journal_.addNotice(n.round, n.at, n.text);
    // setRound runs only when the round has changed since the last commit.
    if (round_ != savedRound_)
        ok = ok && journal_.setRound(round_);
    if (!ok) {
        journal_.rollback();
        return false;
    }
    return journal_.commit();
}

void JournalKeeper::write(bool evenWhileFailing, bool scanRoster)
{
    if (closed_ || !journal_.isOpen())
        return;
    // While failing, timer ticks before retryAt_ return early; close passes evenWhileFailing to
    // skip that wait.
    if (failing_ && !evenWhileFailing && steadyMs() < retryAt_)
        return;
    if (rosterChanged_ && scanRoster && form_) {
        readRoster();
        scannedAt_ = steadyMs();
    }
    // Nothing is queued and the round is unchanged, so no transaction is opened.
    if (touched_.empty() && !rewriteAll_ && buzzes_.empty() && rounds_.empty() && notices_.empty()
        && round_ == savedRound_)
        return;
    if (!writeAll()) {
        // rewriteAll_ covers the rows of the failed transaction, so touched_ can be cleared. The
        // queued events are kept, trimmed to the newest kMaxWaiting.
        rewriteAll_ = true;
        touched_.clear();
        bound(buzzes_);
        bound(rounds_);
        bound(notices_);
        failed();
        return;
    }
    touched_.clear();
    rewriteAll_ = false;
    buzzes_.clear();
    rounds_.clear();
    notices_.clear();
    // savedRound_ now matches what is on disk.
    savedRound_ = round_;
    if (failing_)
        recovered();
}

void JournalKeeper::failed()
{
    // The retry time is moved on every failure; the log entry and footer warning appear only on
    // the first.
    retryAt_ = steadyMs() + kRetryMs;
    if (failing_ || !form_)
        return;
    failing_ = true;
    // An empty error means open was never attempted because there was no file, so the fixed text
    // is shown.
    const text::Text why = journal_.error().empty() ? text::Text("找不到用户数据文件夹") : shown(journal_.error());
    form_->log->append(text::join({"\r\n本场记录无法写入磁盘(", why, "),比赛照常进行。记录文件: ",
                                   journal_.file().empty() ? text::Text("无") : shown(journal_.file())}));
    form_->footerWarning = "注意: 本场记录无法写入磁盘,比赛照常进行";
    // Before the footer's first layout at start, that layout shows it.
    if (form_->footerSource.port != -1)
        refreshFooter(*form_, form_->footerSource.port, form_->footerSource.webPort);
}

void JournalKeeper::recovered()
{
    failing_ = false;
    if (!form_)
        return;
    form_->footerWarning.clear();
    // The footer is redrawn only after its first layout, which otherwise shows the cleared warning
    // itself.
    if (form_->footerSource.port != -1)
        refreshFooter(*form_, form_->footerSource.port, form_->footerSource.webPort);
}

}  // namespace console
