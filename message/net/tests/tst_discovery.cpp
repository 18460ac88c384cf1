// Finding the console: the query and answer bytes, the answer rate, and the
// console's responder on a loopback port of the system's choosing.
#include "answer_rate.h"
#include "console_finder.h"
#include "discovery_responder.h"
#include "wire.h"

#include "test_strings.h"
#include "udp_peer.h"

#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <arpa/inet.h>


using std::string;

namespace {

// Converts dotted text to the 32-bit address in network byte order, as in_addr holds it. Text that
// inet_pton rejects leaves the zeroed address.
std::uint32_t ipv4(const char* dotted)
{
    in_addr a{};
    ::inet_pton(AF_INET, dotted, &a);
    return a.s_addr;
}

// One millisecond in nanoseconds, the time unit these tests pass to AnswerRate::allow.
constexpr std::int64_t kMs = 1000000;

}  // namespace

class tst_Discovery : public QObject
{
    Q_OBJECT

private slots:
    void queryBytes();
    void answer_data();
    void answer();
    void notAnAnswer_data();
    void notAnAnswer();
    void rate_data();
    void rate();
    void senderTableStaysBounded();
    void responderIgnoresAllButTheQuery_data();
    void responderIgnoresAllButTheQuery();
    void finderCollectsEachConsoleOnce();
};

void tst_Discovery::queryBytes()
{
    const string q = wire::query();
    // The query is fixed at 64 bytes: an 8-byte magic followed by 56 zero bytes.
    QCOMPARE(q.size(), size_t(64));
    QCOMPARE(q.substr(0, 8), string("QBFIND/1"));
    QCOMPARE(q.substr(8), string(56, '\0'));
    QVERIFY(wire::isQuery(q));
}

void tst_Discovery::answer_data()
{
    QTest::addColumn<int>("port");
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("bytes");
    // An answer is the magic, the TCP port in two bytes, then the name with no terminator. The
    // port 1 row shows the high byte first.
    QTest::newRow("ASCII name") << 6767 << QByteArray("host-pc")
                                << QByteArray("QBHERE/1\x1A\x6F" "host-pc");
    // An empty name leaves a 10-byte answer that still parses.
    QTest::newRow("empty name") << 6767 << QByteArray() << QByteArray("QBHERE/1\x1A\x6F");
    // 主持 D6F7 B3D6
    QTest::newRow("GBK name") << 1 << QByteArray("\xD6\xF7\xB3\xD6")
                              << QByteArray("QBHERE/1\x00\x01\xD6\xF7\xB3\xD6", 14);
    // 27 double-byte characters fill the 54 bytes; one more byte than that
    // would split the 28th, so the name stops before it.
    QByteArray gbk28;
    for (int i = 0; i < 28; ++i)
        gbk28 += "\xD6\xF7";
    // With the leading "a" the name would be 57 bytes. "a" plus 26 characters make 53 bytes, and
    // the 27th would need bytes 54 and 55, so only 52 bytes of pairs follow.
    QTest::newRow("long GBK name cut on a character") << 6767 << (QByteArray("a") + gbk28)
                                                      << (QByteArray("QBHERE/1\x1A\x6F" "a") + gbk28.left(52));
    // Single-byte text is cut exactly at 54, giving a 64-byte answer, the size of the query.
    QTest::newRow("long ASCII name cut at 54 bytes") << 6767 << QByteArray(80, 'x')
                                                     << (QByteArray("QBHERE/1\x1A\x6F") + QByteArray(54, 'x'));
}

void tst_Discovery::answer()
{
    QFETCH(int, port);
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, bytes);
    const string composed = wire::composeAnswer(port, name.toStdString());
    QCOMPARE(composed, bytes.toStdString());
    // In every row the composed answer stays within the query's length.
    QVERIFY(composed.size() <= wire::query().size());
    const auto parsed = wire::parseAnswer(composed);
    QVERIFY(parsed);
    QCOMPARE(parsed->port, port);
    // The parsed name is whatever follows the 8-byte magic and 2-byte port, so the cut name, not
    // the one passed in, comes back.
    QCOMPARE(parsed->name, bytes.mid(10).toStdString());
}

