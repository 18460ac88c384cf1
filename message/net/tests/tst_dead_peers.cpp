// A peer that stops answering without closing (cable pulled, machine dead) is
// noticed on both sides within about half a minute.
//
// The test runs in a network namespace of its own, made before Qt starts:
// taking its loopback down there makes every packet vanish, which is what a
// pulled cable looks like from either end. Where no namespace can be made the
// silent-peer case is skipped.
#include "client_endpoint.h"
#include "server_endpoint.h"
#include "own_network.h"
#include "socket_sys.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

#include <arpa/inet.h>

#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace {

int intOption(sock::Handle s, int level, int name)
{
    int value = -1;
    socklen_t len = sizeof value;
    if (::getsockopt(int(s), level, name, &value, &len) != 0)
        return -1;
    return value;
}

bool ownNetwork = false;

}  // namespace

class tst_DeadPeers : public QObject
{
    Q_OBJECT

private slots:
    // Both the console's accepted sockets and the buzzer's connecting socket
    // probe an idle peer and give up on unacknowledged data.
    void probingIsOnForBothEnds()
    {
        std::string why;
        const sock::Handle listener = sock::listenTcp(0, why);
        QVERIFY2(listener != sock::kInvalidSocket, why.c_str());
        bool inProgress = false;
        const sock::Handle connecting =
            sock::beginConnect(htonl(INADDR_LOOPBACK), sock::localPort(listener), inProgress);
        QVERIFY(connecting != sock::kInvalidSocket);
        sock::AcceptResult result{};
        sock::Handle accepted = sock::kInvalidSocket;
        QElapsedTimer waited;
        waited.start();
        while (accepted == sock::kInvalidSocket && waited.elapsed() < 5000)
            accepted = sock::acceptOne(listener, result);
        QVERIFY(accepted != sock::kInvalidSocket);

        for (const sock::Handle s : {accepted, connecting}) {
            QCOMPARE(intOption(s, SOL_SOCKET, SO_KEEPALIVE), 1);
            const int idle = intOption(s, IPPROTO_TCP, TCP_KEEPIDLE);
            const int interval = intOption(s, IPPROTO_TCP, TCP_KEEPINTVL);
            const int count = intOption(s, IPPROTO_TCP, TCP_KEEPCNT);
            const int unacknowledgedMs = intOption(s, IPPROTO_TCP, TCP_USER_TIMEOUT);
            QVERIFY(idle > 0 && interval > 0 && count > 0);
            QVERIFY2(idle + interval * count <= 30, "an idle dead peer goes unnoticed too long");
            QVERIFY(unacknowledgedMs > 0 && unacknowledgedMs <= 30000);
            QCOMPARE(intOption(s, IPPROTO_TCP, TCP_NODELAY), 1);
        }
        sock::closeSocket(accepted);
        sock::closeSocket(connecting);
        sock::closeSocket(listener);
    }

    // A console and a buzzer connected; then every packet between them is
    // lost. The console sees the contestant depart and the buzzer sees its
    // connection broken, within about 30 s. The console has a message on its
    // way too, so giving up on unacknowledged data is exercised as well as
    // probing an idle connection.
    void silentPeerIsNoticed()
    {
        if (!ownNetwork)
            QSKIP("no network namespace of its own can be made here");
        ServerEndpoint console(0);
        QVERIFY(console.isListening());
        QSignalSpy connected(&console, &ServerEndpoint::ClientConnected);
        QSignalSpy departed(&console, &ServerEndpoint::ClientLeft);
        ClientEndpoint buzzer;
        QSignalSpy broken(&buzzer, &ClientEndpoint::ConnectionBroken);
        QVERIFY(buzzer.Connect("127.0.0.1", console.localPort()));
        QTRY_COMPARE(connected.count(), 1);
        const std::vector<std::string> peers = console.peers();
        QCOMPARE(peers.size(), size_t(1));

        QVERIFY(own_network::setLoopbackUp(false));
        QElapsedTimer silent;
        silent.start();
        QVERIFY(console.SendData(peers.front(), "ST"));
        QTRY_COMPARE_WITH_TIMEOUT(departed.count(), 1, 45000);
        QTRY_COMPARE_WITH_TIMEOUT(broken.count(), 1, 45000 - int(silent.elapsed()));
        const qint64 seconds = silent.elapsed() / 1000;
        qInfo("both ends gave up after %lld s", seconds);
        QVERIFY2(seconds <= 35, "noticed too late");
        QVERIFY(own_network::setLoopbackUp(true));
    }
};

int main(int argc, char** argv)
{
    // Before QCoreApplication: a user namespace can only be entered while the
    // process has one thread.
    ownNetwork = own_network::enter();
    QCoreApplication app(argc, argv);
    tst_DeadPeers test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_dead_peers.moc"
