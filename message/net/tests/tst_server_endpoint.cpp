// ServerEndpoint over loopback: naming, event order, event data, sending,
// nesting, closing, and the guards against slow, flooding or too many peers.
#include "server_endpoint.h"

#include "endpoint_events.h"
#include "loopback_peer.h"
#include "stream_connection.h"
#include "test_strings.h"
#include "wait_until.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTest>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <algorithm>
#include <chrono>
#include <memory>
#ifndef _WIN32
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <poll.h>
#include <unistd.h>
#endif

namespace {

using Lines = std::vector<std::string>;

#ifndef _WIN32
// Lowers the soft limit of open files so that `free` more descriptors can be
// opened; `saved` gets the limits to restore.
bool limitOpenFiles(int free, rlimit& saved)
{
    if (getrlimit(RLIMIT_NOFILE, &saved) != 0)
        return false;
    const int lowestFree = ::open("/dev/null", O_RDONLY);
    if (lowestFree < 0)
        return false;
    ::close(lowestFree);
    rlimit tight = saved;
    tight.rlim_cur = rlim_t(lowestFree + free);
    return setrlimit(RLIMIT_NOFILE, &tight) == 0;
}
#endif

}  // namespace

Q_DECLARE_METATYPE(sock::ReadySet::Kind)

namespace {
// The epoll path, and the portable poll path other systems take.
void addReadinessRows()
{
    QTest::addColumn<sock::ReadySet::Kind>("readiness");
    QTest::newRow("epoll") << sock::ReadySet::Kind::Best;
    QTest::newRow("poll") << sock::ReadySet::Kind::Poll;
}
}  // namespace

class tst_ServerEndpoint : public QObject
{
    Q_OBJECT

private slots:
    void namesPeersInAcceptOrder();
    void connectThenCloseRaisesConnectedThenLeft();
    void messagesReadTogetherArriveAsOneEvent();
    void dataComesBeforeDeparture();
    void departureComesWithTheLastBytes_data() { addReadinessRows(); }
    void departureComesWithTheLastBytes();
    void eventDataOnlyWhileHandled();
    void sendData_data();
    void sendData();
    void sendFromInsideHandlers();
    void nestedLoopReceivesNextEvent();
    void raisedInArrivalOrder_data() { addReadinessRows(); }
    void raisedInArrivalOrder();
    void destroyClosesEveryConnectionSilently();
    void secondListenerFailsAndSaysWhy();
    void restartListensAtOnce();
    void slowReaderGetsWholeMessagesInOrder_data() { addReadinessRows(); }
    void slowReaderGetsWholeMessagesInOrder();
    void floodArrivesInBoundedEvents();
    void acceptPausesWhenOutOfDescriptors();
    void refusesConnectionsPastTheDescriptorReserve();
    void queuesShareOneBudget();
};

void tst_ServerEndpoint::namesPeersInAcceptOrder()
{
    ServerEndpoint server(0);
    QVERIFY2(server.isListening(), server.listenError().c_str());
    QVERIFY(server.listenError().empty());
#ifndef _WIN32
    // A large room needs more descriptors than the usual soft limit.
    rlimit files{};
    QCOMPARE(getrlimit(RLIMIT_NOFILE, &files), 0);
    QCOMPARE(files.rlim_cur, files.rlim_max);
#endif
    EventLog log(server);

    LoopbackPeer a(server.localPort());
    QTRY_COMPARE(server.connectionCount(), size_t(1));
    LoopbackPeer b(server.localPort());
    QTRY_COMPARE(server.connectionCount(), size_t(2));

    // Same machine, same address, told apart by port.
    QVERIFY(a.address() != b.address());
    QCOMPARE(server.peers(), Lines({a.address(), b.address()}));
    QCOMPARE(log.lines, Lines({"connected " + a.address(), "connected " + b.address()}));
}

