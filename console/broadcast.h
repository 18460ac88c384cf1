// BroadcastToRoster: the console's only way of sending. Every message the
// console sends goes to every roster row this way; nothing is sent to one
// contestant alone.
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
