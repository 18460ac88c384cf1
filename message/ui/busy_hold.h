// While a handler waits for something outside the program (a connection
// attempt) inside a local event loop: the busy cursor shows, windows keep
// repainting and timers and network events keep running, but the user's
// clicks, keys and close requests made meanwhile are dropped, as they would be
// under a message box. So a click during the wait cannot start a second wait
// behind the first, nor an Esc open a box in the middle of it.
//
// Public: part of ui's interface, for its users.
#pragma once

class QObject;

namespace ui {

class BusyHold
{
public:
    BusyHold();
    ~BusyHold();
    BusyHold(const BusyHold&) = delete;
    BusyHold& operator=(const BusyHold&) = delete;

    // True while a hold is in place somewhere in the program.
    static bool active();

private:
    QObject* filter_;
};

}  // namespace ui
