// What the benchmarks that draw or dispatch in this process share: the
// platform their widgets run on, and timing one piece of work. Used by
// log_append, long_name, buzzer_read and abuse.
#pragma once

#include <QElapsedTimer>

// Widgets run on the offscreen platform unless QT_QPA_PLATFORM names another
// (to watch a run on a screen). Call before the QApplication is made.
void offscreenUnlessChosen();

// Milliseconds `run()` took.
template <class Run>
double millisecondsOf(Run run)
{
    QElapsedTimer clock;
    clock.start();
    run();
    return clock.nsecsElapsed() / 1e6;
}
