// ServerEndpoint's web side over loopback, with browsers played by hand:
// the handshake, pages that join nobody, the rules a browser must keep,
// messages both ways in GBK on this side and UTF-8 on the wire, big
// screens, the arrival order against native contestants, and keepalive.
#include "server_endpoint.h"

#include "browser_peer.h"
#include "endpoint_events.h"
#include "loopback_peer.h"
#include "wait_until.h"
#include "web_session.h"
#include "web_site.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <chrono>
#include <memory>
#include <thread>

namespace {

using Lines = std::vector<std::string>;

std::string utf8(const char8_t* s) { return reinterpret_cast<const char*>(s); }

// 张三 in GBK.
const std::string kZhangSanGbk = "\xD5\xC5\xC8\xFD";

// A site with one page, counting what it was asked.
class FixedSite : public WebSite
{
public:
    std::optional<Page> page(std::string_view path, std::string_view host) override
    {
        asked.push_back(std::string(path) + " @" + std::string(host));
        if (path != "/")
            return std::nullopt;
        return Page{"text/html; charset=utf-8", utf8(u8"<!doctype html><p>抢答</p>"),
                    "default-src 'self'; connect-src 'self'"};
    }
    std::string screenGreeting() override { return "{\"round\":0}"; }
    std::vector<std::string> asked;
};

// A server with a web listener on a port of the system's choosing.
struct WebServer
{
    explicit WebServer(sock::ReadySet::Kind readiness = sock::ReadySet::Kind::Best)
        : server(0, nullptr, readiness), log(server)
    {
        ok = server.listenWeb(0, site);
    }
    int port() const { return server.webPort(); }
    std::string host() const { return BrowserPeer::hostOf(port()); }

    FixedSite site;
    ServerEndpoint server;
    EventLog log;
    bool ok = false;
};

// A browser on the roster, named as the server names it.
std::unique_ptr<BrowserPeer> joined(WebServer& w)
{
    auto b = std::make_unique<BrowserPeer>(w.port());
    const std::size_t before = w.server.connectionCount();
    if (!b->upgrade(w.port()) || !waitUntil([&] { return w.server.connectionCount() == before + 1; }))
        return nullptr;
    return b;
}

}  // namespace

Q_DECLARE_METATYPE(sock::ReadySet::Kind)

class tst_WebEndpoint : public QObject
{
    Q_OBJECT

private slots:
    void acceptKeyOfTheProtocolsExample();
    void listensBesideTheContestantsPort();
    void requestsAnsweredWithoutJoining_data();
    void requestsAnsweredWithoutJoining();
    void upgradeJoinsTheRoster_data();
    void upgradeJoinsTheRoster();
    void fragmentedTextIsOneMessageInGbk();
    void brokenRulesAreDepartures_data();
    void brokenRulesAreDepartures();
    void headThatNeverCompletesIsDropped();
    void oversizedHeadIsRefused();
    void pendingHandshakesAreBounded();
    void aRoomOfBrowsersGetsEveryBroadcast();
    void aSecondPeerOfTheSameNameIsRefused();
    void sendDataReachesABrowserAsUtf8();
    void bigScreensGetTheGreetingThenTheFeed();
    void browserAndNativeBuzzesRaisedInArrivalOrder();
    void messageStampedByItsFirstByte();
    void silentBrowsersLeaveAnsweringOnesStay();
    void stampedBuzzPlacedWithinItsLinksBound_data();
    void stampedBuzzPlacedWithinItsLinksBound();
    void pingAnsweredInTheConsolesClock();
    void onlyThisMachinesNamesAreAnswered_data();
    void onlyThisMachinesNamesAreAnswered();
    void httpRequestOnTheContestantsPortRaisesNothing_data();
    void httpRequestOnTheContestantsPortRaisesNothing();
    void oneAddressCannotHoldTheDoor();
    void screensAreCappedAndTakeOnlyTheNewestState();
    void stalledScreenIsClosed();
    void contestantsAreHeardWhateverScreensAndSleepersHold();
    void seatIsTakenFromTheQuery_data();
    void seatIsTakenFromTheQuery();
    void controlMessagesAreAnsweredAtTheEdge();
    void pageNotesReachBrowsersOnly();
    void closingAPeerRaisesNothing();
};

void tst_WebEndpoint::acceptKeyOfTheProtocolsExample()
{
    QCOMPARE(web::acceptKey(BrowserPeer::kKey), std::string("s3pPLMBiTxaQ9kYGzzhZRbK+xOo="));
    WebServer w;
    QVERIFY(w.ok);
    BrowserPeer b(w.port());
    QVERIFY(b.upgrade(w.port()));
    QVERIFY(b.answerHead.find("\r\nSec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n") != std::string::npos);
    QVERIFY(b.answerHead.find("\r\nUpgrade: websocket\r\n") != std::string::npos);
}

void tst_WebEndpoint::listensBesideTheContestantsPort()
{
    WebServer w;
    QVERIFY2(w.ok, w.server.webListenError().c_str());
    QVERIFY(w.server.isListeningWeb());
    QVERIFY(w.port() > 0 && w.port() != w.server.localPort());

    // A port already taken is said, and the contestants' port goes on.
    FixedSite site;
    ServerEndpoint second(0);
    QVERIFY(!second.listenWeb(w.port(), site));
    QVERIFY(!second.webListenError().empty());
    QCOMPARE(second.webPort(), -1);
    LoopbackPeer native(second.localPort());
    QTRY_COMPARE(second.connectionCount(), std::size_t(1));
}

// Whatever a browser asks short of a valid upgrade is answered and closed,
// and nobody joins.
void tst_WebEndpoint::requestsAnsweredWithoutJoining_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<int>("origin");   // 0: none, 1: this console's, 2: another site's
    QTest::addColumn<bool>("upgrade");
    QTest::addColumn<QByteArray>("version");
    QTest::addColumn<int>("status");

    QTest::newRow("the contestant's page") << QByteArray("GET") << QByteArray("/?x=1") << 0 << false << QByteArray() << 200;
    QTest::newRow("a page the site lacks") << QByteArray("GET") << QByteArray("/nothing") << 0 << false << QByteArray() << 404;
    QTest::newRow("play without upgrade") << QByteArray("GET") << QByteArray("/play") << 1 << false << QByteArray() << 404;
    QTest::newRow("not GET") << QByteArray("POST") << QByteArray("/") << 1 << false << QByteArray() << 405;
    QTest::newRow("upgrade elsewhere") << QByteArray("GET") << QByteArray("/chat") << 1 << true << QByteArray("13") << 404;
    QTest::newRow("cross-origin play") << QByteArray("GET") << QByteArray("/play") << 2 << true << QByteArray("13") << 403;
    QTest::newRow("cross-origin screen") << QByteArray("GET") << QByteArray("/screen") << 2 << true << QByteArray("13") << 403;
    QTest::newRow("no origin") << QByteArray("GET") << QByteArray("/play") << 0 << true << QByteArray("13") << 403;
    QTest::newRow("old protocol") << QByteArray("GET") << QByteArray("/play") << 1 << true << QByteArray("8") << 426;
}

