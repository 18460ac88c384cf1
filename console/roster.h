// The roster 超级列表框1 (one row per accepted connection, keyed by peer
// address, never shrinking), the handlers of 服务器1's three events, the log
// 编辑框1 and BroadcastToRoster, the console's only way of sending.
#pragma once

#include "notice_window.h"

#include <QPointer>

#include <string_view>

namespace console {

class Arbitration;
class ConsoleForm;

// Sends `message` to the peer address of every roster row, top to bottom.
// Rows whose contestant has gone get nothing; results are not looked at.
void BroadcastToRoster(ConsoleForm& form, std::string_view message);

class Roster
{
public:
    // Departures the host's notice lists at once; every one is logged.
    static constexpr int kListedDepartures = 10;

    Roster(ConsoleForm& form, Arbitration& arbitration);

    void clientConnected();
    void clientLeft();
    void dataArrived();

    // The notice of departures; null before the first one.
    const ui::NoticeWindow* departureNotice() const { return departures_; }

private:
    ConsoleForm& form_;
    Arbitration& arbitration_;
    // A window modal to nothing: a box per departure held the host's
    // buttons and clicks while contestants kept coming and going.
    QPointer<ui::NoticeWindow> departures_;
};

}  // namespace console