void tst_ServerEndpoint::connectThenCloseRaisesConnectedThenLeft()
{
    ServerEndpoint server(0);
    EventLog log(server);
    std::string peer;
    {
        LoopbackPeer p(server.localPort());
        peer = p.address();
    }
    QTRY_COMPARE(log.lines.size(), size_t(2));
    QCOMPARE(log.lines, Lines({"connected " + peer, "left " + peer + " []"}));
    QCOMPARE(server.connectionCount(), size_t(0));
}

void tst_ServerEndpoint::messagesReadTogetherArriveAsOneEvent()
{
    ServerEndpoint server(0);
    EventLog log(server);
    LoopbackPeer p(server.localPort());
    QTRY_COMPARE(log.lines.size(), size_t(1));

    QVERIFY(p.send("XS\xD5\xC5\xC8\xFD"));  // XS张三
    QVERIFY(p.send("QD"));
    QTRY_COMPARE(log.lines.size(), size_t(2));
    QCOMPARE(log.lines[1], "data " + p.address() + " XS\xD5\xC5\xC8\xFDQD");
}

void tst_ServerEndpoint::dataComesBeforeDeparture()
{
    ServerEndpoint server(0);
    EventLog log(server);
    LoopbackPeer p(server.localPort());
    const std::string peer = p.address();
    QTRY_COMPARE(log.lines.size(), size_t(1));

    QVERIFY(p.send("QD"));
    p.close();
    QTRY_COMPARE(log.lines.size(), size_t(3));
    QCOMPARE(log.lines, Lines({"connected " + peer, "data " + peer + " QD", "left " + peer + " []"}));
}

// Bytes and the close behind them, both waiting when the loop wakes: one pass
// raises the data and the departure, even though reads stop at a short piece.
void tst_ServerEndpoint::departureComesWithTheLastBytes()
{
    QFETCH(sock::ReadySet::Kind, readiness);
    ServerEndpoint server(0, nullptr, readiness);
    EventLog log(server);
    LoopbackPeer p(server.localPort());
    const std::string peer = p.address();
    QTRY_COMPARE(log.lines.size(), size_t(1));

    QVERIFY(p.send("QD"));
    p.close();
    // Both have reached this end before the loop looks.
#ifdef _WIN32
    // Windows tells a peer's close only as readability.
    QVERIFY(testsock::pollEvents(int(server.socketOf(peer)), POLLIN, 5000) != 0);
#else
    pollfd end{static_cast<int>(server.socketOf(peer)), POLLRDHUP, 0};
    QCOMPARE(::poll(&end, 1, 5000), 1);
#endif
    QCoreApplication::processEvents();
    QCOMPARE(log.lines, Lines({"connected " + peer, "data " + peer + " QD", "left " + peer + " []"}));
}

void tst_ServerEndpoint::eventDataOnlyWhileHandled()
{
    ServerEndpoint server(0);
    EventLog log(server);
    QCOMPARE(server.GetData(), std::string());
    QCOMPARE(server.GetClient(), std::string());

    LoopbackPeer p(server.localPort());
    QVERIFY(p.send(std::string("QD\0XS", 5)));  // zero bytes are carried, not cut
    QTRY_COMPARE(log.lines.size(), size_t(2));
    QCOMPARE(log.lines[1], "data " + p.address() + " " + std::string("QD\0XS", 5));
    QCOMPARE(server.GetData(), std::string());
    QCOMPARE(server.GetClient(), std::string());
}

void tst_ServerEndpoint::sendData_data()
{
    QTest::addColumn<QByteArray>("peerSuffix");  // appended to the real peer address
    QTest::addColumn<bool>("usePrefixOnly");      // drop the port's last digit instead
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QByteArray>("onWire");

    QTest::newRow("exact peer") << QByteArray() << false << QByteArray("ST") << true << QByteArray("ST");
    QTest::newRow("GBK payload") << QByteArray() << false << QByteArray("MG\xD5\xC5\xC8\xFD\r\n") << true
                                 << QByteArray("MG\xD5\xC5\xC8\xFD\r\n");
    QTest::newRow("empty data") << QByteArray() << false << QByteArray() << true << QByteArray();
    QTest::newRow("trailing space") << QByteArray(" ") << false << QByteArray("ST") << false << QByteArray();
    QTest::newRow("other port") << QByteArray("0") << false << QByteArray("ST") << false << QByteArray();
    QTest::newRow("prefix of peer") << QByteArray() << true << QByteArray("ST") << false << QByteArray();
}