void tst_WebEndpoint::requestsAnsweredWithoutJoining()
{
    QFETCH(QByteArray, method);
    QFETCH(QByteArray, path);
    QFETCH(int, origin);
    QFETCH(bool, upgrade);
    QFETCH(QByteArray, version);
    QFETCH(int, status);

    WebServer w;
    BrowserPeer b(w.port());
    const std::string host = w.host();
    const std::string from = origin == 0 ? "" : origin == 1 ? "http://" + host : "http://evil.example";
    QVERIFY(b.tcp.send(BrowserPeer::request(method.toStdString(), path.toStdString(), host, from, upgrade,
                                            version.toStdString())));
    std::string answer;
    QVERIFY(waitUntil([&] {
        answer += b.tcp.receiveNow();
        return answer.find("\r\n\r\n") != std::string::npos && b.tcp.seesClose(0);
    }));
    QVERIFY2(answer.rfind("HTTP/1.1 " + std::to_string(status) + " ", 0) == 0, answer.c_str());
    for (const char* header : {"\r\nCache-Control: no-store\r\n", "\r\nX-Content-Type-Options: nosniff\r\n",
                               "\r\nConnection: close\r\n"})
        QVERIFY2(answer.find(header) != std::string::npos, header);
    QVERIFY(answer.find("Set-Cookie") == std::string::npos);
    if (status == 200) {
        const std::string body = utf8(u8"<!doctype html><p>抢答</p>");
        QVERIFY(answer.find("\r\nContent-Security-Policy: default-src 'self'; connect-src 'self'\r\n")
                != std::string::npos);
        QVERIFY(answer.find("\r\nContent-Length: " + std::to_string(body.size()) + "\r\n") != std::string::npos);
        QCOMPARE(answer.substr(answer.find("\r\n\r\n") + 4), body);
        QCOMPARE(w.site.asked, Lines({"/ @" + host}));
    }
    QCOMPARE(w.log.lines, Lines());
    QCOMPARE(w.server.connectionCount(), std::size_t(0));
    QTRY_COMPARE(w.server.pendingWebCount(), std::size_t(0));
}

void tst_WebEndpoint::upgradeJoinsTheRoster_data()
{
    QTest::addColumn<sock::ReadySet::Kind>("readiness");
    QTest::newRow("epoll") << sock::ReadySet::Kind::Best;
    QTest::newRow("poll") << sock::ReadySet::Kind::Poll;
}

// A browser joins once upgraded, named by its address beside a native
// contestant, and leaves when it closes.
void tst_WebEndpoint::upgradeJoinsTheRoster()
{
    QFETCH(sock::ReadySet::Kind, readiness);
    WebServer w(readiness);
    LoopbackPeer native(w.server.localPort());
    QTRY_COMPARE(w.server.connectionCount(), std::size_t(1));
    BrowserPeer b(w.port());
    QTest::qWait(20);
    QCOMPARE(w.server.connectionCount(), std::size_t(1));   // connected is not joined
    QVERIFY(b.upgrade(w.port()));
    QTRY_COMPARE(w.server.connectionCount(), std::size_t(2));
    QCOMPARE(w.server.peers(), Lines({native.address(), b.tcp.address()}));

    const std::string browser = b.tcp.address();
    QVERIFY(b.sendText("QD"));
#ifdef _WIN32
    // Without arrival stamps, messages waiting together are ordered by the
    // order they are read in (docs/architecture.md): the second is sent
    // once the first has been read.
    QTRY_COMPARE(w.log.lines.size(), std::size_t(3));
#endif
    QVERIFY(native.send("QD"));
    QTRY_COMPARE(w.log.lines.size(), std::size_t(4));
    b.tcp.close();
    QTRY_COMPARE(w.log.lines.size(), std::size_t(5));
    QCOMPARE(w.log.lines, Lines({"connected " + native.address(), "connected " + browser,
                                 "data " + browser + " QD", "data " + native.address() + " QD",
                                 "left " + browser + " []"}));
    QCOMPARE(w.server.peers(), Lines({native.address()}));
}

// A name sent in three fragments with a ping between them is one message,
// in GBK, a character GBK lacks becoming "?"; the ping is answered.
void tst_WebEndpoint::fragmentedTextIsOneMessageInGbk()
{
    WebServer w;
    auto b = joined(w);
    QVERIFY(b);
    const std::string name = utf8(u8"XS张三😀");
    const std::string wire = BrowserPeer::frame(BrowserPeer::kText, name.substr(0, 4), false)
                             + BrowserPeer::frame(BrowserPeer::kPing, "p")
                             + BrowserPeer::frame(0, name.substr(4, 5), false)
                             + BrowserPeer::frame(0, name.substr(9), true);
    // Byte by byte, so the frames are cut anywhere between reads.
    for (char c : wire) {
        QVERIFY(b->tcp.send(std::string(1, c)));
        QTest::qWait(1);
    }
    QVERIFY(b->sendText("QD"));
    QTRY_COMPARE(w.log.lines.size(), std::size_t(3));
    QCOMPARE(w.log.lines[1], "data " + b->tcp.address() + " XS" + kZhangSanGbk + "?");
    QCOMPARE(w.log.lines[2], "data " + b->tcp.address() + " QD");
    const BrowserPeer::Frame pong = b->receiveFrame();
    QCOMPARE(pong.opcode, int(BrowserPeer::kPong));
    QCOMPARE(pong.payload, std::string("p"));
}