void tst_Discovery::notAnAnswer_data()
{
    QTest::addColumn<QByteArray>("datagram");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("magic without a port") << QByteArray("QBHERE/1\x1A");
    QTest::newRow("another magic") << QByteArray("QBHERE/2\x1A\x6Fhost");
    QTest::newRow("the query") << QByteArray::fromStdString(wire::query());
    // Port 0 is refused even though the layout is otherwise right.
    QTest::newRow("port 0") << QByteArray("QBHERE/1\x00\x00host", 14);
    QTest::newRow("zero byte in the name") << QByteArray("QBHERE/1\x1A\x6Fho\x00st", 15);
    // 10 header bytes plus 55 name bytes exceed the 64-byte maximum by one.
    QTest::newRow("65 bytes") << (QByteArray("QBHERE/1\x1A\x6F") + QByteArray(55, 'x'));
}

void tst_Discovery::notAnAnswer()
{
    QFETCH(QByteArray, datagram);
    QVERIFY(!wire::parseAnswer(datagram.toStdString()));
}

// Queries at given times (ms) from given senders; how many may be answered.
void tst_Discovery::rate_data()
{
    // Times are milliseconds from the start; they become nanoseconds before reaching allow.
    QTest::addColumn<QList<int>>("timesMs");
    QTest::addColumn<QList<int>>("senders");   // last octet of 10.0.0.x; one entry: all
    QTest::addColumn<int>("allowed");
    QList<int> tenAtOnce(10, 0);
    // Ten queries at the same instant from one sender: only a burst of four is answered.
    QTest::newRow("a burst: the first four") << tenAtOnce << QList<int>{1} << 4;
    QList<int> everyTenMsForTwoSeconds;
    for (int t = 0; t < 2000; t += 10)
        everyTenMsForTwoSeconds << t;
    // 4 at once, then 4 a second: 4 + 4 * 1.99 rounded down.
    QTest::newRow("a steady stream: four a second") << everyTenMsForTwoSeconds << QList<int>{1} << 11;
    QTest::newRow("one a second: all") << QList<int>{0, 1000, 2000, 3000, 4000} << QList<int>{1} << 5;
    QList<int> senders;
    for (int i = 0; i < 10; ++i)
        senders << 1 << 2;
    // Twenty simultaneous queries alternating between two senders: each sender has its own burst
    // of four.
    QTest::newRow("two senders: four each") << QList<int>(20, 0) << senders << 8;
}

void tst_Discovery::rate()
{
    QFETCH(QList<int>, timesMs);
    QFETCH(QList<int>, senders);
    QFETCH(int, allowed);
    // The expected counts assume the wire module's limits, which the row comments state as a burst
    // of four and four a second per sender.
    AnswerRate rate(wire::kAnswersPerSecond, wire::kAnswerBurst, wire::kAnswersPerSecondInAll);
    int n = 0;
    for (int i = 0; i < timesMs.size(); ++i) {
        const int octet = senders.size() == 1 ? senders[0] : senders[i];
        // Each address is built from its last octet, so the rows can name senders by number.
        n += rate.allow(ipv4(("10.0.0." + std::to_string(octet)).c_str()), timesMs[i] * kMs) ? 1 : 0;
    }
    QCOMPARE(n, allowed);
}

// Forged senders by the thousand: the table keeps its size, and all of them
// together get no more than the overall rate.
void tst_Discovery::senderTableStaysBounded()
{
    AnswerRate rate(wire::kAnswersPerSecond, wire::kAnswerBurst, wire::kAnswersPerSecondInAll);
    int n = 0;
    // i times 10,000 ns spaces the queries 10 µs apart, so 100,000 distinct senders span one
    // second. htonl gives network order, matching ipv4.
    for (std::uint32_t i = 0; i < 100000; ++i)
        n += rate.allow(htonl(0x0A000000u + i), std::int64_t(i) * 10000) ? 1 : 0;   // 100,000 in one second
    // However many senders appear, the table never holds more than kMaxSenders.
    QVERIFY(rate.senderCount() <= AnswerRate::kMaxSenders);
    // All senders together must be held to at most twice the overall per-second rate and must
    // still reach that rate.
    QVERIFY2(n <= 2 * wire::kAnswersPerSecondInAll, qPrintable(QString::number(n)));
    QVERIFY(n >= wire::kAnswersPerSecondInAll);
}

void tst_Discovery::responderIgnoresAllButTheQuery_data()
{
    QTest::addColumn<QByteArray>("datagram");
    const QByteArray q = QByteArray::fromStdString(wire::query());
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("the magic alone") << QByteArray("QBFIND/1");
    QTest::newRow("one byte short") << q.left(63);
    QTest::newRow("one byte more") << (q + 'x');
    // 64 query bytes plus 1936 zeros make 2000 bytes whose start matches the query exactly.
    QTest::newRow("oversized: 2000 bytes starting with the query") << (q + QByteArray(1936, '\0'));
    QTest::newRow("another version") << QByteArray("QBFIND/2").append(QByteArray(56, '\0'));
    QTest::newRow("an answer") << QByteArray::fromStdString(wire::composeAnswer(6767, "x"));
    QTest::newRow("a TCP message") << QByteArray("XS\xD5\xC5\xC8\xFD");
}

