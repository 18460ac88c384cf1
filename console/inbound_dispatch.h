// The handler of 服务器1's DataArrived: each message from a contestant is
// logged, then dispatched by its code (the rule in inbound.h).
//
// One contestant cannot make the console lock the room more than
// kLocksPerSecond times a second (each lock is a message to every row): a
// message that would lock everyone sooner than kLockSpacing after the last
// lock the same sender caused is dropped; the first dropped in a second is
// logged with a note, the others not at all. Below that rate the rule holds
// as it is. Control bytes in a name become spaces, so a name
// cannot start a line of its own in the log or in a notice.
//
// Owned by Console beside the form it holds a reference to; called only by
// the form's server endpoint, which the form owns, so it never runs once the
// form (deleted on close) is gone.
//
// Internal to console/.
#pragma once

#include "peer_limits.h"

#include <chrono>
#include <string>
#include <string_view>
#include <unordered_map>

namespace console {

class Arbitration;
class ConsoleForm;
class QuizWatcher;
class Roster;

class InboundDispatch
{
public:
    InboundDispatch(ConsoleForm& form, Arbitration& arbitration, Roster& roster, QuizWatcher& watcher);

    static constexpr int kLocksPerSecond = limits::Contestant::kLocksPerSecond;
    static constexpr std::chrono::milliseconds kLockSpacing{1000 / kLocksPerSecond};

    void dataArrived();

private:
    using Time = std::chrono::system_clock::time_point;
    struct Sender {
        Time lastLock{};       // the latest lock of the room it caused
        Time lastNoted{};      // the latest drop written to the log
    };
    // False when the sender's message is to be dropped, having caused a lock
    // too recently; notes the first such of a second in the log.
    bool mayLockRoom(std::string_view peer, std::string_view code, Time arrived);
    void forgetQuietSenders(Time now);

    ConsoleForm& form_;
    Arbitration& arbitration_;
    Roster& roster_;
    QuizWatcher& watcher_;
    // Only senders that locked the room lately; quiet ones are forgotten.
    std::unordered_map<std::string, Sender> senders_;
};

}  // namespace console
