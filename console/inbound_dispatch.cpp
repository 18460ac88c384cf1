#include "inbound_dispatch.h"

#include "arbitration.h"
#include "broadcast.h"
#include "console_form.h"
#include "inbound.h"
#include "log_line.h"
#include "quiz_watcher.h"
#include "roster.h"
#include "wire.h"

namespace console {

InboundDispatch::InboundDispatch(ConsoleForm& form, Arbitration& arbitration, Roster& roster,
                                 QuizWatcher& watcher)
    : form_(form), arbitration_(arbitration), roster_(roster), watcher_(watcher)
{
}

void InboundDispatch::dataArrived()
{
    const text::Text peer = form_.server->GetClient();
    const wire::Message m = wire::split(form_.server->GetData());
    form_.log->append(logLine(m.code, peer, m.payload));

    switch (inboundFor(m.code)) {
    case Inbound::NameReport:
        // Two pages named alike would be one person on the big screen.
        if (roster_.refusesName(peer, m.payload))
            break;
        form_.roster->setCellText(form_.roster->findRow(peer), 1, m.payload);
        watcher_.windowChanged();
        break;
    case Inbound::LockAll:
        // A message the console cannot read comes from something it cannot
        // trust: another program, or a buzzer's message cut or run together
        // on the way. Every buzzer is locked, so nobody buzzes on while it is
        // unclear what happened; the host opens them again.
        BroadcastToRoster(form_, wire::kLockBuzzers);
        watcher_.buzzersLocked();
        break;
    case Inbound::Buzz:
        arbitration_.takeBuzz(peer, form_.server->arrivalTime());
        break;
    }
}

}  // namespace console