// Nothing comes back for anything but the query, and the query is still
// answered afterwards, with the name and the TCP port.
void tst_Discovery::responderIgnoresAllButTheQuery()
{
    QFETCH(QByteArray, datagram);
    // Port 0 lets the system pick the UDP port; 4321 is the TCP port the answer must carry.
    DiscoveryResponder responder(0, "\xD6\xF7\xB3\xD6-pc", 4321);
    QVERIFY(responder.isListening());
    UdpPeer peer;
    for (int i = 0; i < 10; ++i)
        QVERIFY(peer.sendTo(std::string_view(datagram.constData(), size_t(datagram.size())), responder.localPort()));
    // Waits until all ten datagrams have been counted as ignored, then allows 50 ms for a reply
    // that must not come.
    QTRY_COMPARE(responder.ignored(), quint64(10));
    string reply;
    QVERIFY(!peer.receive(reply, 50));

    QVERIFY(peer.sendTo(wire::query(), responder.localPort()));
    string from;
    reply.clear();
    // Polls with no wait. Once a reply is stored, the left side short-circuits, so a later poll
    // cannot overwrite the reply or the sender address.
    QTRY_VERIFY(!reply.empty() || peer.receive(reply, 0, &from));
    QCOMPARE(reply, wire::composeAnswer(4321, "\xD6\xF7\xB3\xD6-pc"));
    QCOMPARE(from, string("127.0.0.1"));
    QCOMPARE(responder.answered(), quint64(1));
}

// Two consoles answer; each is listed once however often it answers, and an
// answer for another TCP port is left out.
void tst_Discovery::finderCollectsEachConsoleOnce()
{
    // Three fake consoles on distinct loopback addresses share one port, so the finder addresses
    // each at the same port.
    UdpPeer first("127.0.0.2");
    UdpPeer second("127.0.0.3", first.port());
    UdpPeer elsewhere("127.0.0.4", first.port());
    if (!second.isBound() || !elsewhere.isBound())
        QSKIP("the port the system chose for 127.0.0.2 is taken on 127.0.0.3 or 127.0.0.4");
    ConsoleFinder finder;
    QSignalSpy found(&finder, &ConsoleFinder::consoleFound);
    QSignalSpy finished(&finder, &ConsoleFinder::finished);
    QVERIFY(finder.start({{ipv4("127.0.0.2"), first.port()},
                          {ipv4("127.0.0.3"), first.port()},
                          {ipv4("127.0.0.4"), first.port()}}, 6767));
    string query;
    int finderPort = 0;
    for (UdpPeer* console : {&first, &second, &elsewhere}) {
        // Each console learns the finder's source port, where its answers must be sent.
        QVERIFY(console->receive(query, 2000, nullptr, &finderPort));
        QVERIFY(wire::isQuery(query));
    }
    QVERIFY(first.sendTo(wire::composeAnswer(6767, "room-a"), finderPort));
    QVERIFY(second.sendTo(wire::composeAnswer(6767, "room-b"), finderPort));
    QVERIFY(first.sendTo(wire::composeAnswer(6767, "room-a"), finderPort));
    // This answer names TCP port 6768 while the finder was started for 6767, so it must be left
    // out.
    QVERIFY(elsewhere.sendTo(wire::composeAnswer(6768, "room-c"), finderPort));
    // The bare magic with no port does not parse as an answer and is dropped.
    QVERIFY(first.sendTo("QBHERE/1", finderPort));
    QVERIFY(finder.isRunning());
    finder.finish();   // every answer above is waiting by now: loopback delivers at once
    // finish works synchronously: finished has fired once and isRunning is false by the time it
    // returns.
    QCOMPARE(finished.size(), 1);
    QVERIFY(!finder.isRunning());
    QCOMPARE(found.size(), 2);
    QCOMPARE(finder.found().size(), size_t(2));
    // Consoles are listed in the order their first answer arrived.
    QCOMPARE(finder.found()[0].address, string("127.0.0.2"));
    QCOMPARE(finder.found()[0].name, string("room-a"));
    QCOMPARE(finder.found()[1].address, string("127.0.0.3"));
    QCOMPARE(finder.found()[1].name, string("room-b"));
}

QTEST_GUILESS_MAIN(tst_Discovery)
#include "tst_discovery.moc"
