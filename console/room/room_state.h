// The room as a contestant's page that joins now must see it, and the notes
// the console sends to pages beside the wire messages. A native buzzer keeps
// its own rule (open from its connect); a page starts locked and is told the
// room's state when it joins or comes back, so a reload, a dropped network or
// a restarted console never shows it open while the question is decided, and
// a test tap before the first question cannot lock the room.
//
// RoomState is kept by BroadcastToRoster (every message sent to the whole
// room passes there) and by Arbitration (the winner); read by Roster when a
// contestant joins. The page notes are JSON texts, UTF-8: ServerEndpoint
// sends them to browser contestants only (sendToPage), so no caller needs to
// know which kind a contestant is.
//
// Public: console/arbitration.cpp, console/host_controls.cpp.
#pragma once

#include "report_list.h"
#include "text.h"

#include <string>
#include <string_view>
#include <vector>

namespace console {

class ConsoleForm;

class RoomState
{
public:
    // A message that went to every roster row.
    void broadcast(std::string_view message);
    // The question was decided in favour of this roster row.
    void decided(ui::ReportList::RowId winner) { winner_ = winner; }

    bool isOpen() const { return open_; }
    // The winner of the question as it stands; kNoRow when undecided or
    // opened again since.
    ui::ReportList::RowId winner() const { return winner_; }
    // The wire messages that bring a page joining now to the room as it
    // stands: OpenBuzzers with the latest opening's text while the buzzers are
    // open, else LockBuzzers (also before the first opening); then, when
    // locked or when the latest text shown in the room came after the
    // opening, a BoardNotice with that text (empty before any).
    std::vector<text::Text> forJoiner() const;

private:
    bool open_ = false;
    text::Text opening_;        // payload of the latest OpenBuzzers
    text::Text shown_;          // payload of the latest OpenBuzzers, BoardNotice or PopupNotice
    bool shownIsOpening_ = true;
    ui::ReportList::RowId winner_ = ui::ReportList::kNoRow;
};

// Page notes (see ServerEndpoint::sendToPage).
std::string roundNote(std::string_view roundGbk);     // {"round":"3"}
std::string wonNote();                                // {"you":"won"}
std::string lostNote(std::string_view winnerGbk);     // {"you":"lost","winner":"张三"}
std::string earlyNote();                              // {"you":"early"}
std::string nameTakenNote();                          // {"name":"taken"}

// `note` to the page of every roster row but `except`'s; natives get nothing.
void SendToPages(ConsoleForm& form, std::string_view note, std::string_view except = {});

// A contestant joined or came back at `peer`: a page is sent the round, the
// room's state and, when the question is decided and locked, whether it won.
// A native buzzer is sent nothing.
void welcomePage(ConsoleForm& form, std::string_view peer);

}  // namespace console
