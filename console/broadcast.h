// BroadcastToRoster: the console's way of sending to the room. Every message
// the console sends goes to every roster row this way, and the room's state
// (RoomState) is kept from what it sends. The only sends to one contestant
// alone: a page that joins is told the room's state (welcomePage), pages get
// notes beside the wire messages (room_state.h), and a contestant refused for
// a false start is opened again once the false-start window has passed.
//
// Internal to console/.
#pragma once

#include <string>
#include <string_view>

namespace console {

class ConsoleForm;

// Sends `message` to the peer address of every roster row, top to bottom.
// Rows whose contestant has gone get nothing; results are not looked at.
void BroadcastToRoster(ConsoleForm& form, std::string_view message);
// The same, keeping the message itself for connections that have to wait
// with it, instead of a copy (a notice may be megabytes).
void BroadcastToRoster(ConsoleForm& form, std::string&& message);

}  // namespace console
