// The send budget of the console's endpoint under peers that stop reading,
// as on a LAN: the test runs in a network namespace of its own whose loopback
// has an MTU of 1500, and the silent peers' receive buffers are small, so
// first writes come back short. Every byte that waits counts: the sum queued
// never passes the budget, a refused message is refused whole, and readers
// get every message they were sent, whole and in order (a reader is refused
// one only when the budget has no room for all of it).
#include "server_endpoint.h"

#include "loopback_peer.h"
#include "own_network.h"
#include "socket_sys.h"
#include "stream_connection.h"
#include "wait_until.h"

#include <QCoreApplication>
#include <QTest>

#include <sys/socket.h>

#include <memory>
#include <string>
#include <vector>

namespace {

bool ownNetwork = false;

struct Contestant {
    std::unique_ptr<LoopbackPeer> peer;
    std::string address;
    std::string sent;       // every message the endpoint took for it, in order
    std::string received;
};

// A message that names itself, so a torn or misplaced one shows.
std::string message(int number, std::size_t size)
{
    std::string m = "TZ" + std::to_string(number) + ":";
    m.resize(size, char('a' + number % 26));
    m.back() = ';';
    return m;
}

}  // namespace

class tst_QueueBudget : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        if (!ownNetwork)
            QSKIP("no network namespace of its own can be made here");
    }

    // What a peer that stops reading holds in the system is bounded too.
    void acceptedConnectionsHaveAFixedSendBuffer()
    {
        ServerEndpoint server(0);
        LoopbackPeer p(server.localPort());
        QVERIFY(waitUntil([&] { return server.connectionCount() == 1; }));
        int size = 0;
        socklen_t length = sizeof size;
        QCOMPARE(::getsockopt(int(server.socketOf(p.address())), SOL_SOCKET, SO_SNDBUF, &size, &length), 0);
        // Linux reports twice what was asked, its bookkeeping included.
        QVERIFY2(size >= sock::kAcceptedSendBuffer && size <= 2 * sock::kAcceptedSendBuffer,
                 std::to_string(size).c_str());
    }

    void everyQueuedByteCounts()
    {
        ServerEndpoint server(0);
        std::vector<Contestant> silent(80), readers(2);
        for (Contestant& c : silent) {
            c.peer = std::make_unique<LoopbackPeer>();
            QVERIFY(c.peer->connectTo(server.localPort(), 4096));
            c.address = c.peer->address();
        }
        for (Contestant& c : readers) {
            c.peer = std::make_unique<LoopbackPeer>(server.localPort());
            c.address = c.peer->address();
        }
        QVERIFY(waitUntil([&] { return server.connectionCount() == silent.size() + readers.size(); }));

        // Broadcasts of sizes that cut first writes short, some larger than a
        // connection's queue, until the budget has refused plenty.
        const std::size_t sizes[] = {2, 300 << 10, (3 << 20) / 2, 2, 700 << 10, 3 << 20, 64 << 10};
        int refused = 0, number = 0;
        std::size_t peak = 0;
        for (int round = 0; round < 4; ++round) {
            for (const std::size_t size : sizes) {
                // As a broadcast sends it: one copy for every connection.
                const auto m = std::make_shared<const std::string>(message(number++, size));
                for (auto* group : {&silent, &readers}) {
                    for (Contestant& c : *group) {
                        const std::size_t before = server.queuedBytes();
                        if (server.SendData(c.address, m)) {
                            c.sent += *m;
                        } else {
                            ++refused;
                            // A reader's queue is empty: only the budget refuses it.
                            if (group == &readers)
                                QVERIFY(before + m->size() > ServerEndpoint::kQueueBudget);
                        }
                        peak = std::max(peak, server.queuedBytes());
                        // Past the budget only by small messages behind short queues.
                        const std::size_t bound = ServerEndpoint::kQueueBudget
                                                  + (silent.size() + readers.size())
                                                        * (StreamConnection::kSmallBacklog
                                                           + StreamConnection::kSmallMessage);
                        QVERIFY2(server.queuedBytes() <= bound, std::to_string(server.queuedBytes()).c_str());
                    }
                }
                // The readers read as they go.
                QVERIFY(waitUntil([&] {
                    bool all = true;
                    for (Contestant& r : readers) {
                        r.received += r.peer->receiveNow();
                        all = all && r.received.size() >= r.sent.size();
                    }
                    return all;
                }, 20000));
            }
        }
        qInfo("%d sends refused; at most %zu bytes queued of %zu", refused, peak,
              ServerEndpoint::kQueueBudget);
        QVERIFY(refused > 0);
        QVERIFY(peak > ServerEndpoint::kQueueBudget / 2);
        for (Contestant& r : readers)
            QVERIFY(r.received == r.sent);

        // The silent peers read at last: each gets exactly what was taken for
        // it, nothing of a refused message.
        QVERIFY(waitUntil([&] {
            bool all = true;
            for (Contestant& c : silent) {
                c.received += c.peer->receiveNow();
                all = all && c.received.size() >= c.sent.size();
            }
            return all;
        }, 60000));
        for (Contestant& c : silent) {
            QCOMPARE(c.received.size(), c.sent.size());
            QVERIFY(c.received == c.sent);
        }
        QVERIFY(waitUntil([&] { return server.queuedBytes() == 0; }));
    }
};

int main(int argc, char** argv)
{
    // Before QCoreApplication: a namespace can only be entered while the
    // process has one thread.
    ownNetwork = own_network::enter() && own_network::setLoopbackMtu(1500);
    QCoreApplication app(argc, argv);
    tst_QueueBudget test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_queue_budget.moc"
