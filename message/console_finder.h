// The buzzer's search for consoles: sends the query datagram (wire.h) to the
// addresses it is given (the broadcast address of each interface) and
// collects the consoles that answer within kWaitMs.
//
// Owned by the buzzer's console search (buzzer/console_search.h). It never
// waits itself: answers arrive through a QSocketNotifier and the end through
// a timer, both on the GUI thread, so the window keeps working meanwhile.
// found() lists each console once, by its address, in the order they
// answered; answers for another TCP port than the one the buzzer connects to
// are left out, since a click could not reach that console.
#pragma once

#include "socket_sys.h"
#include "text.h"

#include <QObject>
#include <QTimer>

#include <cstdint>
#include <string>
#include <vector>

class QSocketNotifier;

class ConsoleFinder : public QObject
{
    Q_OBJECT

public:
    static constexpr int kWaitMs = 1000;

    struct Target {
        std::uint32_t address;   // network byte order
        int port;
    };
    struct Found {
        std::string address;     // dotted IPv4, the answer's source
        text::Text name;         // the console's host name, GBK
    };

    explicit ConsoleFinder(QObject* parent = nullptr);
    ~ConsoleFinder() override;

    // Starts a search afresh (a running one is dropped): queries every target
    // and listens for answers naming `tcpPort`. False when nothing could be
    // sent; then no signal follows.
    bool start(const std::vector<Target>& targets, int tcpPort);
    void stop();
    bool isRunning() const { return socket_ != sock::kInvalidSocket; }

    const std::vector<Found>& found() const { return found_; }

signals:
    // A console not heard before answered: found().back().
    void consoleFound();
    // The wait is over (not raised by stop()).
    void finished();

private:
    void readAnswers();
    void closeSocket();

    sock::Handle socket_ = sock::kInvalidSocket;
    QSocketNotifier* notifier_ = nullptr;
    QTimer deadline_;
    int tcpPort_ = 0;
    std::vector<Found> found_;
};
