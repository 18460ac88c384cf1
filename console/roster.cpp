#include "roster.h"

#include "arbitration.h"
#include "console_form.h"
#include "inbound.h"
#include "message_box.h"
#include "numbers.h"
#include "notice_window.h"
#include "wire.h"

#include <algorithm>
#include <climits>
#include <unordered_set>

namespace console {

text::Text logLine(std::string_view code, std::string_view peer, std::string_view payload)
{
    // A name or notice of a megabyte would cost the host seconds to lay out
    // and tells nobody more than its start does; the dispatch still gets it whole.
    const std::string_view shown = text::leadingCharacters(payload, kMaxLoggedPayload);
    if (shown.size() == payload.size())
        return text::join({code, " :", peer, payload, "\r\n"});
    return text::join({code, " :", peer, shown, "……(还有",
                       text::integerToText(static_cast<int>(std::min<std::size_t>(payload.size() - shown.size(), INT_MAX))),
                       "字节未记入日志)\r\n"});
}

void BroadcastToRoster(ConsoleForm& form, std::string_view message)
{
    // Rows never go away, so a new connection may reuse the address of a row
    // whose contestant left; each address still gets the message once, since
    // two copies in one read would run together at the buzzer.
    const int rows = form.roster->rowCount();
    std::unordered_set<text::Text> sent;
    sent.reserve(rows);
    for (int row = 0; row < rows; ++row) {
        text::Text peer = form.roster->cellText(row, 0);
        if (!sent.insert(peer).second)
            continue;
        form.server->SendData(peer, message);
    }
}

Roster::Roster(ConsoleForm& form, Arbitration& arbitration)
    : form_(form), arbitration_(arbitration)
{
}

void Roster::clientConnected()
{
    form_.roster->addRow(form_.server->GetClient());
}

void Roster::clientLeft()
{
    // Every departure is logged and listed for the host in a notice that
    // stops nothing: however fast contestants come and go, the host's
    // buttons and clicks keep acting.
    const text::Text peer = form_.server->GetClient();
    form_.log->append(text::join({"\r\n有选手掉线:", peer}));
    if (!departures_)
        departures_ = new ui::NoticeWindow(ui::kDefaultBoxTitle, ui::kIconStop,
                                           kListedDepartures, &form_);
    departures_->post(text::join({"有选手掉线:", peer}));
}

void Roster::dataArrived()
{
    const text::Text peer = form_.server->GetClient();
    const wire::Message m = wire::split(form_.server->GetData());
    form_.log->append(logLine(m.code, peer, m.payload));

    switch (inboundFor(m.code)) {
    case Inbound::NameReport:
        form_.roster->setCellText(form_.roster->findRow(peer), 1, m.payload);
        break;
    case Inbound::LockAll:
        BroadcastToRoster(form_, wire::kLockBuzzers);
        break;
    case Inbound::Buzz:
        arbitration_.takeBuzz(peer, form_.server->arrivalTime());
        break;
    }
}

}  // namespace console
