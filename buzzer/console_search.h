// Filling the address box with a console that answered the search, so that
// contestants need not type the host's address.
//
// The buzzer looks when its address box is empty after the opening (no
// ip.txt, or an empty one), when it holds 127.0.0.1 and no console answers
// there, and after a failed connection attempt. For 127.0.0.1 it first asks
// only this machine and asks the network only when nobody here answered
// within kHereWaitMs. The network search takes at most ConsoleFinder::kWaitMs;
// no step holds the window. The first console that answers fills the box,
// unless the contestant has typed into it since the search began; every
// console that answered is offered in a list under the box, by host name and
// address. When a second one answers, which console is theirs is the
// contestant's choice: the box goes back to what it held, the notice label
// says how many were found, and the list opens when the search ends. The buzzer never connects by
// itself: the contestant still clicks 连接服务器. The waits run on the
// component layer's clock, so tests move time instead of waiting for it.
//
// Owned by BuzzerProgram, which calls it from the opening and from the
// connect button's handler.
//
// Internal to buzzer/: used by its own files and tests only.
#pragma once

#include "console_finder.h"
#include "settings.h"

namespace ui {
class Timer;
}

namespace buzzer {

class MainForm;

class ConsoleSearch
{
public:
    // A console on this machine answers within a millisecond or two; this
    // leaves room for a busy one before the network is asked.
    static constexpr int kHereWaitMs = 300;

    ConsoleSearch(MainForm& main, const BuzzerSettings& settings);

    void afterOpening();
    void afterFailedConnect();
    void stop();

    ConsoleFinder& finder() { return finder_; }
    // True while only this machine is asked.
    bool askingHere() const { return askingHere_ && finder_.isRunning(); }

private:
    void askHere();
    void askNetwork();
    void consoleFound();
    void finished();
    void offer();

    MainForm& main_;
    const BuzzerSettings& settings_;
    ConsoleFinder finder_;
    ui::Timer* deadline_;   // ends each wait
    bool askingHere_ = false;
    bool filled_ = false;
    text::Text boxAtStart_;   // what the contestant's typing is told apart from
};

}  // namespace buzzer
