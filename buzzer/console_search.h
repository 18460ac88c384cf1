// Filling the address box with a console that answered the search, so that
// contestants need not type the host's address.
//
// The buzzer looks when its address box is empty after the opening (no
// ip.txt, or an empty one), when it holds 127.0.0.1 and no console answers
// there, and after a failed connection attempt. The search takes at most
// ConsoleFinder::kWaitMs and never holds the window. The first console that
// answers fills the box, unless the contestant has typed into it since the
// search began; every console that answered is offered in a list under the
// box, by host name and address. The buzzer never connects by itself: the
// contestant still clicks 连接服务器. The wait runs on the component layer's
// clock, so tests move time instead of waiting for it.
//
// Owned by BuzzerProgram, which calls it from the opening and from the
// connect button's handler.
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
    ConsoleSearch(MainForm& main, const BuzzerSettings& settings);

    void afterOpening();
    void afterFailedConnect();
    void stop();

    ConsoleFinder& finder() { return finder_; }

private:
    // `loopbackFirst`: the box holds 127.0.0.1; a console answering there
    // keeps it, and only without one is the box filled from the others.
    void start(bool loopbackFirst);
    void consoleFound();
    void finished();
    void offer();

    MainForm& main_;
    const BuzzerSettings& settings_;
    ConsoleFinder finder_;
    ui::Timer* deadline_;   // ends the wait after ConsoleFinder::kWaitMs
    bool loopbackFirst_ = false;
    bool filled_ = false;
    text::Text boxAtStart_;
};

}  // namespace buzzer
