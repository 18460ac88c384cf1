/*
 * Answers discovery queries on a UDP port. The constructor composes the fixed answer once and
 * opens the socket. Each notifier wake reads up to kDatagramsPerWake datagrams and sends the
 * answer back to each query's source when AnswerRate allows. Rejected or rate-limited datagrams
 * only raise ignored_.
 */
#include "discovery_responder.h"

#include "wire.h"

#include <QSocketNotifier>

DiscoveryResponder::DiscoveryResponder(int port, text::Text name, int tcpPort, QObject* parent)
    : QObject(parent)
    , answer_(wire::composeAnswer(tcpPort, name))
    , rate_(wire::kAnswersPerSecond, wire::kAnswerBurst, wire::kAnswersPerSecondInAll)
{
    // On failure listenError_ holds the reason and no socket or notifier exists, so isListening()
    // is false.
    if (!sock::startup()) {
        listenError_ = sock::lastErrorText();
        return;
    }
    socket_ = sock::openUdp(port, listenError_);
    if (socket_ == sock::kInvalidSocket)
        return;
    notifier_ = new QSocketNotifier(socket_, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &DiscoveryResponder::wake);
}

DiscoveryResponder::~DiscoveryResponder()
{
    if (notifier_)
        notifier_->setEnabled(false);
    sock::closeSocket(socket_);
}

int DiscoveryResponder::localPort() const
{
    return isListening() ? sock::localPort(socket_) : -1;
}

void DiscoveryResponder::wake()
{
    // One byte more than a query: a longer datagram shows as such.
    char buffer[wire::kDatagramBytes + 1];
    for (int i = 0; i < kDatagramsPerWake; ++i) {
        std::uint32_t address = 0;
        int port = 0;
        const long n = sock::receiveDatagram(socket_, buffer, sizeof buffer, address, port);
        if (n < 0)
            return;   // nothing more waits (or an error the next wake meets again)
        const bool whole = static_cast<std::size_t>(n) <= sizeof buffer;
        if (!whole || !wire::isQuery(std::string_view(buffer, static_cast<std::size_t>(n)))
            || port < 1 || !rate_.allow(address, sock::steadyNs())) {
            ++ignored_;
            continue;
        }
        if (sock::sendDatagram(socket_, answer_, address, port))
            ++answered_;
    }
}
