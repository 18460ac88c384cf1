#include "broadcast.h"

#include "console_form.h"

#include <memory>
#include <unordered_set>

namespace console {

namespace {
void sendToEveryRow(ConsoleForm& form, const std::shared_ptr<const std::string>& message)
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
}  // namespace

// One copy of the message for every connection that has to keep some of it.
void BroadcastToRoster(ConsoleForm& form, std::string_view message)
{
    form.room.broadcast(message);
    sendToEveryRow(form, std::make_shared<const std::string>(message));
}

void BroadcastToRoster(ConsoleForm& form, std::string&& message)
{
    form.room.broadcast(message);
    sendToEveryRow(form, std::make_shared<const std::string>(std::move(message)));
}

}  // namespace console
