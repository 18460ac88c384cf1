/*
 * Keeps the roster list in step with connections. RowCap records which row each live peer holds
 * and which rows' peers have left, and before a new row passes the cap it drops departed rows the
 * host never scored or noted. Roster adds a row per connection or hands a known seat's row to the
 * new peer, logs and posts departures, and refuses a name another live row holds. It also restores
 * saved rows, which a peer from the same machine with the same name can take back.
 */
#include "roster.h"

#include "console_form.h"
#include "message_box.h"
#include "quiz_watcher.h"
#include "room_state.h"

namespace console {

namespace {
// The cells that carry what the host put into a row.
constexpr int kWinsColumn = 2;
constexpr int kNoteColumn = 3;
}  // namespace

RowCap::RowCap(ui::ReportList& list, int maxRows) : list_(list), maxRows_(maxRows) {}

ui::ReportList::RowId RowCap::connected(std::string_view peer)
{
    // When no departed row can go, the row is added anyway, so the cap holds only while departed
    // rows can be reclaimed.
    makeRoom();
    const int row = list_.addRow(peer);
    const ui::ReportList::RowId id = list_.rowId(row);
    open_[std::string(peer)] = id;
    return id;
}

void RowCap::rejoined(std::string_view oldPeer, std::string_view peer, ui::ReportList::RowId id)
{
    // Drops oldPeer's entry only while it still points at this row; another row that has since
    // taken the same address keeps its own entry.
    if (const auto it = open_.find(std::string(oldPeer)); it != open_.end() && it->second == id)
        open_.erase(it);
    departed_.erase(id);
    open_[std::string(peer)] = id;
}

bool RowCap::isOpen(std::string_view peer, ui::ReportList::RowId id) const
{
    const auto it = open_.find(std::string(peer));
    return it != open_.end() && it->second == id;
}

void RowCap::left(std::string_view peer)
{
    const auto it = open_.find(std::string(peer));
    if (it == open_.end())
        return;
    departed_.insert(it->second);
    open_.erase(it);
}

void RowCap::makeRoom()
{
    const int selected = list_.currentRow();
    auto it = departed_.begin();
    // Example: maxRows_ 3, three rows, departed {a, b} with a selected. a is skipped and stays
    // departed. b is removed if its wins and note are empty, which leaves two rows and ends the
    // loop.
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
        // Erased whether the row was removed, kept or already gone (row -1), so a kept row is
        // never reconsidered.
        it = departed_.erase(it);
    }
}

Roster::Roster(ConsoleForm& form, QuizWatcher& watcher)
    : form_(form), watcher_(watcher), cap_(*form.roster)
{
}

void Roster::clientConnected()
{
    const text::Text peer = form_.server->GetClient();
    const std::string seat = form_.server->seatOf(peer);
    const int known = seat.empty() ? -1 : rowOfSeat(seat);
    // A peer that presents a seat some row already holds takes over that row instead of adding
    // one.
    if (known >= 0) {
        takeOver(known, peer);
    } else {
        const ui::ReportList::RowId id = cap_.connected(peer);
        if (!seat.empty())
            setSeat(form_.roster->rowOf(id), seat);
        watcher_.contestantJoined();
    }
    welcomePage(form_, peer);
}

void Roster::takeOver(int row, std::string_view peer)
{
    ui::ReportList& list = *form_.roster;
    const ui::ReportList::RowId id = list.rowId(row);
    const text::Text old = list.cellText(row, 0);
    // Still open when the page reloaded, or came back before its old
    // connection was found silent: that one goes, raising no departure.
    const bool wasOpen = cap_.isOpen(old, id);
    if (wasOpen)
        form_.server->closePeer(old);
    list.setCellText(row, 0, peer);
    cap_.rejoined(old, peer, id);
    form_.log->append(text::join({"\r\n选手回到原位:", old, " -> ", peer}));
    // A takeover of a still-open row raised no departure, so it counts as no join either; only the
    // address cell changed.
    if (wasOpen)
        watcher_.windowChanged();
    else
        watcher_.contestantJoined();
}