void tst_ServerEndpoint::sendData()
{
    QFETCH(QByteArray, peerSuffix);
    QFETCH(bool, usePrefixOnly);
    QFETCH(QByteArray, data);
    QFETCH(bool, result);
    QFETCH(QByteArray, onWire);

    ServerEndpoint server(0);
    LoopbackPeer p(server.localPort());
    QTRY_COMPARE(server.connectionCount(), size_t(1));

    std::string peer = p.address();
    if (usePrefixOnly)
        peer.pop_back();
    peer += peerSuffix.toStdString();
    QCOMPARE(server.SendData(peer, data.toStdString()), result);
    QCOMPARE(server.SendData("", "ST"), false);

    // A marker sent next shows exactly what went before it.
    QVERIFY(server.SendData(p.address(), "ZZ"));
    const std::string expected = onWire.toStdString() + "ZZ";
    QCOMPARE(p.receive(expected.size()), expected);
}

void tst_ServerEndpoint::sendFromInsideHandlers()
{
    ServerEndpoint server(0);
    std::vector<bool> sentOnConnect, sentOnLeave;
    connect(&server, &ServerEndpoint::ClientConnected, this, [&] {
        sentOnConnect.push_back(server.SendData(server.GetClient(), "SDwelcome"));
    });
    connect(&server, &ServerEndpoint::ClientLeft, this, [&] {
        sentOnLeave.push_back(server.SendData(server.GetClient(), "ST"));
    });

    LoopbackPeer p(server.localPort());
    QTRY_COMPARE(sentOnConnect.size(), size_t(1));
    QCOMPARE(sentOnConnect[0], true);
    QCOMPARE(p.receive(9), std::string("SDwelcome"));

    p.close();
    QTRY_COMPARE(sentOnLeave.size(), size_t(1));
    QCOMPARE(sentOnLeave[0], false);  // the departing entry is already gone
}

void tst_ServerEndpoint::nestedLoopReceivesNextEvent()
{
    ServerEndpoint server(0);
    LoopbackPeer p(server.localPort());
    QTRY_COMPARE(server.connectionCount(), size_t(1));

    Lines seen;
    QEventLoop* nested = nullptr;
    connect(&server, &ServerEndpoint::DataArrived, this, [&] {
        const std::string mine = server.GetData();
        seen.push_back("outer got " + mine);
        if (mine != "QD") {
            seen.push_back("inner got " + mine);
            if (nested)
                nested->quit();
            return;
        }
        // What a message box does: a loop of its own, in which the next
        // message must still arrive.
        QEventLoop loop;
        nested = &loop;
        QTimer::singleShot(5000, &loop, &QEventLoop::quit);
        p.send("XSnext");
        loop.exec();
        nested = nullptr;
        seen.push_back("after inner, data [" + server.GetData() + "] client [" + server.GetClient()
                       + "], kept " + mine);
    });

    QVERIFY(p.send("QD"));
    QTRY_COMPARE(seen.size(), size_t(4));
    QCOMPARE(seen, Lines({"outer got QD", "outer got XSnext", "inner got XSnext",
                          "after inner, data [] client [], kept QD"}));
}