// A browser that breaks a rule is answered with the close code that says
// which and leaves, after what it sent before.
void tst_WebEndpoint::brokenRulesAreDepartures_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("closeCode");   // 0: the console sends no close frame

    const std::string large(web::kMaxMessageBytes + 1, 'x');
    const auto bytes = [](const std::string& s) { return QByteArray(s.data(), qsizetype(s.size())); };
    QTest::newRow("unmasked") << bytes(BrowserPeer::frame(BrowserPeer::kText, "QD", true, false)) << 1002;
    QTest::newRow("over 4 KiB") << bytes(BrowserPeer::frame(BrowserPeer::kText, large)) << 1009;
    QTest::newRow("over 4 KiB in fragments")
        << bytes(BrowserPeer::frame(BrowserPeer::kText, large.substr(0, 3000), false)
                 + BrowserPeer::frame(0, large.substr(3000)))
        << 1009;
    QTest::newRow("binary") << bytes(BrowserPeer::frame(BrowserPeer::kBinary, "QD")) << 1003;
    QTest::newRow("not UTF-8") << bytes(BrowserPeer::frame(BrowserPeer::kText, "XS\xD5\xC5")) << 1007;
    QTest::newRow("reserved bits") << bytes("\xF1" + BrowserPeer::frame(BrowserPeer::kText, "QD").substr(1)) << 1002;
    std::string flood;
    for (int i = 0; i < 40; ++i)
        flood += BrowserPeer::frame(BrowserPeer::kText, "QD");
    QTest::newRow("a flood") << bytes(flood) << 1008;
    QTest::newRow("its close") << bytes(BrowserPeer::frame(BrowserPeer::kClose, std::string("\x03\xE9", 2))) << 1001;
    QTest::newRow("ping over 125 bytes") << bytes(BrowserPeer::frame(BrowserPeer::kPing, std::string(126, 'p'))) << 1002;
    QTest::newRow("fragmented ping") << bytes(BrowserPeer::frame(BrowserPeer::kPing, "p", false)) << 1002;
    // "QD" with its length in the 16-bit form, which is only for 126 and more.
    QTest::newRow("length not in its shortest form")
        << bytes(std::string("\x81\xFE\x00\x02\x00\x00\x00\x00QD", 10)) << 1002;
    QTest::newRow("its socket closed") << QByteArray() << 0;
}

void tst_WebEndpoint::brokenRulesAreDepartures()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, closeCode);
    WebServer w;
    auto b = joined(w);
    QVERIFY(b);
    const std::string peer = b->tcp.address();
    QVERIFY(b->sendText("QD"));
    if (bytes.isEmpty())
        b->tcp.close();
    else
        QVERIFY(b->tcp.send(bytes.toStdString()));
    QTRY_VERIFY(!w.log.lines.empty() && w.log.lines.back().rfind("left ", 0) == 0);
    if (closeCode == 1008) {
        // The first of a read's messages are raised, then the flooder leaves.
        QVERIFY(w.log.lines.size() >= 3 && w.log.lines.size() <= 2 + 16 + 1);
        w.log.lines.erase(w.log.lines.begin() + 2, w.log.lines.end() - 1);
    }
    QCOMPARE(w.log.lines, Lines({"connected " + peer, "data " + peer + " QD", "left " + peer + " []"}));
    QCOMPARE(w.server.connectionCount(), std::size_t(0));
    if (closeCode != 0) {
        const BrowserPeer::Frame f = b->receiveMessage();
        QCOMPARE(f.opcode, int(BrowserPeer::kClose));
        QCOMPARE(f.closeCode(), closeCode);
        QVERIFY(b->seesClose());
    }
}

void tst_WebEndpoint::headThatNeverCompletesIsDropped()
{
    WebServer w;
    ServerEndpoint::WebTimings t;
    t.headTimeout = std::chrono::milliseconds(200);
    w.server.setWebTimings(t);
    BrowserPeer slow(w.port());
    const std::string request = BrowserPeer::request("GET", "/play", w.host(), "http://" + w.host(), true);
    QVERIFY(slow.tcp.send(request.substr(0, request.size() - 2)));   // all but the blank line
    QTRY_COMPARE(w.server.pendingWebCount(), std::size_t(1));
    const auto start = std::chrono::steady_clock::now();
    QVERIFY(slow.seesClose(3000));
    const auto waited = std::chrono::steady_clock::now() - start;
    QVERIFY(waited >= std::chrono::milliseconds(150));
    QCOMPARE(w.server.pendingWebCount(), std::size_t(0));
    QCOMPARE(w.log.lines, Lines());
}

void tst_WebEndpoint::oversizedHeadIsRefused()
{
    WebServer w;
    BrowserPeer b(w.port());
    std::string head = "GET / HTTP/1.1\r\nHost: " + w.host() + "\r\n";
    while (head.size() <= web::kMaxHeadBytes)
        head += "X-Filler: " + std::string(100, 'f') + "\r\n";
    QVERIFY(b.tcp.send(head));
    const std::string answer = b.readUntilClosed();
    QVERIFY2(answer.rfind("HTTP/1.1 431 ", 0) == 0, answer.c_str());
    QVERIFY(w.site.asked.empty());
    QCOMPARE(w.log.lines, Lines());
}

// Past the limit of pending handshakes a new web connection is closed at
// once; the native port and a finished handshake's slot are unaffected.
void tst_WebEndpoint::pendingHandshakesAreBounded()
{
    WebServer w;
    std::vector<std::unique_ptr<BrowserPeer>> idle;
    // From as many addresses as the limit per address asks.
    for (std::size_t i = 0; i < ServerEndpoint::kMaxPendingWeb; ++i) {
        idle.push_back(std::make_unique<BrowserPeer>());
        const std::string from = "127.0.1." + std::to_string(1 + i / ServerEndpoint::kMaxPendingPerAddress);
        QVERIFY(idle.back()->tcp.connectTo(w.port(), 0, from.c_str()));
    }
    QTRY_COMPARE(w.server.pendingWebCount(), ServerEndpoint::kMaxPendingWeb);
    BrowserPeer surplus;
    QVERIFY(surplus.tcp.connectTo(w.port(), 0, "127.0.2.1"));
    QVERIFY(surplus.seesClose());
    LoopbackPeer native(w.server.localPort());
    QTRY_COMPARE(w.server.connectionCount(), std::size_t(1));

    idle.front()->tcp.close();
    QTRY_COMPARE(w.server.pendingWebCount(), ServerEndpoint::kMaxPendingWeb - 1);
    BrowserPeer late(w.port());
    QVERIFY(late.upgrade(w.port()));
    QTRY_COMPARE(w.server.connectionCount(), std::size_t(2));
}

// More browsers than handshakes may wait at once join one after another,
// and a message to every peer reaches every one.
void tst_WebEndpoint::aRoomOfBrowsersGetsEveryBroadcast()
{
    WebServer w;
    std::vector<std::unique_ptr<BrowserPeer>> room;
    for (std::size_t i = 0; i < ServerEndpoint::kMaxPendingWeb + 44; ++i) {
        room.push_back(joined(w));
        QVERIFY2(room.back(), std::to_string(i).c_str());
    }
    QCOMPARE(w.server.pendingWebCount(), std::size_t(0));
    for (const std::string& peer : w.server.peers())
        QVERIFY(w.server.SendData(peer, "ST"));
    for (auto& b : room)
        QCOMPARE(b->receiveMessage().payload, std::string("ST"));
}

