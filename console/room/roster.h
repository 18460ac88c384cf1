// The roster 超级列表框1: one row per accepted connection, keyed by peer
// address. Handles 服务器1's ClientConnected (a new row) and ClientLeft
// (logged, and listed in a notice for the host). A contestant's page
// presents a seat token (ServerEndpoint::seatOf); a page that comes back with
// a token a row holds takes that row over instead (its address updated, the
// old connection closed if still open), so a reload, a dropped network or a
// sleeping phone keeps its wins and note. A native buzzer has no seat: every
// connection of its is a new row. Rows stay as they came while
// there are fewer than RowCap::kMaxRows; past that, departed rows the host
// has nothing in make room (RowCap), so churn cannot grow it without end.
//
// Owned by Console beside the form it holds a reference to; called only by
// the form's server endpoint, which the form owns, so it never runs once the
// form (deleted on close) is gone.
//
// Public: console/, console/journal/ (JournalKeeper), the tests.
#pragma once

#include "notice_window.h"
#include "report_list.h"

#include <QPointer>

#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace console {

class ConsoleForm;
class QuizWatcher;

// The roster's bound. Once the list holds maxRows rows, a new row first has
// the oldest departed rows that carry no wins and no note (and are not
// selected) make room, until it is below maxRows again. Rows of connected
// contestants and rows the host scored or wrote a note in always stay, and a
// new contestant always gets a row, so the list may stay past maxRows while
// every row matters; churn alone cannot keep it there.
class RowCap
{
public:
    static constexpr int kMaxRows = 10000;

    explicit RowCap(ui::ReportList& list, int maxRows = kMaxRows);

    // Adds the row of a connection that has just come, after making room.
    ui::ReportList::RowId connected(std::string_view peer);
    // Row `id`, of the connection `oldPeer`, now belongs to the connection
    // `peer` that has just come: it stays while that one is open.
    void rejoined(std::string_view oldPeer, std::string_view peer, ui::ReportList::RowId id);
    // The row's connection is open.
    bool isOpen(std::string_view peer, ui::ReportList::RowId id) const;
    // The connection's row may make room from now on.
    void left(std::string_view peer);

private:
    void makeRoom();

    ui::ReportList& list_;
    int maxRows_;
    // The row of each open connection, by peer address.
    std::unordered_map<std::string, ui::ReportList::RowId> open_;
    // Rows whose connection has gone, oldest first.
    std::set<ui::ReportList::RowId> departed_;
};

class Roster
{
public:
    // Departures the host's notice lists at once; every one is logged.
    static constexpr int kListedDepartures = 10;

    Roster(ConsoleForm& form, QuizWatcher& watcher);

    void clientConnected();
    void clientLeft();

    // The seat token of `row`; empty when it has none (a native buzzer's row,
    // a tokenless page's). Kept beside the list, not in a column.
    std::string seatOf(int row) const;
    // Gives `row` the seat (a restored roster): a page that presents it takes
    // the row over.
    void setSeat(int row, std::string_view seat);
    // True when a page at `peer` must not take the name `name` because the
    // row of another connected contestant has it; the page is told so. A
    // native buzzer's name is never refused.
    bool refusesName(std::string_view peer, std::string_view name);

    // The notice of departures; null before the first one.
    const ui::NoticeWindow* departureNotice() const { return departures_; }

    // --- Rows brought back from an earlier night's journal.
    // Adds the row of a contestant who has not come back yet, with what it
    // held; `seat`: a page's seat token (a page that presents it takes the
    // row over), or empty.
    void restoreRow(std::string_view address, std::string_view name, std::string_view wins,
                    std::string_view note, std::string_view seat);
    // `peer` has just reported its name. When a restored row nobody has
    // taken yet holds the same name and came from the same machine (the
    // address without its port), the contestant takes that row back: it
    // answers to `peer` from now on and the row the connection got goes.
    // True when so.
    bool takeBack(std::string_view peer);

private:
    int rowOfSeat(const std::string& seat) const;
    void takeOver(int row, std::string_view peer);

    ConsoleForm& form_;
    QuizWatcher& watcher_;
    RowCap cap_;
    // Rows by seat token, and back. Entries of rows the cap removed are
    // swept once they outnumber the rows.
    std::unordered_map<std::string, ui::ReportList::RowId> bySeat_;
    std::unordered_map<ui::ReportList::RowId, std::string> seats_;
    // A window modal to nothing: a box per departure held the host's
    // buttons and clicks while contestants kept coming and going.
    QPointer<ui::NoticeWindow> departures_;
    std::vector<ui::ReportList::RowId> restored_;   // not yet taken back
};

}  // namespace console
