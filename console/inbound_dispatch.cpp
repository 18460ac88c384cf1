#include "inbound_dispatch.h"

#include "arbitration.h"
#include "broadcast.h"
#include "console_form.h"
#include "inbound.h"
#include "log_line.h"
#include "quiz_watcher.h"
#include "roster.h"
#include "text.h"
#include "wire.h"

namespace console {

InboundDispatch::InboundDispatch(ConsoleForm& form, Arbitration& arbitration, Roster& roster,
                                 QuizWatcher& watcher)
    : form_(form), arbitration_(arbitration), roster_(roster), watcher_(watcher)
{
}

namespace {
// Bytes below 0x20 never occur inside a GBK character, so each is replaced alone.
std::string withoutControlBytes(std::string_view name)
{
    std::string out(name);
    for (char& c : out) {
        if (static_cast<unsigned char>(c) < 0x20)
            c = ' ';
    }
    return out;
}
}  // namespace

void InboundDispatch::dataArrived()
{
    const text::Text peer = form_.server->GetClient();
    wire::Message m = wire::split(form_.server->GetData());
    const Inbound kind = inboundFor(m.code);
    const Time arrived = form_.server->arrivalTime();
    if (kind == Inbound::LockAll && !mayLockRoom(peer, m.code, arrived))
        return;
    if (kind == Inbound::NameReport)
        m.payload = withoutControlBytes(m.payload);
    form_.log->append(logLine(m.code, peer, m.payload));

    switch (kind) {
    case Inbound::NameReport:
        // Two pages named alike would be one person on the big screen.
        if (roster_.refusesName(peer, m.payload))
            break;
        form_.roster->setCellText(form_.roster->findRow(peer), 1, m.payload);
        // A contestant of a night brought back takes its row again by its name.
        roster_.takeBack(peer);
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
        arbitration_.takeBuzz(peer, arrived, form_.server->pressTime(), form_.server->pressClamped());
        break;
    }
}

bool InboundDispatch::mayLockRoom(std::string_view peer, std::string_view code, Time arrived)
{
    forgetQuietSenders(arrived);
    Sender& s = senders_[std::string(peer)];
    if (s.lastLock == Time{} || arrived - s.lastLock >= kLockSpacing) {
        s.lastLock = arrived;
        return true;
    }
    if (arrived - s.lastNoted >= std::chrono::seconds(1)) {
        s.lastNoted = arrived;
        form_.log->append(text::join({code, " :", peer, "(发送过快, 一秒内的消息不予处理)\r\n"}));
    }
    return false;
}

void InboundDispatch::forgetQuietSenders(Time now)
{
    if (senders_.size() < 1024)
        return;
    for (auto it = senders_.begin(); it != senders_.end();) {
        if (now - it->second.lastLock >= std::chrono::seconds(2))
            it = senders_.erase(it);
        else
            ++it;
    }
}

}  // namespace console
