// ClientEndpoint against a ServerEndpoint on loopback: connecting, exchanging,
// replacing a connection, and what happens when the console goes away.
#include "client_endpoint.h"
#include "server_endpoint.h"

#include "loopback_peer.h"
#include "test_strings.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

#include <memory>

using Lines = std::vector<std::string>;

namespace {

// A port nobody listens on: bound, never listening, so a connection is refused.
class ClosedPort
{
public:
    // port_ is declared before fd_, so it already holds its initial 0 when the constructor hands
    // it to bindLoopbackPort. The socket stays open until the destructor, so port() names a bound,
    // non-listening port only while this object lives.
    ClosedPort() : fd_(bindLoopbackPort(port_)) {}
    ~ClosedPort() { testsock::closeSocket(fd_); }
    int port() const { return port_; }

private:
    int port_ = 0;
    int fd_ = -1;
};

// Records the client's two signals as strings in the order they fire, so a test can compare the
// whole sequence at once. A data entry holds the text GetData returned inside the handler.
struct ClientLog
{
    explicit ClientLog(ClientEndpoint& c)
    {
        // These connections carry no context object, so Qt removes them only when the client is
        // destroyed, not with the log.
        QObject::connect(&c, &ClientEndpoint::DataArrived, [this, &c] { lines.push_back("data " + c.GetData()); });
        QObject::connect(&c, &ClientEndpoint::ConnectionBroken, [this] { lines.push_back("broken"); });
    }
    Lines lines;
};

}  // namespace

class tst_ClientEndpoint : public QObject
{
    Q_OBJECT

private slots:
    void connectsAndExchanges();
    void connectTo_data();
    void connectTo();
    void sendWithoutConnectionFails();
    void silentAddressGivesUpInTime();
    void reconnectClosesOldConnectionSilently();
    void reconnectFromInsideHandler();
    void consoleClosingBreaksOnce();
    void dataComesBeforeBreak();
};

// Connect reports success synchronously. The server only counts the peer once its own event loop
// has accepted it, hence the QTRY_COMPARE.
void tst_ClientEndpoint::connectsAndExchanges()
{
    ServerEndpoint server(0);
    ClientEndpoint client;
    ClientLog log(client);
    QVERIFY(client.Connect("127.0.0.1", server.localPort()));
    QVERIFY(client.isConnected());
    QTRY_COMPARE(server.connectionCount(), size_t(1));
    // The peer string is the key the server's SendData needs to address this client.
    const std::string peer = server.peers()[0];

    std::string atServer;
    QObject::connect(&server, &ServerEndpoint::DataArrived, this, [&] { atServer = server.GetData(); });
    QVERIFY(client.SendData("XS\xD1\xA1\xCA\xD6" "01"));  // XS选手01
    QTRY_COMPARE(atServer, std::string("XS\xD1\xA1\xCA\xD6" "01"));
    // An empty message still counts as a successful send while connected; in
    // sendWithoutConnectionFails the same call fails.
    QVERIFY(client.SendData(""));

    QVERIFY(server.SendData(peer, "SD"));
    QTRY_COMPARE(log.lines, Lines({"data SD"}));
    // Reading again after the handler has taken the data yields nothing, so each arrival is handed
    // out once.
    QCOMPARE(client.GetData(), std::string());
}

void tst_ClientEndpoint::connectTo_data()
{
    QTest::addColumn<QByteArray>("host");
    QTest::addColumn<bool>("listening");
    QTest::addColumn<bool>("result");

    QTest::newRow("dotted address") << QByteArray("127.0.0.1") << true << true;
    // A trailing CR LF on the host must not spoil the address.
    QTest::newRow("address saved with a line break") << QByteArray("127.0.0.1\r\n") << true << true;
    QTest::newRow("other loopback address") << QByteArray("127.0.0.2") << true << true;
    QTest::newRow("host name") << QByteArray("localhost") << true << true;
    // An empty host fails even though a server is listening.
    QTest::newRow("empty host") << QByteArray() << true << false;
    QTest::newRow("nobody listening") << QByteArray("127.0.0.1") << false << false;
}

