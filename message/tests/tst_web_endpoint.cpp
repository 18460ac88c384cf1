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
    for (std::size_t i = 0; i < ServerEndpoint::kMaxPendingWeb; ++i)
        idle.push_back(std::make_unique<BrowserPeer>(w.port()));
    QTRY_COMPARE(w.server.pendingWebCount(), ServerEndpoint::kMaxPendingWeb);
    BrowserPeer surplus(w.port());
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