// A native contestant and a browser of one machine can come from the same
// port, to the two listening ports: the later is refused, and the name
// stays the first one's.
void tst_WebEndpoint::aSecondPeerOfTheSameNameIsRefused()
{
    WebServer w;
    int port = 0;
    const int nativeFd = bindLoopbackPort(port);
    // The same port: both reuse it and neither listens.
    const int browserFd = testsock::openSocket(SOCK_STREAM);
    const int on = 1;
    ::setsockopt(browserFd, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&on), sizeof on);
    sockaddr_in same{};
    same.sin_family = AF_INET;
    same.sin_port = htons(static_cast<uint16_t>(port));
    same.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    QCOMPARE(::bind(browserFd, reinterpret_cast<sockaddr*>(&same), sizeof same), 0);
    const auto connectTo = [](int fd, int to) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(to));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    };
    QVERIFY(connectTo(nativeFd, w.server.localPort()));
    LoopbackPeer native = LoopbackPeer::adopt(nativeFd);
    QTRY_COMPARE(w.server.connectionCount(), std::size_t(1));
    QVERIFY(connectTo(browserFd, w.port()));
    BrowserPeer browser;
    browser.tcp = LoopbackPeer::adopt(browserFd);
    QCOMPARE(browser.tcp.address(), native.address());
    QVERIFY(browser.upgrade(w.port()));
    QVERIFY(browser.seesClose());
    QCOMPARE(w.log.lines, Lines({"connected " + native.address()}));
    QVERIFY(w.server.SendData(native.address(), "ST"));
    QCOMPARE(native.receive(2), std::string("ST"));
}

void tst_WebEndpoint::sendDataReachesABrowserAsUtf8()
{
    WebServer w;
    auto a = joined(w);
    auto b = joined(w);
    QVERIFY(a && b);
    QVERIFY(w.server.SendData(a->tcp.address(), "MG" + kZhangSanGbk));
    // The same message to two browsers, as a broadcast does.
    QVERIFY(w.server.SendData(a->tcp.address(), "ST"));
    QVERIFY(w.server.SendData(b->tcp.address(), "ST"));
    for (const auto& [peer, expected] : {std::pair{a.get(), utf8(u8"MG张三")}, std::pair{a.get(), std::string("ST")},
                                         std::pair{b.get(), std::string("ST")}}) {
        const BrowserPeer::Frame f = peer->receiveMessage();
        QCOMPARE(f.opcode, int(BrowserPeer::kText));
        QCOMPARE(f.payload, expected);
    }
}

// A big screen is greeted, then gets every feed message; it never joins
// the roster and what it sends is ignored.
void tst_WebEndpoint::bigScreensGetTheGreetingThenTheFeed()
{
    WebServer w;
    BrowserPeer s1(w.port()), s2(w.port());
    QVERIFY(s1.upgrade(w.port(), "/screen"));
    QVERIFY(s2.upgrade(w.port(), "/screen"));
    QTRY_COMPARE(w.server.screenCount(), std::size_t(2));
    QVERIFY(s1.sendText("QD"));
    w.server.sendToScreens(utf8(u8"{\"winner\":\"张三\"}"));
    for (BrowserPeer* s : {&s1, &s2}) {
        QCOMPARE(s->receiveMessage().payload, std::string("{\"round\":0}"));
        QCOMPARE(s->receiveMessage().payload, utf8(u8"{\"winner\":\"张三\"}"));
    }
    s2.tcp.close();
    QTRY_COMPARE(w.server.screenCount(), std::size_t(1));
    QCOMPARE(w.server.connectionCount(), std::size_t(0));
    QCOMPARE(w.log.lines, Lines());
}

// A browser and a native contestant buzz 1 ms apart, in turn first, while
// the loop is held up: each round the earlier one is raised first.
void tst_WebEndpoint::browserAndNativeBuzzesRaisedInArrivalOrder()
{
#ifdef _WIN32
    // Both Buzzes wait together for one wake, where Windows orders them by
    // the order they are read in (docs/architecture.md).
    QSKIP("Windows keeps no arrival time for TCP");
#endif
    WebServer w;
    auto browser = joined(w);
    QVERIFY(browser);
    LoopbackPeer native(w.server.localPort());
    QTRY_COMPARE(w.server.connectionCount(), std::size_t(2));
    const std::string buzz = BrowserPeer::frame(BrowserPeer::kText, "QD");
    for (int round = 0; round < 10; ++round) {
        w.log.lines.clear();
        const bool browserFirst = round % 2 == 0;
        // The loop does not run between the two sends nor for a while after.
        QVERIFY(browserFirst ? browser->tcp.send(buzz) : native.send("QD"));
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        QVERIFY(browserFirst ? native.send("QD") : browser->tcp.send(buzz));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        QVERIFY(waitUntil([&] { return w.log.lines.size() == 2; }));
        const std::string first = browserFirst ? browser->tcp.address() : native.address();
        QCOMPARE(w.log.lines.front(), "data " + first + " QD");
    }
}

// A message whose first bytes were read before a native Buzz arrived, and
// whose last bytes came after it, is the earlier one: its stamp is its first
// byte's, carried over from read to read.
void tst_WebEndpoint::messageStampedByItsFirstByte()
{
    WebServer w;
    auto browser = joined(w);
    QVERIFY(browser);
    LoopbackPeer native(w.server.localPort());
    QTRY_COMPARE(w.server.connectionCount(), std::size_t(2));
    const std::string buzz = BrowserPeer::frame(BrowserPeer::kText, "QD");
    // The loop runs while half the frame comes, so it is read on its own...
    QVERIFY(browser->tcp.send(buzz.substr(0, 3)));
    QTest::qWait(50);
    QCOMPARE(w.log.lines.size(), std::size_t(2));
    // ...and not between the native Buzz and the rest.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    QVERIFY(native.send("QD"));
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    QVERIFY(browser->tcp.send(buzz.substr(3)));
    QTRY_COMPARE(w.log.lines.size(), std::size_t(4));
    QCOMPARE(w.log.lines[2], "data " + browser->tcp.address() + " QD");
    QCOMPARE(w.log.lines[3], "data " + native.address() + " QD");
}

