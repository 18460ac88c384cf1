/*
 * Runs one UDP search for consoles. start() opens a socket, sends the query to each target and
 * watches the socket for answers. readAnswers() keeps each new answer naming the expected TCP port
 * and raises consoleFound(). finish() reads what is left, closes the socket and raises finished().
 * stop() and the destructor close without any signal. Handlers may stop the search, so each emit
 * is followed by a check of socket_.
 */
#include "console_finder.h"

#include "wire.h"

#include <QSocketNotifier>

#include <algorithm>

ConsoleFinder::ConsoleFinder(QObject* parent) : QObject(parent) {}

void ConsoleFinder::finish()
{
    if (!isRunning())
        return;
    // Answers that came in the meantime still count.
    readAnswers();
    if (!isRunning())   // a handler stopped the search
        return;
    closeSocket();
    emit finished();
}

ConsoleFinder::~ConsoleFinder()
{
    closeSocket();
}

void ConsoleFinder::closeSocket()
{
    // Later: this may run inside the notifier's own signal.
    if (notifier_) {
        notifier_->setEnabled(false);
        notifier_->deleteLater();
        notifier_ = nullptr;
    }
    sock::closeSocket(socket_);
    socket_ = sock::kInvalidSocket;
}

void ConsoleFinder::stop()
{
    closeSocket();
}

bool ConsoleFinder::start(const std::vector<Target>& targets, int tcpPort)
{
    stop();
    found_.clear();
    tcpPort_ = tcpPort;
    if (!sock::startup())
        return false;
    std::string why;
    socket_ = sock::openUdp(0, why);
    if (socket_ == sock::kInvalidSocket)
        return false;
    bool sent = false;
    for (const Target& t : targets)
        sent = sock::sendDatagram(socket_, wire::query(), t.address, t.port) || sent;
    if (!sent) {
        closeSocket();
        return false;
    }
    notifier_ = new QSocketNotifier(socket_, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &ConsoleFinder::readAnswers);
    return true;
}

void ConsoleFinder::readAnswers()
{
    if (socket_ == sock::kInvalidSocket)
        return;
    char buffer[wire::kDatagramBytes + 1];
    // Bounded, like every read here: a flood of datagrams cannot hold the window.
    for (int i = 0; i < 64; ++i) {
        std::uint32_t address = 0;
        int port = 0;
        const long n = sock::receiveDatagram(socket_, buffer, sizeof buffer, address, port);
        if (n == sock::kWouldBlock)
            return;
        // Errors and oversized lengths skip only this datagram; the loop goes on.
        if (n < 0 || static_cast<std::size_t>(n) > sizeof buffer)
            continue;
        const auto answer = wire::parseAnswer(std::string_view(buffer, static_cast<std::size_t>(n)));
        if (!answer || answer->port != tcpPort_)
            continue;
        const std::string dotted = sock::dottedIPv4(address);
        // A console that answers more than one of the queries, one per target, is listed once by
        // its address.
        if (std::any_of(found_.begin(), found_.end(), [&](const Found& f) { return f.address == dotted; }))
            continue;
        found_.push_back({dotted, answer->name});
        emit consoleFound();
        if (socket_ == sock::kInvalidSocket)   // a handler stopped the search
            return;
    }
}
