// The roster 超级列表框1: one row per accepted connection, keyed by peer
// address. Handles 服务器1's ClientConnected (a new row) and ClientLeft
// (logged, and listed in a notice for the host). Rows stay as they came while
// there are fewer than RowCap::kMaxRows; past that, departed rows the host
// has nothing in make room (RowCap), so churn cannot grow it without end.
//
// Owned by Console beside the form it holds a reference to; called only by
// the form's server endpoint, which the form owns, so it never runs once the
// form (deleted on close) is gone.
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
    void connected(std::string_view peer);
    // The connection's row may make room from now on.
    void left(std::string_view peer);
    // The open connection `peer` now has the row `row` instead.
    void moved(std::string_view peer, ui::ReportList::RowId row);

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

    // The notice of departures; null before the first one.
    const ui::NoticeWindow* departureNotice() const { return departures_; }

    // --- Rows brought back from an earlier night's journal, and seats.
    // Adds the row of a contestant who has not come back yet, with what it
    // held; `seat`: a browser's seat token, or empty.
    void restoreRow(std::string_view address, std::string_view name, std::string_view wins,
                    std::string_view note, std::string_view seat);
    // The seat token of `row`; empty when it has none. Kept beside the list,
    // not in a column.
    std::string seatOf(int row) const;
    // Gives `row` the seat (a restored roster).
    void setSeat(int row, std::string_view seat);
    // `peer` has just reported its name. When a restored row not yet taken
    // back holds the same name and came from the same machine (the address
    // without its port), the contestant takes that row back: it answers to
    // `peer` from now on and the row the connection got goes. True when so.
    bool takeBack(std::string_view peer);

private:
    ConsoleForm& form_;
    QuizWatcher& watcher_;
    RowCap cap_;
    // A window modal to nothing: a box per departure held the host's
    // buttons and clicks while contestants kept coming and going.
    QPointer<ui::NoticeWindow> departures_;
    std::unordered_map<ui::ReportList::RowId, std::string> seats_;
    std::vector<ui::ReportList::RowId> restored_;   // not yet taken back
};

}  // namespace console
