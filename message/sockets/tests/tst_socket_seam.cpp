// The socket seam itself, where its two implementations (POSIX, Winsock)
// must agree although their systems differ: who may bind a port, addresses
// as typed, datagrams after an unreachable peer, arrival stamps, and which
// sockets a started program could inherit.
#include "socket_sys.h"

#include "loopback_peer.h"

#include <QTest>

#ifdef _WIN32
#include <windows.h>
#endif

#include <string>
#include <thread>

namespace {

std::uint32_t loopback() { return htonl(INADDR_LOOPBACK); }

// Reads one datagram, waiting up to about a second for it.
long receiveWithin(sock::Handle s, char* buffer, std::size_t length, std::uint32_t& from, int& port)
{
    for (int i = 0; i < 100; ++i) {
        const long n = sock::receiveDatagram(s, buffer, length, from, port);
        if (n != sock::kWouldBlock)
            return n;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return sock::kWouldBlock;
}

}  // namespace

class tst_SocketSeam : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(sock::startup()); }
    void portsAreHeldExclusively();
    void listenerRebindsWhileOldConnectionsLinger();
    void addressesAsTyped_data();
    void addressesAsTyped();
    void unreachablePeerDoesNotStopDatagrams();
    void oversizedDatagramIsKnownAsSuch();
    void readIsStampedBetweenSendAndRead();
    void socketsAreNotInherited();
};

// A second program on the same port fails, over TCP and UDP alike; Windows
// would let one that asks for reuse share it unless the first holds it alone.
void tst_SocketSeam::portsAreHeldExclusively()
{
    std::string why;
    const sock::Handle first = sock::listenTcp(0, why);
    QVERIFY2(first != sock::kInvalidSocket, why.c_str());
    const int port = sock::localPort(first);
    const sock::Handle second = sock::listenTcp(port, why);
    QCOMPARE(second, sock::kInvalidSocket);
    QVERIFY(!why.empty());

    const sock::Handle udp = sock::openUdp(0, why);
    QVERIFY2(udp != sock::kInvalidSocket, why.c_str());
    const sock::Handle udpAgain = sock::openUdp(sock::localPort(udp), why);
    QCOMPARE(udpAgain, sock::kInvalidSocket);
    QVERIFY(!why.empty());

    // A peer that asks to share the port is refused too.
    const int taker = testsock::openSocket(SOCK_STREAM);
    int on = 1;
    ::setsockopt(taker, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&on), sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    const bool bound = ::bind(taker, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0
                       && ::listen(taker, 1) == 0;
    testsock::closeSocket(taker);
    QVERIFY2(!bound, "a second listener took the port");

    sock::closeSocket(udp);
    sock::closeSocket(first);
}

// A console closed and started again at once listens again, although the
// connections it closed linger on the port.
void tst_SocketSeam::listenerRebindsWhileOldConnectionsLinger()
{
    std::string why;
    const sock::Handle listener = sock::listenTcp(0, why);
    QVERIFY2(listener != sock::kInvalidSocket, why.c_str());
    const int port = sock::localPort(listener);
    LoopbackPeer peer(port);
    QVERIFY(peer.isOpen());
    sock::Handle accepted = sock::kInvalidSocket;
    for (int i = 0; i < 100 && accepted == sock::kInvalidSocket; ++i) {
        sock::AcceptResult result;
        accepted = sock::acceptOne(listener, result);
        if (accepted == sock::kInvalidSocket)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    QVERIFY(accepted != sock::kInvalidSocket);
    // This side closes first, so its end lingers.
    sock::closeSocket(accepted);
    sock::closeSocket(listener);
    QVERIFY(peer.seesClose());

    const sock::Handle again = sock::listenTcp(port, why);
    QVERIFY2(again != sock::kInvalidSocket, why.c_str());
    sock::closeSocket(again);
}

// Addresses as the host types them into ip.txt: inet_aton's grammar on both
// systems (Windows has no inet_aton).
void tst_SocketSeam::addressesAsTyped_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QByteArray>("dotted");

    QTest::newRow("plain") << QByteArray("192.168.1.20") << true << QByteArray("192.168.1.20");
    QTest::newRow("line break after") << QByteArray("10.0.0.5\r\n") << true << QByteArray("10.0.0.5");
    QTest::newRow("space then words") << QByteArray("10.0.0.5 console") << true << QByteArray("10.0.0.5");
    QTest::newRow("zero byte ends it") << QByteArray("10.0.0.5\0x", 10) << true << QByteArray("10.0.0.5");
    QTest::newRow("three parts") << QByteArray("10.1.513") << true << QByteArray("10.1.2.1");
    QTest::newRow("two parts") << QByteArray("127.1") << true << QByteArray("127.0.0.1");
    QTest::newRow("one number") << QByteArray("3232235777") << true << QByteArray("192.168.1.1");
    QTest::newRow("hex and octal") << QByteArray("0xC0.0250.0x1.012") << true << QByteArray("192.168.1.10");
    QTest::newRow("broadcast") << QByteArray("255.255.255.255") << true << QByteArray("255.255.255.255");
    QTest::newRow("empty") << QByteArray("") << false << QByteArray();
    QTest::newRow("space before") << QByteArray(" 10.0.0.5") << false << QByteArray();
    QTest::newRow("letter O for zero") << QByteArray("192.168.1.2O") << false << QByteArray();
    QTest::newRow("part too large") << QByteArray("192.168.256.1") << false << QByteArray();
    QTest::newRow("last part too large") << QByteArray("10.1.65536") << false << QByteArray();
    QTest::newRow("five parts") << QByteArray("1.2.3.4.5") << false << QByteArray();
    QTest::newRow("trailing dot") << QByteArray("1.2.3.") << false << QByteArray();
    QTest::newRow("8 in octal") << QByteArray("010.08.1.1") << false << QByteArray();
    QTest::newRow("0x alone") << QByteArray("0x.1.1.1") << false << QByteArray();
    QTest::newRow("beyond 32 bits") << QByteArray("4294967296") << false << QByteArray();
    QTest::newRow("host name") << QByteArray("console.local") << false << QByteArray();
    QTest::newRow("sign") << QByteArray("+1.2.3.4") << false << QByteArray();
}

void tst_SocketSeam::addressesAsTyped()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, valid);
    QFETCH(QByteArray, dotted);

    std::uint32_t address = 0x12345678;
    QCOMPARE(sock::parseIPv4(std::string_view(text.constData(), size_t(text.size())), address), valid);
    if (valid)
        QCOMPARE(QByteArray::fromStdString(sock::dottedIPv4(address)), dotted);
}