void tst_WebEndpoint::silentBrowsersLeaveAnsweringOnesStay()
{
    WebServer w;
    ServerEndpoint::WebTimings t;
    t.pingInterval = std::chrono::milliseconds(50);
    t.silenceLimit = std::chrono::milliseconds(600);
    w.server.setWebTimings(t);
    auto silent = joined(w);
    auto answering = joined(w);
    QVERIFY(silent && answering);
    BrowserPeer screen(w.port());
    QVERIFY(screen.upgrade(w.port(), "/screen"));
    QTRY_COMPARE(w.server.screenCount(), std::size_t(1));

    int pings = 0;
    QVERIFY(waitUntil([&] {
        pings += answering->answerPings();
        return w.log.lines.size() == 3 && w.server.screenCount() == 0;
    }, 3000));
    QVERIFY(pings >= 3);
    QCOMPARE(w.log.lines.back(), "left " + silent->tcp.address() + " []");
    QCOMPARE(w.server.peers(), Lines({answering->tcp.address()}));
}

// What the endpoint said of each Buzz it raised.
struct PressLog {
    struct Buzz {
        std::string peer;
        std::int64_t arrivedUs, pressedUs, stampUs;
        bool clamped;
    };
    explicit PressLog(ServerEndpoint& s)
    {
        QObject::connect(&s, &ServerEndpoint::DataArrived, [this, &s] {
            const auto us = [](std::chrono::system_clock::time_point t) {
                return std::int64_t(std::chrono::duration_cast<std::chrono::microseconds>(t.time_since_epoch()).count());
            };
            if (s.GetData() == "QD")
                buzzes.push_back({s.GetClient(), us(s.arrivalTime()), us(s.pressTime()), us(s.pressStamp()),
                                  s.pressClamped()});
        });
    }
    std::vector<Buzz> buzzes;
};

std::int64_t nowUs()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(ServerEndpoint::now().time_since_epoch()).count();
}

// A native Buzz, then a browser's `gapMs` later with the loop running
// between them, its stamp `stampMs` from when the native one was sent. The
// browser's link is said to have a 5 ms least round trip, so its stamp is
// believed back to 10 ms before its arrival: an honest one that claims the
// earlier press wins though it arrived later (the native Buzz waited for
// it), one that lies is held at that bound and marked, one later than its
// arrival is its arrival. With no stamp, or no known round trip, arrival
// order stands.
void tst_WebEndpoint::stampedBuzzPlacedWithinItsLinksBound_data()
{
    QTest::addColumn<int>("minRttUs");
    QTest::addColumn<int>("gapMs");
    QTest::addColumn<QByteArray>("message");   // "%1": the stamp in µs
    QTest::addColumn<int>("stampMs");
    QTest::addColumn<bool>("browserFirst");
    QTest::addColumn<int>("pressedBeforeArrivalMs");   // -1: its stamp, as sent
    QTest::addColumn<bool>("clamped");

    const QByteArray stamped = "{\"buzz\":1,\"at\":%1}";
    QTest::newRow("honest, arrived later, pressed first") << 5000 << 3 << stamped << -2 << true << -1 << false;
    QTest::newRow("a second early gains the bound") << 5000 << 15 << stamped << -1000 << false << 10 << true;
    QTest::newRow("a second early, bound wins it") << 5000 << 3 << stamped << -1000 << true << 10 << true;
    QTest::newRow("later than its arrival") << 5000 << 3 << stamped << 1000 << false << 0 << false;
    QTest::newRow("no stamp") << 5000 << 3 << QByteArray("QD") << 0 << false << 0 << false;
    QTest::newRow("stamp no number") << 5000 << 3 << QByteArray("{\"buzz\":1,\"at\":\"%1\"}") << -2 << false << 0
                                     << false;
    QTest::newRow("round trip unknown") << 0 << 3 << stamped << -1000 << false << 0 << false;
}

void tst_WebEndpoint::stampedBuzzPlacedWithinItsLinksBound()
{
    QFETCH(int, minRttUs);
    QFETCH(int, gapMs);
    QFETCH(QByteArray, message);
    QFETCH(int, stampMs);
    QFETCH(bool, browserFirst);
    QFETCH(int, pressedBeforeArrivalMs);
    QFETCH(bool, clamped);

    // A machine too busy to run this thread within the bound cannot show
    // the wait: such a try is made again (the stamps say when it was).
    std::unique_ptr<WebServer> server;
    std::unique_ptr<PressLog> log;
    std::unique_ptr<BrowserPeer> browser;
    std::unique_ptr<LoopbackPeer> nativePeer;
    std::int64_t stamp = 0;
    for (int attempt = 0;; ++attempt) {
        if (attempt == 5)
            QSKIP("the machine never ran the test's thread within the bound");
        log.reset();
        browser.reset();
        nativePeer.reset();
        server = std::make_unique<WebServer>();
        WebServer& w = *server;
        w.server.setRoundTripSource([minRttUs](sock::Handle) { return std::int64_t(minRttUs); });
        log = std::make_unique<PressLog>(w.server);
        browser = joined(w);
        QVERIFY(browser);
        nativePeer = std::make_unique<LoopbackPeer>(w.server.localPort());
        QTRY_COMPARE(w.server.connectionCount(), std::size_t(2));
        QVERIFY(browser->sendText("XSphone"));
        QTRY_COMPARE(w.log.lines.size(), std::size_t(3));

        const std::int64_t sent = nowUs();
        QVERIFY(nativePeer->send("QD"));
        QTest::qWait(gapMs);   // the loop runs: only the wait keeps the native Buzz back
        stamp = sent + std::int64_t(stampMs) * 1000;
        const QString text = QString::fromLatin1(message);
        QVERIFY(browser->sendText((text.contains("%1") ? text.arg(stamp) : text).toStdString()));
        QTRY_COMPARE(log->buzzes.size(), std::size_t(2));
        const std::int64_t gapUs = std::abs(log->buzzes[1].arrivedUs - log->buzzes[0].arrivedUs);
        if (!browserFirst || gapUs * 1000 < ServerEndpoint::pressLeadNs(minRttUs) - 2'000'000)
            break;
    }
    WebServer& w = *server;
    LoopbackPeer& native = *nativePeer;
    const PressLog& presses = *log;

    const PressLog::Buzz& b = presses.buzzes[browserFirst ? 0 : 1];
    const PressLog::Buzz& n = presses.buzzes[browserFirst ? 1 : 0];
    QCOMPARE(b.peer, browser->tcp.address());
    QCOMPARE(n.peer, native.address());
    QCOMPARE(n.pressedUs, n.arrivedUs);
    QVERIFY2(b.arrivedUs > n.arrivedUs, "the browser's Buzz arrived second");
    if (pressedBeforeArrivalMs < 0)
        QCOMPARE(b.pressedUs, stamp);
    else
        QCOMPARE(b.pressedUs, b.arrivedUs - pressedBeforeArrivalMs * 1000);
    QCOMPARE(b.clamped, clamped);
    QCOMPARE(b.stampUs, message.startsWith("{\"buzz\":1,\"at\":%") ? stamp : 0);
    // Whatever was claimed, never more than the bound.
    QVERIFY(b.arrivedUs - b.pressedUs <= ServerEndpoint::kMaxPressLeadNs / 1000);
    QCOMPARE(w.log.lines.back(), "data " + (browserFirst ? native.address() : browser->tcp.address()) + " QD");
}