// While the loop does not run, 100 contestants send in a shuffled order; the
// events come in the order the data reached the machine, not in the order of
// the connections. A handler halfway through runs a nested loop: the rest of
// the batch, and what is sent meanwhile, is raised inside it, in order, each
// event once.
void tst_ServerEndpoint::raisedInArrivalOrder()
{
#ifdef _WIN32
    // Messages waiting together at a wake are ordered by the order they are
    // read in there (docs/architecture.md); tst_web_endpoint's orderings
    // hold the order between wakes.
    QSKIP("Windows keeps no arrival time for TCP");
#endif
    QFETCH(sock::ReadySet::Kind, readiness);
    ServerEndpoint server(0, nullptr, readiness);
    constexpr int kPeers = 100;
    std::vector<std::unique_ptr<LoopbackPeer>> peers;
    for (int i = 0; i < kPeers; ++i)
        peers.push_back(std::make_unique<LoopbackPeer>(server.localPort()));
    QVERIFY(waitUntil([&] { return server.connectionCount() == size_t(kPeers); }));

    std::vector<int> order(kPeers);
    for (int i = 0; i < kPeers; ++i)
        order[i] = (i * 37 + 11) % kPeers;   // every peer once, far from accept order

    Lines seen, expected;
    std::vector<std::chrono::system_clock::time_point> stamps;
    bool nestedDone = false;
    connect(&server, &ServerEndpoint::DataArrived, this, [&] {
        seen.push_back(server.GetData());
        stamps.push_back(server.arrivalTime());
        if (seen.size() != size_t(kPeers / 2))
            return;
        // A message box, as the first-buzz box is: late sends arrive during it.
        for (int i = 0; i < 10; ++i)
            peers[size_t(i)]->send("LATE" + std::to_string(i));
        QEventLoop loop;
        QTimer::singleShot(5000, &loop, &QEventLoop::quit);
        QTimer poll;
        connect(&poll, &QTimer::timeout, &loop, [&] {
            if (seen.size() >= size_t(kPeers + 10))
                loop.quit();
        });
        poll.start(1);
        loop.exec();
        nestedDone = true;
    });

    for (int i : order) {
        const std::string m = "QD" + std::to_string(i);
        QVERIFY(peers[size_t(i)]->send(m));
        expected.push_back(m);
    }
    for (int i = 0; i < 10; ++i)
        expected.push_back("LATE" + std::to_string(i));

    QVERIFY(waitUntil([&] { return nestedDone; }));
    QCOMPARE(seen, expected);
    QVERIFY(std::is_sorted(stamps.begin(), stamps.end()));
    QVERIFY(stamps.front().time_since_epoch().count() > 0);
    QCOMPARE(server.arrivalTime().time_since_epoch().count(), 0);
}

void tst_ServerEndpoint::destroyClosesEveryConnectionSilently()
{
    auto server = std::make_unique<ServerEndpoint>(0);
    int left = 0;
    connect(server.get(), &ServerEndpoint::ClientLeft, this, [&] { ++left; });
    LoopbackPeer a(server->localPort()), b(server->localPort());
    QTRY_COMPARE(server->connectionCount(), size_t(2));

    server.reset();
    QVERIFY(a.seesClose());
    QVERIFY(b.seesClose());
    QCOMPARE(left, 0);
}

void tst_ServerEndpoint::secondListenerFailsAndSaysWhy()
{
    ServerEndpoint first(0);
    QVERIFY(first.isListening());
    ServerEndpoint second(first.localPort());
    QVERIFY(!second.isListening());
#ifdef _WIN32
    QVERIFY(!second.listenError().empty());   // in the installation's language
#else
    QCOMPARE(second.listenError(), std::string(std::strerror(EADDRINUSE)));
#endif
    QCOMPARE(second.localPort(), -1);

    // The first one is unharmed.
    LoopbackPeer p(first.localPort());
    QTRY_COMPARE(first.connectionCount(), size_t(1));
}