// A finder that has gone answers the console's reply with "port
// unreachable"; Windows would report that on the console's next receive as
// a failure of its own socket, and the next search would go unheard.
void tst_SocketSeam::unreachablePeerDoesNotStopDatagrams()
{
    std::string why;
    const sock::Handle responder = sock::openUdp(0, why);
    QVERIFY2(responder != sock::kInvalidSocket, why.c_str());
    const sock::Handle gone = sock::openUdp(0, why);
    const int gonePort = sock::localPort(gone);
    sock::closeSocket(gone);
    QVERIFY(sock::sendDatagram(responder, "reply", loopback(), gonePort));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));   // the unreachable answer comes back

    const sock::Handle finder = sock::openUdp(0, why);
    QVERIFY(sock::sendDatagram(finder, "search", loopback(), sock::localPort(responder)));
    char buffer[64];
    std::uint32_t from = 0;
    int port = 0;
    const long n = receiveWithin(responder, buffer, sizeof buffer, from, port);
    QCOMPARE(n, 6L);
    QCOMPARE(std::string(buffer, 6), std::string("search"));
    QCOMPARE(port, sock::localPort(finder));
    sock::closeSocket(finder);
    sock::closeSocket(responder);
}

void tst_SocketSeam::oversizedDatagramIsKnownAsSuch()
{
    std::string why;
    const sock::Handle a = sock::openUdp(0, why);
    const sock::Handle b = sock::openUdp(0, why);
    QVERIFY(sock::sendDatagram(b, std::string(100, 'x'), loopback(), sock::localPort(a)));
    QVERIFY(sock::sendDatagram(b, "next", loopback(), sock::localPort(a)));
    char buffer[16];
    std::uint32_t from = 0;
    int port = 0;
    const long n = receiveWithin(a, buffer, sizeof buffer, from, port);
    QVERIFY2(n > long(sizeof buffer), qPrintable(QString::number(n)));
    QCOMPARE(port, sock::localPort(b));
    // The oversized one is gone; the next one reads whole.
    QCOMPARE(receiveWithin(a, buffer, sizeof buffer, from, port), 4L);
    QCOMPARE(std::string(buffer, 4), std::string("next"));
    sock::closeSocket(a);
    sock::closeSocket(b);
}

