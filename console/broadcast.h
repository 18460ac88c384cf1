// BroadcastToRoster: the console's only way of sending. Every message the
// console sends goes to every roster row this way; nothing is sent to one
// contestant alone.
#pragma once

#include <string_view>

namespace console {

class ConsoleForm;

// Sends `message` to the peer address of every roster row, top to bottom.
// Rows whose contestant has gone get nothing; results are not looked at.
void BroadcastToRoster(ConsoleForm& form, std::string_view message);

}  // namespace console