void tst_ServerEndpoint::restartListensAtOnce()
{
    auto server = std::make_unique<ServerEndpoint>(0);
    const int port = server->localPort();
    LoopbackPeer p(port);
    QTRY_COMPARE(server->connectionCount(), size_t(1));
    QVERIFY(server->SendData(p.address(), "ST"));
    QCOMPARE(p.receive(2), std::string("ST"));

    // Closing first leaves this side's connection lingering on the port.
    server.reset();
    QVERIFY(p.seesClose());

    ServerEndpoint again(port);
    QVERIFY2(again.isListening(), again.listenError().c_str());
    LoopbackPeer q(port);
    QTRY_COMPARE(again.connectionCount(), size_t(1));
}

void tst_ServerEndpoint::slowReaderGetsWholeMessagesInOrder()
{
    QFETCH(sock::ReadySet::Kind, readiness);
    ServerEndpoint server(0, nullptr, readiness);
    LoopbackPeer p;
    QVERIFY(p.connectTo(server.localPort(), 4096));
    QTRY_COMPARE(server.connectionCount(), size_t(1));

    // Numbered messages of unequal sizes until the queue refuses, and a few after.
    std::string accepted;
    int refused = 0;
    for (int i = 0; i < 200000 && refused < 20; ++i) {
        std::string m = "TZ" + std::to_string(i) + ":" + std::string(500 + i % 900, char('a' + i % 26)) + ";";
        if (server.SendData(p.address(), m))
            accepted += m;
        else
            ++refused;
    }
    QCOMPARE(refused, 20);
    QVERIFY(accepted.size() > StreamConnection::kMaxQueuedBytes);

    std::string got;
    QVERIFY(waitUntil([&] {
        got += p.receiveNow();
        return got.size() >= accepted.size();
    }, 20000));
    QCOMPARE(got.size(), accepted.size());
    QVERIFY(got == accepted);
    // With the queue drained, sending works again and follows in order.
    QVERIFY(server.SendData(p.address(), "ST"));
    QCOMPARE(p.receive(2), std::string("ST"));
}

void tst_ServerEndpoint::floodArrivesInBoundedEvents()
{
    ServerEndpoint server(0);
    std::string got;
    size_t largest = 0, events = 0;
    connect(&server, &ServerEndpoint::DataArrived, this, [&] {
        const std::string d = server.GetData();
        largest = std::max(largest, d.size());
        ++events;
        got += d;
    });
    LoopbackPeer p(server.localPort());
    QTRY_COMPARE(server.connectionCount(), size_t(1));

    std::string flood;
    for (int i = 0; flood.size() < 3 * StreamConnection::kMaxReadBytes; ++i)
        flood += "QD" + std::to_string(i);
    size_t sent = 0;
    QVERIFY(waitUntil([&] {
        sent += p.sendNow(std::string_view(flood).substr(sent));
        return got.size() == flood.size();
    }, 20000));
    QVERIFY(got == flood);
    QVERIFY(largest <= StreamConnection::kMaxReadBytes);
    QVERIFY(events >= 3);
}

void tst_ServerEndpoint::acceptPausesWhenOutOfDescriptors()
{
#ifdef _WIN32
    QSKIP("Windows sockets are handles with no per-process limit to run out of");
#else
    ServerEndpoint server(0);
    int connected = 0;
    connect(&server, &ServerEndpoint::ClientConnected, this, [&] { ++connected; });
    LoopbackPeer p(server.localPort());  // waits in the backlog until accepted

    // No descriptor left: every number below the limit is taken.
    rlimit saved{};
    QVERIFY(limitOpenFiles(0, saved));

    const bool paused = waitUntil([&] { return server.isAcceptPaused(); }, 5000);
    QCOMPARE(setrlimit(RLIMIT_NOFILE, &saved), 0);
    QVERIFY(paused);
    QCOMPARE(connected, 0);
    QCOMPARE(server.connectionCount(), size_t(0));

    // Once descriptors are back the waiting contestant gets in.
    QTRY_COMPARE(connected, 1);
    QCOMPARE(server.peers(), Lines({p.address()}));
#endif
}

