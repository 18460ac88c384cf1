// The roster 超级列表框1: one row per accepted connection, keyed by peer
// address, never shrinking. Handles 服务器1's ClientConnected (a new row) and
// ClientLeft (logged, and listed in a notice for the host).
//
// Owned by Console beside the form it holds a reference to; called only by
// the form's server endpoint, which the form owns, so it never runs once the
// form (deleted on close) is gone.
#pragma once

#include "notice_window.h"

#include <QPointer>

namespace console {

class ConsoleForm;
class QuizWatcher;

class Roster
{
public:
    // Departures the host's notice lists at once; every one is logged.
    static constexpr int kListedDepartures = 10;

    Roster(ConsoleForm& form, QuizWatcher& watcher);

    void clientConnected();
    void clientLeft();

    // The notice of departures; null before the first one.
    const ui::NoticeWindow* departureNotice() const { return departures_; }

private:
    ConsoleForm& form_;
    QuizWatcher& watcher_;
    // A window modal to nothing: a box per departure held the host's
    // buttons and clicks while contestants kept coming and going.
    QPointer<ui::NoticeWindow> departures_;
};

}  // namespace console