// In each row Connect, isConnected and SendData all follow the expected result. The server exists
// in every row; the unlistened row aims at ClosedPort instead.
void tst_ClientEndpoint::connectTo()
{
    QFETCH(QByteArray, host);
    QFETCH(bool, listening);
    QFETCH(bool, result);

    ServerEndpoint server(0);
    ClosedPort closed;
    const int port = listening ? server.localPort() : closed.port();
    ClientEndpoint client;
    QCOMPARE(client.Connect(host.toStdString(), port), result);
    QCOMPARE(client.isConnected(), result);
    QCOMPARE(client.SendData("QD"), result);
    if (result)
        QTRY_COMPARE(server.connectionCount(), size_t(1));
}

void tst_ClientEndpoint::sendWithoutConnectionFails()
{
    ClientEndpoint client;
    QCOMPARE(client.SendData("QD"), false);
    QCOMPARE(client.SendData(""), false);

    // A failed attempt after a good one leaves nothing to send on.
    ServerEndpoint server(0);
    QVERIFY(client.Connect("127.0.0.1", server.localPort()));
    // Connect with an empty host fails and also drops the connection made just before, which the
    // server then sees close.
    QVERIFY(!client.Connect("", server.localPort()));
    QCOMPARE(client.SendData("QD"), false);
    QTRY_COMPARE(server.connectionCount(), size_t(0));
}

void tst_ClientEndpoint::silentAddressGivesUpInTime()
{
    SilentPort silent;
    if (!silent.isSilent())
        QSKIP("this system answers a full listen queue; no silent port to try");
    ServerEndpoint server(0);
    ClientEndpoint client;
    QVERIFY(client.Connect("127.0.0.1", server.localPort()));
    QTRY_COMPARE(server.connectionCount(), size_t(1));

    // The event loop runs during the attempt: timers tick, and a Connect
    // started from one of them is turned away instead of nesting a second wait.
    int ticks = 0;
    int nestedResults = 0;
    QTimer ticker;
    // On the third 100 ms tick, during the silent attempt, a nested Connect adds 1 if refused and
    // 100 if it succeeded. The expected total of 1 shows it ran once and was turned away.
    QObject::connect(&ticker, &QTimer::timeout, this, [&] {
        if (++ticks == 3)
            nestedResults += client.Connect("127.0.0.1", server.localPort()) ? 100 : 1;
    });
    ticker.start(100);
    QElapsedTimer elapsed;
    elapsed.start();
    QVERIFY(!client.Connect("127.0.0.1", silent.port()));
    const qint64 ms = elapsed.elapsed();
    ticker.stop();
    // The attempt must end near the client's own limit: no earlier than kAttemptLimitMs less 200
    // ms of slack, and within 5 s. The elapsed time is printed on failure.
    QVERIFY2(ms >= ClientEndpoint::kAttemptLimitMs - 200 && ms <= 5000, qPrintable(QString::number(ms)));
    // At 100 ms per tick, 20 ticks mean the event loop kept running for at least two seconds of
    // the wait.
    QVERIFY(ticks >= 20);
    QCOMPARE(nestedResults, 1);
    QVERIFY(!client.isConnected());
    QCOMPARE(client.SendData("QD"), false);
    // The old connection was closed before the attempt began.
    QTRY_COMPARE(server.connectionCount(), size_t(0));

    // The next attempt starts afresh.
    QVERIFY(client.Connect("127.0.0.1", server.localPort()));
    QTRY_COMPARE(server.connectionCount(), size_t(1));
}