std::string Roster::seatOf(int row) const
{
    const auto it = seats_.find(form_.roster->rowId(row));
    return it == seats_.end() ? std::string() : it->second;
}

void Roster::setSeat(int row, std::string_view seat)
{
    const ui::ReportList::RowId id = form_.roster->rowId(row);
    if (id == ui::ReportList::kNoRow || seat.empty())
        return;
    // Entries of removed rows are pruned once the map outgrows the list. For example, with 10 rows
    // this happens at 36 entries.
    if (seats_.size() >= 2 * std::size_t(form_.roster->rowCount()) + 16) {
        for (auto it = seats_.begin(); it != seats_.end();) {
            if (form_.roster->rowOf(it->first) >= 0) {
                ++it;
                continue;
            }
            bySeat_.erase(it->second);
            it = seats_.erase(it);
        }
    }
    // These two erases keep seats_ and bySeat_ one to one: the row loses its old seat, and any
    // other row holding this seat loses it.
    if (const auto old = seats_.find(id); old != seats_.end())
        bySeat_.erase(old->second);
    if (const auto other = bySeat_.find(std::string(seat)); other != bySeat_.end())
        seats_.erase(other->second);
    bySeat_[std::string(seat)] = id;
    seats_[id] = std::string(seat);
}

int Roster::rowOfSeat(const std::string& seat) const
{
    const auto it = bySeat_.find(seat);
    return it == bySeat_.end() ? -1 : form_.roster->rowOf(it->second);
}

bool Roster::refusesName(std::string_view peer, std::string_view name)
{
    const text::Text wanted = text::trimSpaces(name);
    if (wanted.empty())
        return false;
    const ui::ReportList& list = *form_.roster;
    const int own = list.findRow(peer);
    const int rows = list.rowCount();
    for (int row = 0; row < rows; ++row) {
        // Only another row with the same trimmed name whose connection is still open blocks the
        // name; departed rows do not.
        if (row == own || !text::equals(text::trimSpaces(list.cellBytes(row, 1)), wanted)
            || !cap_.isOpen(list.cellBytes(row, 0), list.rowId(row)))
            continue;
        // Only a page hears the note; a native buzzer keeps any name.
        return form_.server->sendToPage(peer, nameTakenNote());
    }
    return false;
}

void Roster::clientLeft()
{
    // Marking the row departed first lets makeRoom reclaim it when a later row needs room.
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
    // Restored rows are in neither open_ nor departed_, so makeRoom never removes them; restored_
    // lets takeBack hand them to a returning peer.
    restored_.push_back(list.rowId(row));
}

bool Roster::takeBack(std::string_view peer)
{
    if (restored_.empty())
        return false;
    ui::ReportList& list = *form_.roster;
    const int fresh = list.findRow(peer);
    const text::Text name = list.cellText(fresh, 1);
    // The machine is the address before its last colon. Example: peer X:50123 can take back a
    // restored row at X:50000 that has the same name.
    const std::string_view machine = peer.substr(0, peer.rfind(':'));
    for (auto it = restored_.begin(); it != restored_.end(); ++it) {
        const int old = list.rowOf(*it);
        if (old < 0 || old == fresh || list.cellBytes(old, 1) != name)
            continue;
        const text::Text address = list.cellText(old, 0);
        const ui::ReportList::RowId id = *it;
        // A page that presented the row's seat holds it already.
        if (std::string_view(address).substr(0, address.rfind(':')) != machine || cap_.isOpen(address, id))
            continue;
        restored_.erase(it);
        list.setCellText(old, 0, peer);
        list.removeRow(fresh);
        // rejoined repoints open_[peer], which connected had set to the removed fresh row, at the
        // restored row.
        cap_.rejoined(address, peer, id);
        form_.log->append(text::join({"\r\n选手回到原位:", address, " -> ", peer}));
        return true;
    }
    return false;
}

}  // namespace console