// Near the descriptor limit the endpoint keeps a reserve for the program:
// the surplus is accepted and closed at once, nobody waits unaccepted, and
// the server goes on.
void tst_ServerEndpoint::refusesConnectionsPastTheDescriptorReserve()
{
#ifdef _WIN32
    QSKIP("Windows sockets are handles with no per-process limit to run out of");
#else
    ServerEndpoint server(0);
    int connected = 0;
    connect(&server, &ServerEndpoint::ClientConnected, this, [&] { ++connected; });
    std::vector<std::unique_ptr<LoopbackPeer>> peers;
    for (int i = 0; i < 10; ++i)
        peers.push_back(std::make_unique<LoopbackPeer>(server.localPort()));

    rlimit saved{};
    QVERIFY(limitOpenFiles(sock::kReservedDescriptors + 3, saved));   // room for three

    int refused = 0;
    const bool settled = waitUntil([&] {
        refused = 0;
        for (auto& p : peers)
            refused += p->seesClose(0) ? 1 : 0;
        return connected + refused == 10;
    });
    QCOMPARE(setrlimit(RLIMIT_NOFILE, &saved), 0);
    QVERIFY(settled);
    QVERIFY(connected >= 1 && connected <= 3);
    QCOMPARE(server.connectionCount(), size_t(connected));
    QVERIFY(!server.isAcceptPaused());

    // With descriptors to spare again, the next contestant gets in.
    const int before = connected;
    LoopbackPeer late(server.localPort());
    QTRY_COMPARE(connected, before + 1);
    QCOMPARE(server.peers().back(), late.address());
#endif
}

// Peers that stop reading cannot make the console queue without end: past
// the budget over all connections a send is refused whole, although each
// connection's own queue has room; a reader that catches up frees its share,
// and so does a departure.
void tst_ServerEndpoint::queuesShareOneBudget()
{
    ServerEndpoint server(0);
    constexpr std::size_t kMessage = 64 * 1024;
    const std::size_t perPeer = StreamConnection::kMaxQueuedBytes / 2;
    const int peerCount = int(ServerEndpoint::kQueueBudget / perPeer) + 8;
    std::vector<std::unique_ptr<LoopbackPeer>> peers;
    for (int i = 0; i < peerCount; ++i) {
        auto p = std::make_unique<LoopbackPeer>();
        QVERIFY(p->connectTo(server.localPort(), 4096));
        peers.push_back(std::move(p));
    }
    QVERIFY(waitUntil([&] { return server.connectionCount() == size_t(peerCount); }));
    // Small system buffers, so what does not go out waits in the queues.
    for (auto& p : peers) {
        const int small = 4096;
        ::setsockopt(int(server.socketOf(p->address())), SOL_SOCKET, SO_SNDBUF,
                     reinterpret_cast<const char*>(&small), sizeof small);
    }

    const std::string message(kMessage, 'T');
    int refused = 0;
    for (auto& p : peers) {
        // Half of each connection's own limit, so only the budget can refuse.
        for (std::size_t sent = 0; sent < perPeer + kMessage; sent += kMessage)
            refused += server.SendData(p->address(), message) ? 0 : 1;
    }
    QVERIFY(refused > 0);
    QVERIFY(server.queuedBytes() <= ServerEndpoint::kQueueBudget);
    QVERIFY(server.queuedBytes() >= ServerEndpoint::kQueueBudget - kMessage);

    // A few peers read everything: their shares come back and sends succeed again.
    QVERIFY(waitUntil([&] {
        for (int i = 0; i < 4; ++i)
            peers[size_t(i)]->receiveNow();
        return server.queuedBytes() + kMessage <= ServerEndpoint::kQueueBudget;
    }, 20000));
    QVERIFY(server.SendData(peers.back()->address(), message));

    for (auto& p : peers)
        p->close();
    QVERIFY(waitUntil([&] { return server.connectionCount() == 0; }, 20000));
    QCOMPARE(server.queuedBytes(), size_t(0));
}

QTEST_GUILESS_MAIN(tst_ServerEndpoint)
#include "tst_server_endpoint.moc"