// The page's clock probe: the pong echoes its number and time and says when
// the ping arrived and when the pong left, in this side's clock; nothing is
// raised, and other control messages are dropped without a word.
void tst_WebEndpoint::pingAnsweredInTheConsolesClock()
{
    WebServer w;
    auto browser = joined(w);
    QVERIFY(browser);
    const std::int64_t before = nowUs();
    QVERIFY(browser->sendText("{\"what\":1}"));
    QVERIFY(browser->sendText("{not json"));
    QVERIFY(browser->sendText("{\"ping\":7,\"t\":1234.5}"));
    const BrowserPeer::Frame f = browser->receiveMessage();
    const std::int64_t after = nowUs();
    QCOMPARE(f.opcode, int(BrowserPeer::kText));
    const QJsonObject pong = QJsonDocument::fromJson(QByteArray::fromStdString(f.payload)).object();
    QCOMPARE(pong["pong"].toInt(), 7);
    QCOMPARE(pong["t"].toDouble(), 1234.5);
    const std::int64_t rx = std::int64_t(pong["rx"].toDouble()), tx = std::int64_t(pong["tx"].toDouble());
    QVERIFY2(before <= rx && rx <= tx && tx <= after, f.payload.c_str());
    QTest::qWait(20);
    QCOMPARE(w.log.lines.size(), std::size_t(1));   // only its joining
    QCOMPARE(w.server.connectionCount(), std::size_t(1));
}

// The web side answers only requests that name this machine: a page of
// another site whose name was made to resolve here sends its own name as
// Host (and as Origin), and gets 403 whatever it asks.
void tst_WebEndpoint::onlyThisMachinesNamesAreAnswered_data()
{
    QTest::addColumn<QByteArray>("host");   // "%" stands for the web port
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<int>("status");

    const QByteArray own = QByteArray::fromStdString(sock::hostName());
    QTest::newRow("loopback address") << QByteArray("127.0.0.1:%") << QByteArray("/play") << 101;
    QTest::newRow("localhost") << QByteArray("LocalHost:%") << QByteArray("/play") << 101;
    QTest::newRow("the host name") << own + ":%" << QByteArray("/play") << 101;
    QTest::newRow("the host name's page") << own + ":%" << QByteArray("/") << 200;
    QTest::newRow("another name") << QByteArray("quiz.example:%") << QByteArray("/play") << 403;
    QTest::newRow("another name's screen") << QByteArray("quiz.example:%") << QByteArray("/screen") << 403;
    QTest::newRow("another name's page") << QByteArray("quiz.example:%") << QByteArray("/") << 403;
    QTest::newRow("a name that starts like an address") << QByteArray("127.0.0.1.example:%") << QByteArray("/play")
                                                        << 403;
    QTest::newRow("another port") << QByteArray("127.0.0.1:1") << QByteArray("/play") << 403;
    QTest::newRow("no port (80)") << QByteArray("127.0.0.1") << QByteArray("/play") << 403;
    QTest::newRow("no host") << QByteArray("") << QByteArray("/") << 403;
}

void tst_WebEndpoint::onlyThisMachinesNamesAreAnswered()
{
    QFETCH(QByteArray, host);
    QFETCH(QByteArray, path);
    QFETCH(int, status);
    WebServer w;
    const std::string h = host.replace("%", QByteArray::number(w.port())).toStdString();
    const bool upgrade = path != "/";
    BrowserPeer b(w.port());
    QVERIFY(b.tcp.send(BrowserPeer::request("GET", path.toStdString(), h, upgrade ? "http://" + h : "", upgrade)));
    const std::string head = b.readHead();
    QVERIFY2(head.rfind("HTTP/1.1 " + std::to_string(status) + " ", 0) == 0, head.c_str());
    if (status == 101 && path == "/play") {
        QTRY_COMPARE(w.server.connectionCount(), std::size_t(1));
        return;
    }
    b.readUntilClosed();
    QVERIFY(b.seesClose(0));
    QCOMPARE(w.log.lines, Lines());
    QCOMPARE(w.server.connectionCount(), std::size_t(0));
    QCOMPARE(w.server.screenCount(), std::size_t(0));
}

// A page of another site can make a browser send to the contestants' port
// (a fetch, a form, an image): its request line must not count as a
// message, whose unknown code would lock every buzzer. A contestant's own
// messages are untouched, the first included.
void tst_WebEndpoint::httpRequestOnTheContestantsPortRaisesNothing_data()
{
    QTest::addColumn<QByteArray>("first");
    QTest::addColumn<bool>("raised");
    QTest::newRow("POST") << QByteArray("POST /x HTTP/1.1\r\nHost: 127.0.0.1:6767\r\nContent-Length: 2\r\n\r\nZZ")
                          << false;
    QTest::newRow("GET of an image") << QByteArray("GET /a.png HTTP/1.1\r\nHost: q\r\n\r\n") << false;
    QTest::newRow("OPTIONS") << QByteArray("OPTIONS / HTTP/1.1\r\n") << false;
    QTest::newRow("a name") << QByteArray("XSGET ") << true;
    QTest::newRow("an unknown code") << QByteArray("ZZ") << true;
    QTest::newRow("a word without its space") << QByteArray("GETX") << true;
}

void tst_WebEndpoint::httpRequestOnTheContestantsPortRaisesNothing()
{
    QFETCH(QByteArray, first);
    QFETCH(bool, raised);
    WebServer w;
    LoopbackPeer peer(w.server.localPort());
    QTRY_COMPARE(w.server.connectionCount(), std::size_t(1));
    QVERIFY(peer.send(first.toStdString()));
    const std::string name = peer.address();
    if (raised) {
        QTRY_COMPARE(w.log.lines.size(), std::size_t(2));
        QCOMPARE(w.log.lines[1], "data " + name + " " + first.toStdString());
        // Later requests-looking bytes are a contestant's business.
        QVERIFY(peer.send("GET "));
        QTRY_COMPARE(w.log.lines.size(), std::size_t(3));
        QCOMPARE(w.server.connectionCount(), std::size_t(1));
        return;
    }
    QTRY_COMPARE(w.log.lines, Lines({"connected " + name, "left " + name + " []"}));
    QVERIFY(peer.seesClose(1000));
}

