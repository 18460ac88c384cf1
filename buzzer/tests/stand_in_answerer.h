// A stand-in for a console's answer to the search, on a loopback address of
// its own (127.0.0.2, 127.0.0.3, ...), so that several "consoles" answer from
// different addresses inside one test. Answers each query with the answer
// datagram, at once or when told.
//
// Internal to buzzer/tests/: used by its own files and tests only.
#pragma once

#include "udp_peer.h"
#include "wire.h"

#include <QObject>
#include <QSocketNotifier>

#include <string>
#include <utility>
#include <vector>

class StandInAnswerer
{
public:
    StandInAnswerer(const char* address, int port, std::string name, int tcpPort, bool answerAtOnce = true)
        : peer_(address, port), address_(address), answer_(wire::composeAnswer(tcpPort, name)),
          atOnce_(answerAtOnce), notifier_(peer_.fd(), QSocketNotifier::Read)
    {
        QObject::connect(&notifier_, &QSocketNotifier::activated, &notifier_, [this] {
            std::string datagram, from;
            int port = 0;
            if (!peer_.receive(datagram, 0, &from, &port) || !wire::isQuery(datagram))
                return;
            asked_.push_back({from, port});
            if (atOnce_)
                answerAll();
        });
    }

    bool isBound() const { return peer_.isBound(); }
    int port() const { return peer_.port(); }
    int queries() const { return int(asked_.size()) + answered_; }

    // Answers every query heard so far.
    void answerAll()
    {
        for (const auto& [address, port] : asked_)
            peer_.sendTo(answer_, port, address.c_str());
        answered_ += int(asked_.size());
        asked_.clear();
    }

private:
    UdpPeer peer_;
    std::string address_;
    std::string answer_;
    bool atOnce_;
    std::vector<std::pair<std::string, int>> asked_;   // who asked: address, port
    int answered_ = 0;
    QSocketNotifier notifier_;
};
