#include "roster.h"

#include "console_form.h"
#include "message_box.h"
#include "quiz_watcher.h"

namespace console {

namespace {
// The cells that carry what the host put into a row.
constexpr int kWinsColumn = 2;
constexpr int kNoteColumn = 3;
}  // namespace

RowCap::RowCap(ui::ReportList& list, int maxRows) : list_(list), maxRows_(maxRows) {}

void RowCap::connected(std::string_view peer)
{
    makeRoom();
    const int row = list_.addRow(peer);
    open_[std::string(peer)] = list_.rowId(row);
}

void RowCap::left(std::string_view peer)
{
    const auto it = open_.find(std::string(peer));
    if (it == open_.end())
        return;
    departed_.insert(it->second);
    open_.erase(it);
}

void RowCap::moved(std::string_view peer, ui::ReportList::RowId row)
{
    open_[std::string(peer)] = row;
}

void RowCap::makeRoom()
{
    const int selected = list_.currentRow();
    auto it = departed_.begin();
    while (list_.rowCount() >= maxRows_ && it != departed_.end()) {
        const int row = list_.rowOf(*it);
        if (row == selected) {
            // The host may be about to write its note; it may go later.
            ++it;
            continue;
        }
        // A row the host has scored or noted stays for good: it is no longer
        // a candidate, whatever its cells say later.
        if (row >= 0 && list_.cellBytes(row, kWinsColumn).empty()
            && list_.cellBytes(row, kNoteColumn).empty())
            list_.removeRow(row);
        it = departed_.erase(it);
    }
}

Roster::Roster(ConsoleForm& form, QuizWatcher& watcher)
    : form_(form), watcher_(watcher), cap_(*form.roster)
{
}

void Roster::clientConnected()
{
    cap_.connected(form_.server->GetClient());
    watcher_.contestantJoined();
}

void Roster::clientLeft()
{
    cap_.left(form_.server->GetClient());
    // Every departure is logged and listed for the host in a notice that
    // stops nothing: however fast contestants come and go, the host's
    // buttons and clicks keep acting.
    const text::Text peer = form_.server->GetClient();
    form_.log->append(text::join({"\r\n有选手掉线:", peer}));
    watcher_.contestantLeft();
    if (!departures_)
        departures_ = new ui::NoticeWindow(ui::kDefaultBoxTitle, ui::kIconStop,
                                           kListedDepartures, &form_);
    departures_->post(text::join({"有选手掉线:", peer}));
}

void Roster::restoreRow(std::string_view address, std::string_view name, std::string_view wins,
                        std::string_view note, std::string_view seat)
{
    ui::ReportList& list = *form_.roster;
    const int row = list.addRow(address);
    list.setCellText(row, 1, name);
    list.setCellText(row, kWinsColumn, wins);
    list.setCellText(row, kNoteColumn, note);
    setSeat(row, seat);
    restored_.push_back(list.rowId(row));
}

void Roster::setSeat(int row, std::string_view seat)
{
    if (!seat.empty())
        seats_[form_.roster->rowId(row)] = std::string(seat);
}

std::string Roster::seatOf(int row) const
{
    const auto it = seats_.find(form_.roster->rowId(row));
    return it == seats_.end() ? std::string() : it->second;
}

bool Roster::takeBack(std::string_view peer)
{
    if (restored_.empty())
        return false;
    ui::ReportList& list = *form_.roster;
    const int fresh = list.findRow(peer);
    const text::Text name = list.cellText(fresh, 1);
    const std::string_view machine = peer.substr(0, peer.rfind(':'));
    for (auto it = restored_.begin(); it != restored_.end(); ++it) {
        const int old = list.rowOf(*it);
        if (old < 0 || old == fresh || list.cellBytes(old, 1) != name)
            continue;
        const std::string_view address = list.cellBytes(old, 0);
        if (address.substr(0, address.rfind(':')) != machine)
            continue;
        const ui::ReportList::RowId id = *it;
        restored_.erase(it);
        list.setCellText(old, 0, peer);
        list.removeRow(fresh);
        cap_.moved(peer, id);
        return true;
    }
    return false;
}

}  // namespace console