// One guest holding handshakes open from one address keeps nobody else
// out: past kMaxPendingPerAddress its next connection is closed, while a
// phone at another address upgrades.
void tst_WebEndpoint::oneAddressCannotHoldTheDoor()
{
    WebServer w;
    std::vector<std::unique_ptr<BrowserPeer>> held;
    for (std::size_t i = 0; i < ServerEndpoint::kMaxPendingPerAddress; ++i) {
        held.push_back(std::make_unique<BrowserPeer>());
        QVERIFY(held.back()->tcp.connectTo(w.port(), 0, "127.0.0.9"));
    }
    QTRY_COMPARE(w.server.pendingWebCount(), ServerEndpoint::kMaxPendingPerAddress);
    BrowserPeer more;
    QVERIFY(more.tcp.connectTo(w.port(), 0, "127.0.0.9"));
    QVERIFY(more.seesClose());
    BrowserPeer phone;
    QVERIFY(phone.tcp.connectTo(w.port(), 0, "127.0.0.10"));
    QVERIFY(phone.upgrade(w.port()));
    QTRY_COMPARE(w.server.connectionCount(), std::size_t(1));
    // The guest's slot comes back when one of its handshakes ends.
    held.front()->tcp.close();
    QTRY_COMPARE(w.server.pendingWebCount(), ServerEndpoint::kMaxPendingPerAddress - 1);
    BrowserPeer again;
    QVERIFY(again.tcp.connectTo(w.port(), 0, "127.0.0.9"));
    QVERIFY(again.upgrade(w.port()));
}

// Past the cap a screen is refused; a screen that does not read holds the
// state being written and at most the newest beside it, and one that reads
// ends with the newest.
void tst_WebEndpoint::screensAreCappedAndTakeOnlyTheNewestState()
{
    WebServer w;
    std::vector<std::unique_ptr<BrowserPeer>> sleepers;
    for (std::size_t i = 0; i + 1 < ServerEndpoint::kMaxScreens; ++i) {
        sleepers.push_back(std::make_unique<BrowserPeer>());
        QVERIFY(sleepers.back()->tcp.connectTo(w.port(), 4096));
        QVERIFY(sleepers.back()->upgrade(w.port(), "/screen"));
    }
    BrowserPeer reader(w.port());
    QVERIFY(reader.upgrade(w.port(), "/screen"));
    QTRY_COMPARE(w.server.screenCount(), ServerEndpoint::kMaxScreens);
    BrowserPeer surplus(w.port());
    QVERIFY(surplus.tcp.send(BrowserPeer::request("GET", "/screen", w.host(), "http://" + w.host(), true)));
    const std::string refused = surplus.readHead();
    QVERIFY2(refused.rfind("HTTP/1.1 503 ", 0) == 0, refused.c_str());
    QCOMPARE(w.server.screenCount(), ServerEndpoint::kMaxScreens);

    constexpr std::size_t kState = 200 << 10;
    for (int i = 0; i < 40; ++i)
        w.server.sendToScreens("{\"n\":" + std::to_string(i) + ",\"pad\":\"" + std::string(kState, 'x') + "\"}");
    QCOMPARE(w.server.screenCount(), ServerEndpoint::kMaxScreens);
    // Two states for each sleeper at most: the one being written, the newest.
    QVERIFY2(w.server.queuedBytes() <= 2 * (kState + 64) * ServerEndpoint::kMaxScreens,
             std::to_string(w.server.queuedBytes()).c_str());
    QCOMPARE(reader.receiveMessage().payload, std::string("{\"round\":0}"));
    std::string last;
    QVERIFY(waitUntil([&] {
        const BrowserPeer::Frame f = reader.receiveMessage(200);
        if (f.opcode == BrowserPeer::kText)
            last = f.payload;
        return last.rfind("{\"n\":39,", 0) == 0;
    }, 10000));
}

void tst_WebEndpoint::stalledScreenIsClosed()
{
    WebServer w;
    ServerEndpoint::WebTimings t;
    t.screenStallLimit = std::chrono::milliseconds(300);
    w.server.setWebTimings(t);
    BrowserPeer sleeper;
    QVERIFY(sleeper.tcp.connectTo(w.port(), 4096));
    QVERIFY(sleeper.upgrade(w.port(), "/screen"));
    BrowserPeer reader(w.port());
    QVERIFY(reader.upgrade(w.port(), "/screen"));
    QTRY_COMPARE(w.server.screenCount(), std::size_t(2));
    const std::string state = "{\"pad\":\"" + std::string(std::size_t(2) << 20, 'x') + "\"}";
    w.server.sendToScreens(state);
    QVERIFY(reader.receiveMessage().opcode == BrowserPeer::kText);   // the greeting
    QCOMPARE(reader.receiveMessage().payload.size(), state.size());
    QTest::qWait(400);
    w.server.sendToScreens(state);
    QCOMPARE(w.server.screenCount(), std::size_t(1));
    QCOMPARE(reader.receiveMessage().payload.size(), state.size());
}

// Seventy screens that never read and seventy contestants that never read
// have taken what they can; a contestant who reads is still sent a lock.
void tst_WebEndpoint::contestantsAreHeardWhateverScreensAndSleepersHold()
{
    WebServer w;
    std::vector<std::unique_ptr<BrowserPeer>> screens;
    for (int i = 0; i < 70; ++i) {
        screens.push_back(std::make_unique<BrowserPeer>());
        screens.back()->tcp.connectTo(w.port(), 4096);
        screens.back()->upgrade(w.port(), "/screen");
    }
    std::vector<LoopbackPeer> sleepers(70);
    for (LoopbackPeer& p : sleepers)
        QVERIFY(p.connectTo(w.server.localPort(), 4096));
    LoopbackPeer reader(w.server.localPort());
    QTRY_COMPARE(w.server.connectionCount(), std::size_t(71));
    const std::string state(std::size_t(1100) << 10, 's');
    for (int i = 0; i < 3; ++i)
        w.server.sendToScreens(state);
    const auto notice = std::make_shared<const std::string>(std::size_t(1) << 20, 'n');
    for (int i = 0; i < 3; ++i)
        for (LoopbackPeer& p : sleepers)
            w.server.SendData(p.address(), notice);
    // Whatever room is left to the last byte, so nothing else fits the budget.
    for (const std::size_t size : {std::size_t(64) << 10, std::size_t(4) << 10, std::size_t(256), std::size_t(16),
                                   std::size_t(1)})
        for (LoopbackPeer& p : sleepers)
            while (w.server.SendData(p.address(), std::string(size, 'f'))) {
            }
    const auto start = std::chrono::steady_clock::now();
    QVERIFY(w.server.SendData(reader.address(), "ST"));
    QCOMPARE(reader.receive(2, 1000), std::string("ST"));
    QVERIFY(std::chrono::steady_clock::now() - start < std::chrono::milliseconds(100));
}