void tst_ClientEndpoint::reconnectClosesOldConnectionSilently()
{
    ServerEndpoint server(0);
    Lines atServer;
    QObject::connect(&server, &ServerEndpoint::ClientConnected, this, [&] { atServer.push_back("connected"); });
    QObject::connect(&server, &ServerEndpoint::ClientLeft, this, [&] { atServer.push_back("left " + server.GetClient()); });

    ClientEndpoint client;
    ClientLog log(client);
    QVERIFY(client.Connect("127.0.0.1", server.localPort()));
    QTRY_COMPARE(server.connectionCount(), size_t(1));
    const std::string old = server.peers()[0];

    QVERIFY(client.Connect("127.0.0.1", server.localPort()));
    // Three server events are expected: the first connection, then the second connection and the
    // old peer's departure in either order, which the check below accepts in both positions.
    QTRY_COMPARE(atServer.size(), size_t(3));
    QCOMPARE(server.connectionCount(), size_t(1));
    QVERIFY(server.peers()[0] != old);
    QVERIFY(atServer[1] == "left " + old || atServer[2] == "left " + old);
    // The client reports nothing: replacing its connection emits neither data nor a break.
    QCOMPARE(log.lines, Lines());
}

void tst_ClientEndpoint::reconnectFromInsideHandler()
{
    ServerEndpoint server(0);
    ClientEndpoint client;
    QVERIFY(client.Connect("127.0.0.1", server.localPort()));
    QTRY_COMPARE(server.connectionCount(), size_t(1));

    int broken = 0;
    Lines data;
    QObject::connect(&client, &ClientEndpoint::ConnectionBroken, this, [&] { ++broken; });
    // Only the first arrival reconnects; the second arrives on the new connection.
    QObject::connect(&client, &ClientEndpoint::DataArrived, this, [&] {
        data.push_back(client.GetData());
        if (data.size() == 1)
            QVERIFY(client.Connect("127.0.0.1", server.localPort()));
    });
    // The old connection is replaced while its own read is being handled, and
    // then closed by the console side too.
    QVERIFY(server.SendData(server.peers()[0], "ST"));
    QTRY_COMPARE(data.size(), size_t(1));
    // Waits until the old connection is gone from the server, leaving the new one as peers()[0]
    // for the next send.
    QTRY_COMPARE(server.connectionCount(), size_t(1));
    QVERIFY(server.SendData(server.peers()[0], "SD"));
    QTRY_COMPARE(data, Lines({"ST", "SD"}));
    // Closing the replaced connection from either side never surfaces as ConnectionBroken.
    QCOMPARE(broken, 0);
}

void tst_ClientEndpoint::consoleClosingBreaksOnce()
{
    auto server = std::make_unique<ServerEndpoint>(0);
    ClientEndpoint client;
    ClientLog log(client);
    QVERIFY(client.Connect("127.0.0.1", server->localPort()));
    QTRY_COMPARE(server->connectionCount(), size_t(1));

    // Destroying the server closes the client's connection from the far end.
    server.reset();
    QTRY_COMPARE(log.lines, Lines({"broken"}));
    // Extra event loop passes give a second break notification the chance to appear; none may.
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    QCOMPARE(log.lines, Lines({"broken"}));

    // Half-open: sends go to the system, which soon refuses; the process
    // survives the peer being gone.
    QVERIFY(client.isConnected());
    for (int i = 0; i < 5; ++i)
        client.SendData("QD");
    // QTRY_COMPARE repeats the send until one returns false, so any number of sends may be
    // accepted first.
    QTRY_COMPARE(client.SendData("QD"), false);
}

void tst_ClientEndpoint::dataComesBeforeBreak()
{
    auto server = std::make_unique<ServerEndpoint>(0);
    ClientEndpoint client;
    ClientLog log(client);
    QVERIFY(client.Connect("127.0.0.1", server->localPort()));
    QTRY_COMPARE(server->connectionCount(), size_t(1));

    QVERIFY(server->SendData(server->peers()[0], "MG\xD3\xC5\xCF\xC8"));  // MG优先
    // The server is destroyed right after queueing the data. The client must still report the data
    // first and the break second.
    server.reset();
    QTRY_COMPARE(log.lines.size(), size_t(2));
    QCOMPARE(log.lines, Lines({"data MG\xD3\xC5\xCF\xC8", "broken"}));
}

QTEST_GUILESS_MAIN(tst_ClientEndpoint)
#include "tst_client_endpoint.moc"
