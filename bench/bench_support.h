// What the benchmarks that draw or dispatch in this process share: the
// platform their widgets run on, a console's application with nobody at the
// keyboard, and timing one piece of work. Used by log_append, long_name,
// buzzer_read, abuse, link_fairness and page_pings.
//
// Internal to bench/: used by its own files and tests only.
#pragma once

#include "application.h"

#include <QElapsedTimer>

#include <memory>

// Widgets run on the offscreen platform unless QT_QPA_PLATFORM names another
// (to watch a run on a screen). Call before the QApplication is made.
void offscreenUnlessChosen();

// The application a console benchmark runs in: offscreen unless chosen,
// every message box answered OK and no program started, so a run never waits
// for a person. Keep it for as long as the console lives.
std::unique_ptr<ui::Application> unattendedApplication();

// Milliseconds `run()` took.
template <class Run>
double millisecondsOf(Run run)
{
    QElapsedTimer clock;
    clock.start();
    run();
    return clock.nsecsElapsed() / 1e6;
}