// Where the system keeps no arrival time the read is stamped by the clock:
// never before the data was sent, never after the read returned. A kernel's
// stamp holds the same bounds.
void tst_SocketSeam::readIsStampedBetweenSendAndRead()
{
    sock::keepStampingArrivals();
    std::string why;
    const sock::Handle listener = sock::listenTcp(0, why);
    LoopbackPeer peer(sock::localPort(listener));
    sock::Handle s = sock::kInvalidSocket;
    for (int i = 0; i < 100 && s == sock::kInvalidSocket; ++i) {
        sock::AcceptResult result;
        s = sock::acceptOne(listener, result);
        if (s == sock::kInvalidSocket)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    QVERIFY(s != sock::kInvalidSocket);

    const sock::ArrivalNs beforeSend = sock::nowNs();
    QVERIFY(peer.send("QD"));
    char c = 0;
    sock::ArrivalNs arrived = 0;
    long n = sock::kWouldBlock;
    for (int i = 0; i < 100 && n == sock::kWouldBlock; ++i) {
        n = sock::receiveStamped(s, &c, 1, arrived);
        if (n == sock::kWouldBlock)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const sock::ArrivalNs afterRead = sock::nowNs();
    QCOMPARE(n, 1L);
    QCOMPARE(c, 'Q');
#ifdef _WIN32
    QVERIFY(arrived != 0);   // the clock never fails to say
#else
    // The kernel does not stamp every loopback segment; the endpoints read
    // the clock then. A stamp it gives must hold the same bounds.
#endif
    QVERIFY2(arrived == 0 || (arrived >= beforeSend && arrived <= afterRead),
             qPrintable(QStringLiteral("%1 not in [%2, %3]").arg(arrived).arg(beforeSend).arg(afterRead)));
    sock::closeSocket(s);
    sock::closeSocket(listener);
}

// A program the console starts (the browser, the guide) must not hold its
// ports open after it exits: POSIX closes on exec, Windows must be told.
void tst_SocketSeam::socketsAreNotInherited()
{
#ifndef _WIN32
    QSKIP("POSIX sockets are opened close-on-exec; the POSIX tests of the endpoints hold them");
#else
    std::string why;
    const sock::Handle listener = sock::listenTcp(0, why);
    const sock::Handle udp = sock::openUdp(0, why);
    bool inProgress = false;
    const sock::Handle connecting = sock::beginConnect(loopback(), sock::localPort(listener), inProgress);
    sock::Handle accepted = sock::kInvalidSocket;
    for (int i = 0; i < 100 && accepted == sock::kInvalidSocket; ++i) {
        sock::AcceptResult result;
        accepted = sock::acceptOne(listener, result);
        if (accepted == sock::kInvalidSocket)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const struct {
        const char* name;
        sock::Handle s;
    } sockets[] = {{"listener", listener}, {"datagrams", udp}, {"connecting", connecting}, {"accepted", accepted}};
    for (const auto& row : sockets) {
        QVERIFY2(row.s != sock::kInvalidSocket, row.name);
        DWORD flags = 0;
        QVERIFY2(::GetHandleInformation(reinterpret_cast<HANDLE>(row.s), &flags), row.name);
        QVERIFY2((flags & HANDLE_FLAG_INHERIT) == 0, row.name);
    }
    for (const auto& row : sockets)
        sock::closeSocket(row.s);
#endif
}

QTEST_APPLESS_MAIN(tst_SocketSeam)
#include "tst_socket_seam.moc"