// A page's seat token is kept exactly when it has the form pages make it in;
// anything else counts as none, so it cannot be used to reach another row.
void tst_WebEndpoint::seatIsTakenFromTheQuery_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("seat");
    const QByteArray seat = "0123456789abcdef0123456789abcdef";
    QTest::newRow("alone") << "/play?seat=" + seat << seat;
    QTest::newRow("after another field") << "/play?v=2&seat=" + seat + "#x" << seat;
    QTest::newRow("none") << QByteArray("/play") << QByteArray();
    QTest::newRow("too short") << "/play?seat=" + seat.left(31) << QByteArray();
    QTest::newRow("too long") << "/play?seat=" + seat + "0" << QByteArray();
    QTest::newRow("upper case") << "/play?seat=" + seat.toUpper() << QByteArray();
    QTest::newRow("not hex") << "/play?seat=" + seat.left(31) + "g" << QByteArray();
    QTest::newRow("in the fragment") << "/play#seat=" + seat << QByteArray();
}

void tst_WebEndpoint::seatIsTakenFromTheQuery()
{
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, seat);
    WebServer w;
    LoopbackPeer native(w.server.localPort());
    QTRY_COMPARE(w.server.connectionCount(), std::size_t(1));
    BrowserPeer b(w.port());
    QVERIFY(b.upgrade(w.port(), path.toStdString()));
    QTRY_COMPARE(w.server.connectionCount(), std::size_t(2));
    QCOMPARE(w.server.seatOf(b.tcp.address()), seat.toStdString());
    QCOMPARE(w.server.seatOf(native.address()), std::string());
    QCOMPARE(w.server.seatOf("127.0.0.1:1"), std::string());
}

// A page's pings are answered at once by the edge with the arrival stamp of
// their read; neither they nor other control messages are raised.
void tst_WebEndpoint::controlMessagesAreAnsweredAtTheEdge()
{
    WebServer w;
    auto b = joined(w);
    QVERIFY(b);
    const auto micros = [] {
        return std::chrono::duration_cast<std::chrono::microseconds>(ServerEndpoint::now().time_since_epoch()).count();
    };
    const long long before = micros();
    QVERIFY(b->sendText(R"({"ping":7,"t":1234.5})"));
    const BrowserPeer::Frame f = b->receiveMessage();
    const long long after = micros();
    QCOMPARE(f.opcode, int(BrowserPeer::kText));
    const QJsonObject pong = QJsonDocument::fromJson(QByteArray::fromStdString(f.payload)).object();
    QCOMPARE(pong.value("pong").toInt(), 7);
    QCOMPARE(pong.value("t").toDouble(), 1234.5);
    const auto rx = static_cast<long long>(pong.value("rx").toDouble());
    const auto tx = static_cast<long long>(pong.value("tx").toDouble());
    QVERIFY2(before <= rx && rx <= tx && tx <= after, f.payload.c_str());

    // Malformed, unknown and wrongly typed ones are dropped; a Buzz after
    // them is raised as ever.
    for (const char* dropped : {"{", "{\"ping\":\"x\"}", "{\"hello\":1}", "{}"})
        QVERIFY(b->sendText(dropped));
    QVERIFY(b->sendText("QD"));
    QTRY_COMPARE(w.log.lines.size(), std::size_t(2));
    QTest::qWait(50);
    QCOMPARE(w.log.lines, Lines({"connected " + b->tcp.address(), "data " + b->tcp.address() + " QD"}));
    QVERIFY(b->tcp.receiveNow().empty());
}

// A page note goes to a browser contestant as one text frame; a native peer
// and an unknown address get nothing, and say so.
void tst_WebEndpoint::pageNotesReachBrowsersOnly()
{
    WebServer w;
    LoopbackPeer native(w.server.localPort());
    QTRY_COMPARE(w.server.connectionCount(), std::size_t(1));
    auto b = joined(w);
    QVERIFY(b);
    QVERIFY(w.server.sendToPage(b->tcp.address(), R"({"you":"won"})"));
    QVERIFY(!w.server.sendToPage(native.address(), R"({"you":"won"})"));
    QVERIFY(!w.server.sendToPage("127.0.0.1:1", R"({"you":"won"})"));
    const BrowserPeer::Frame f = b->receiveMessage();
    QCOMPARE(f.opcode, int(BrowserPeer::kText));
    QCOMPARE(f.payload, std::string(R"({"you":"won"})"));
    QTest::qWait(20);
    QVERIFY(native.receiveNow().empty());
}

// A contestant back on a new connection replaces the old one: closed at
// once with nothing raised for it, a page told why so it does not come back to take the seat again.
void tst_WebEndpoint::closingAPeerRaisesNothing()
{
    WebServer w;
    LoopbackPeer native(w.server.localPort());
    QTRY_COMPARE(w.server.connectionCount(), std::size_t(1));
    auto b = joined(w);
    QVERIFY(b);
    const std::string page = b->tcp.address();
    QVERIFY(w.server.closePeer(page));
    QVERIFY(!w.server.closePeer(page));
    QCOMPARE(w.server.peers(), Lines({native.address()}));
    const BrowserPeer::Frame f = b->receiveMessage();
    QCOMPARE(f.opcode, int(BrowserPeer::kClose));
    QCOMPARE(f.closeCode(), ServerEndpoint::kSeatTakenElsewhere);
    QVERIFY(b->seesClose());

    QVERIFY(w.server.closePeer(native.address()));
    QVERIFY(native.seesClose());
    QTest::qWait(50);
    QCOMPARE(w.log.lines, Lines({"connected " + native.address(), "connected " + page}));
    QCOMPARE(w.server.connectionCount(), std::size_t(0));
}

QTEST_GUILESS_MAIN(tst_WebEndpoint)
#include "tst_web_endpoint.moc"
