// The console's answer to buzzers looking for it: a UDP socket on every local
// IPv4 address that answers the query datagram (wire.h) with the console's
// host name and TCP port, and ignores everything else without a trace.
//
// Owned by the console's main window beside its server endpoint, which
// creates it only while that endpoint listens (a console that cannot take
// contestants must not invite them). Readiness arrives on the GUI thread
// through a QSocketNotifier; one wake reads at most kDatagramsPerWake
// datagrams, so a flood of queries leaves the window time to paint between
// wakes. Answers are limited by AnswerRate.
//
// Public: part of net's interface, for its users.
#pragma once

#include "answer_rate.h"
#include "socket_sys.h"
#include "text.h"

#include <QObject>

#include <cstdint>
#include <string>

class QSocketNotifier;

class DiscoveryResponder : public QObject
{
    Q_OBJECT

public:
    static constexpr int kDatagramsPerWake = 64;

    // Listens on UDP `port` (0: the system chooses, for tests) and answers
    // with `name` (GBK) and `tcpPort`.
    DiscoveryResponder(int port, text::Text name, int tcpPort, QObject* parent = nullptr);
    ~DiscoveryResponder() override;

    bool isListening() const { return socket_ != sock::kInvalidSocket; }
    // Why the port could not be had, in the system's words; empty while listening.
    const std::string& listenError() const { return listenError_; }
    int localPort() const;

    // Counts for tests and benchmarks.
    std::uint64_t answered() const { return answered_; }
    std::uint64_t ignored() const { return ignored_; }

private:
    void wake();

    sock::Handle socket_ = sock::kInvalidSocket;
    std::string listenError_;
    std::string answer_;
    QSocketNotifier* notifier_ = nullptr;
    AnswerRate rate_;
    std::uint64_t answered_ = 0;
    std::uint64_t ignored_ = 0;
};
