#include "broadcast.h"

#include "console_form.h"

#include <unordered_set>

namespace console {

void BroadcastToRoster(ConsoleForm& form, std::string_view message)
{
    // Departed rows stay, so a new connection may reuse the address of a row
    // whose contestant left; each address still gets the message once, since
    // two copies in one read would run together at the buzzer.
    // Views into the list, not copies: sending writes no row or cell.
    const int rows = form.roster->rowCount();
    std::unordered_set<std::string_view> sent;
    sent.reserve(rows);
    for (int row = 0; row < rows; ++row) {
        const std::string_view peer = form.roster->cellBytes(row, 0);
        if (!sent.insert(peer).second)
            continue;
        form.server->SendData(peer, message);
    }
}

}  // namespace console
