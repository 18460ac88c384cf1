// The roster 超级列表框1 (one row per accepted connection, keyed by peer
// address, never shrinking), the handlers of 服务器1's three events, the log
// 编辑框1 and BroadcastToRoster, the console's only way of sending.
#pragma once

#include "notice_window.h"
#include "text.h"

#include <QPointer>

#include <cstddef>
#include <string_view>

namespace console {

class Arbitration;
class ConsoleForm;

// The log carries at most this much of one message's payload.
inline constexpr std::size_t kMaxLoggedPayload = 512;
// The log keeps about this many of its latest lines.
inline constexpr std::size_t kMaxLogLines = 5000;

// The log line of one inbound message: its code, " :", the sender and the
// payload, cut after kMaxLoggedPayload bytes with a note of how much was left out.
text::Text logLine(std::string_view code, std::string_view peer, std::string_view payload);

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
