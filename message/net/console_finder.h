// The buzzer's search for consoles: sends the query datagram (wire.h) to the
// addresses it is given (the broadcast address of each interface) and
// collects the consoles that answer until its owner calls finish(), which
// it does kWaitMs after the start.
//
// Owned by the buzzer's console search (buzzer/console_search.h), whose timer
// ends the wait. The finder never waits itself: answers arrive through a
// QSocketNotifier on the GUI thread, so the window keeps working meanwhile.
// found() lists each console once, by its address, in the order they
// answered; answers for another TCP port than the one the buzzer connects to
// are left out, since a click could not reach that console.
//
// Public: part of net's interface, for its users.
#pragma once

#include "socket_sys.h"
#include "text.h"

#include <QObject>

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
    // The wait is over: takes the answers that came meanwhile, then raises
    // finished(). Nothing while no search runs.
    void finish();
    // Drops the search without finished().
    void stop();
    bool isRunning() const { return socket_ != sock::kInvalidSocket; }

    const std::vector<Found>& found() const { return found_; }

signals:
    // A console not heard before answered: found().back().
    void consoleFound();
    // finish() ended the search.
    void finished();

private:
    void readAnswers();
    void closeSocket();

    sock::Handle socket_ = sock::kInvalidSocket;
    QSocketNotifier* notifier_ = nullptr;
    int tcpPort_ = 0;
    std::vector<Found> found_;
};
