/*
 * Tracks, from every whole-room message, whether the buzzers are open and what text pages should
 * show, so forJoiner can replay that to a page that joins late. It also builds the JSON notes for
 * pages, sends a note to every page, and welcomes one page. welcomePage sends the round first,
 * then the replay, then the question's result when it is decided and locked.
 */
#include "room_state.h"

#include "console_form.h"
#include "gbk.h"
#include "wire.h"

#include <nlohmann/json.hpp>

#include <unordered_set>

namespace console {

// Codes other than these three leave the state as it was. Example: OpenBuzzers "Q3" then
// BoardNotice "hint" leaves shown_ "hint" with shownIsOpening_ false, so forJoiner gives
// OpenBuzzers "Q3" then BoardNotice "hint".
void RoomState::broadcast(std::string_view message)
{
    const wire::Message m = wire::split(message);
    if (m.code == wire::kLockBuzzers) {
        open_ = false;
    } else if (m.code == wire::kOpenBuzzers) {
        open_ = true;
        opening_ = m.payload;
        shown_ = m.payload;
        shownIsOpening_ = true;
        // A new opening clears the winner, so a page joining now is not told the last question's
        // result.
        winner_ = ui::ReportList::kNoRow;
    } else if (m.code == wire::kBoardNotice || m.code == wire::kPopupNotice) {
        shown_ = m.payload;
        shownIsOpening_ = false;
    }
}

std::vector<text::Text> RoomState::forJoiner() const
{
    std::vector<text::Text> out;
    out.push_back(open_ ? wire::compose(wire::kOpenBuzzers, opening_) : text::Text(wire::kLockBuzzers));
    // Locked, the page is told the text too, even an empty one: what it
    // showed before (a console since restarted) must not stay.
    if (!shownIsOpening_ || !open_)
        out.push_back(wire::compose(wire::kBoardNotice, shown_));
    return out;
}

std::string roundNote(std::string_view roundGbk)
{
    return nlohmann::json{{"round", gbk::toUtf8(roundGbk)}}.dump();
}

std::string wonNote()
{
    return R"({"you":"won"})";
}

std::string lostNote(std::string_view winnerGbk)
{
    return nlohmann::json{{"you", "lost"}, {"winner", gbk::toUtf8(winnerGbk)}}.dump();
}

std::string earlyNote()
{
    return R"({"you":"early"})";
}

std::string nameTakenNote()
{
    return R"({"name":"taken"})";
}

void SendToPages(ConsoleForm& form, std::string_view note, std::string_view except)
{
    // Copies: a departed row's address may be reused by a live row below it.
    const int rows = form.roster->rowCount();
    // Two rows with the same address get the note only once.
    std::unordered_set<std::string> sent;
    for (int row = 0; row < rows; ++row) {
        std::string peer(form.roster->cellBytes(row, 0));
        if (peer == except || !sent.insert(peer).second)
            continue;
        form.server->sendToPage(peer, note);
    }
}

void welcomePage(ConsoleForm& form, std::string_view peer)
{
    // A false result here ends the welcome, so the replay and the result are sent only to peers
    // that took the round note.
    if (!form.server->sendToPage(peer, roundNote(form.roundNumber->caption())))
        return;
    for (const text::Text& m : form.room.forJoiner())
        form.server->SendData(peer, m);
    const ui::ReportList::RowId winner = form.room.winner();
    if (form.room.isOpen() || winner == ui::ReportList::kNoRow)
        return;
    const int winnerRow = form.roster->rowOf(winner);
    const int row = form.roster->findRow(peer);
    form.server->sendToPage(peer, row >= 0 && row == winnerRow ? wonNote()
                                                               : lostNote(form.roster->cellText(winnerRow, 1)));
}

}  // namespace console
