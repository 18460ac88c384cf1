// The room's big screen fed by a running console: what its pages are sent as
// raw contestants buzz and the host acts, read from the messages themselves.
#include "console_rig.h"

#include "big_screen.h"
#include "browser_peer.h"
#include "timer.h"

#include <vector>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <chrono>
#include <cmath>

using std::string;

namespace {

// Every message the big screens were sent, as one screen would see them.
struct ScreenSink {
    std::vector<string> sent;
    std::size_t screens = 1;

    void attach(console::BigScreen& screen)
    {
        screen.setScreens({[this] { return screens; }, [this](const string& m) { sent.push_back(m); }});
    }
    QJsonObject last() const
    {
        return sent.empty() ? QJsonObject()
                            : QJsonDocument::fromJson(QByteArray::fromStdString(sent.back())).object();
    }
    // Waits until the latest message satisfies `holds`.
    bool waitFor(const std::function<bool(const QJsonObject&)>& holds)
    {
        return waitUntil([&] { return !sent.empty() && holds(last()); });
    }
};

QString u(const char16_t* s) { return QString::fromUtf16(s); }

}  // namespace

class tst_BigScreen : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QGuiApplication::setQuitOnLastWindowClosed(false); }

    // A false start, then two buzzes 20 ms apart: the screen names the first
    // as the winner, the second with its margin from the arrival stamps, and
    // the false start apart with how soon after the opening it came. The
    // console's own log, boxes and messages are those of any question.
    void whoWasFirstAndByHowMuch()
    {
        ConsoleRig rig;
        ScreenSink screen;
        screen.attach(rig.console->bigScreen());
        auto a = rig.join("甲");
        auto b = rig.join("乙");
        auto c = rig.join("丙");
        QVERIFY(a && b && c);
        QVERIFY(screen.waitFor([](const QJsonObject& s) { return s["contestants"].toInt() == 3; }));

        rig.find<ui::Button>("按钮1")->click();
        QVERIFY(screen.waitFor([](const QJsonObject& s) { return s["roundOpened"].toBool(); }));
        QVERIFY(rig.send(*c, "QD"));   // at once: sooner than anyone can react
        QTest::qWait(150);
        // The loop is held; the kernel stamps both. The gap is timed here
        // too: a busy machine may hold this thread up longer.
        const auto sentFirst = std::chrono::steady_clock::now();
        QVERIFY(a->send("QD"));
        QTest::qSleep(20);
        const auto sentSecond = std::chrono::steady_clock::now();
        QVERIFY(b->send("QD"));
        const double gap = std::chrono::duration<double>(sentSecond - sentFirst).count();
        QVERIFY(waitUntil([&] { return rig.count() == "2"; }));
        QVERIFY(screen.waitFor([](const QJsonObject& s) { return s["later"].toArray().size() == 1; }));

        const QJsonObject s = screen.last();
        QCOMPARE(s["winner"].toObject()["name"].toString(), u(u"甲"));
        QCOMPARE(s["winner"].toObject()["peer"].toString(), QString::fromStdString(a->address()));
        QVERIFY(!s["open"].toBool());
        QCOMPARE(s["decisions"].toInt(), 1);
        const QJsonObject second = s["later"][0].toObject();
        QCOMPARE(second["name"].toString(), u(u"乙"));
        const QString margin = second["margin"].toString();
        QVERIFY2(margin.startsWith("+0.0") && margin.endsWith(" s"), qPrintable(margin));
        const double seconds = margin.mid(1, margin.size() - 3).toDouble();
        QVERIFY2(seconds >= 0.015 && std::abs(seconds - gap) <= 0.005,
                 qPrintable(margin + QString(" for buzzes sent %1 s apart").arg(gap)));
        QCOMPARE(s["falseStarts"].toArray().size(), 1);
        QCOMPARE(s["falseStarts"][0].toObject()["name"].toString(), u(u"丙"));
        QVERIFY(s["falseStarts"][0].toObject()["after"].toString().endsWith(" s"));

        // Exactly what the console did before it had a screen.
        QCOMPARE(rig.boxes.size(), size_t(1));
        QCOMPARE(rig.console->buzzOrder(), (std::vector<string>{a->address(), b->address()}));
        QCOMPARE(rig.find<ui::EditBox>("编辑框3")->text(), string("甲 优先抢到了这道题！"));

        // The next question starts empty.
        rig.find<ui::Button>("按钮1")->click();
        QVERIFY(screen.waitFor([](const QJsonObject& s) {
            return s["winner"].isNull() && s["falseStarts"].toArray().isEmpty() && s["round"].toString() == "3";
        }));
    }

    // A page that claims to have pressed a second before it did: its stamp is
    // held at what its link allows (here 10 ms before its arrival), so a
    // contestant who buzzed 20 ms before it still wins; the screen's margin
    // is between the presses as estimated and says the stamp was not taken.
    void aLyingPageGainsAtMostItsLinksBound()
    {
        ConsoleRig rig;
        ScreenSink screen;
        screen.attach(rig.console->bigScreen());
        rig.form()->server->setRoundTripSource([](sock::Handle) { return std::int64_t(5000); });
        auto a = rig.join("甲");
        QVERIFY(a);
        const int web = rig.console->webPort();
        BrowserPeer phone;
        QVERIFY(phone.tcp.connectTo(web));
        QVERIFY(phone.upgrade(web, "/play"));
        QVERIFY(waitUntil([&] { return rig.list()->rowCount() == 2; }));
        QVERIFY(phone.sendText("XS\xE6\x89\x8B\xE6\x9C\xBA"));   // 手机, in UTF-8
        QVERIFY(waitUntil([&] { return rig.list()->cellText(1, 1) == "手机"; }));

        rig.find<ui::Button>("按钮1")->click();
        rig.reactionTimePassed();
        const auto sentFirst = std::chrono::steady_clock::now();
        QVERIFY(a->send("QD"));
        QTest::qSleep(20);
        const auto sentSecond = std::chrono::steady_clock::now();
        const auto second = std::chrono::duration_cast<std::chrono::microseconds>(
            ServerEndpoint::now().time_since_epoch() - std::chrono::seconds(1));
        QVERIFY(phone.sendText("{\"buzz\":1,\"at\":" + std::to_string(second.count()) + "}"));
        const double gap = std::chrono::duration<double>(sentSecond - sentFirst).count();
        QVERIFY(waitUntil([&] { return rig.count() == "2"; }));
        QVERIFY(screen.waitFor([](const QJsonObject& s) { return s["later"].toArray().size() == 1; }));

        const QJsonObject s = screen.last();
        QCOMPARE(s["winner"].toObject()["name"].toString(), u(u"甲"));
        QVERIFY(!s["winner"].toObject().contains("clamped"));
        const QJsonObject later = s["later"][0].toObject();
        QCOMPARE(later["name"].toString(), u(u"手机"));
        QVERIFY2(later["clamped"].toBool(), QJsonDocument(later).toJson(QJsonDocument::Compact).constData());
        const QString margin = later["margin"].toString();
        const double seconds = margin.mid(1, margin.size() - 3).toDouble();
        QVERIFY2(margin.endsWith(" s") && std::abs(seconds - (gap - 0.010)) <= 0.005,
                 qPrintable(margin + QString(" for buzzes sent %1 s apart").arg(gap)));
        QCOMPARE(rig.console->buzzOrder(), (std::vector<string>{a->address(), rig.list()->cellText(1, 0)}));
        QCOMPARE(rig.find<ui::EditBox>("编辑框3")->text(), string("甲 优先抢到了这道题！"));
    }

    // The round, the countdown as it runs and when it reaches 0, notices,
    // the wins as the host clicks, and who is connected.
    void followsTheHost()
    {
        ConsoleRig rig;
        ScreenSink screen;
        screen.attach(rig.console->bigScreen());
        auto a = rig.join("甲");
        auto b = rig.join("乙");
        QVERIFY(a && b);

        rig.find<ui::EditBox>("计时")->setText("2");
        rig.find<ui::Button>("按钮9")->click();
        QVERIFY(screen.waitFor([](const QJsonObject& s) { return s["counting"].toBool() && s["countdown"] == "2"; }));
        rig.clock.advance(1000);
        QVERIFY(screen.waitFor([](const QJsonObject& s) { return s["countdown"] == "1"; }));
        rig.clock.advance(1000);
        QVERIFY(screen.waitFor([](const QJsonObject& s) { return s["countdown"] == "0" && !s["counting"].toBool(); }));

        QTest::mouseClick(rig.list()->viewport(), Qt::LeftButton, Qt::NoModifier,
                          rig.list()->visualRect(rig.list()->model()->index(1, 0)).center());
        QVERIFY(screen.waitFor([](const QJsonObject& s) {
            return s["wins"][0].toObject()["name"].toString() == u(u"乙") && s["wins"][0].toObject()["wins"] == "1";
        }));

        rig.find<ui::EditBox>("编辑框3")->setText("请看大屏幕");
        QCOMPARE(screen.last()["notice"].toString(), QString());   // written, not yet sent
        rig.find<ui::Button>("按钮6")->click();
        QVERIFY(screen.waitFor([](const QJsonObject& s) { return s["notice"].toString() == u(u"请看大屏幕"); }));

        rig.find<ui::Button>("按钮4")->click();
        QVERIFY(screen.waitFor([](const QJsonObject& s) { return !s["open"].toBool(); }));
        rig.find<ui::Button>("按钮5")->click();
        QVERIFY(screen.waitFor([](const QJsonObject& s) { return s["open"].toBool(); }));
        rig.find<ui::Button>("按钮2")->click();
        QVERIFY(screen.waitFor([](const QJsonObject& s) { return s["round"] == "0"; }));

        QVERIFY(rig.leave(*b));
        QVERIFY(screen.waitFor([](const QJsonObject& s) { return s["contestants"].toInt() == 1; }));
        // A screen that joins now is greeted with the same state.
        QCOMPARE(rig.console->bigScreen().screenGreeting(), screen.sent.back());
    }

    // Through the endpoint, as browsers reach it: the pages with their
    // policy, a big screen greeted with the whole state and sent each
    // change, a browser contestant named and announced on it.
    void servedToBrowsers()
    {
        ConsoleRig rig;
        const int web = rig.console->webPort();
        QVERIFY(web > 0);
        const string host = BrowserPeer::hostOf(web);

        BrowserPeer fetch(web);
        QVERIFY(fetch.tcp.send(BrowserPeer::request("GET", "/", host, "", false)));
        const string page = fetch.readUntilClosed();
        QVERIFY2(page.starts_with("HTTP/1.1 200"), page.substr(0, 80).c_str());
        QVERIFY(page.find("Content-Security-Policy: default-src 'none'; ") != string::npos);
        QVERIFY(page.find("connect-src ws://" + host + ";") != string::npos);
        QVERIFY(page.find("Set-Cookie") == string::npos);
        QVERIFY(page.find("<button id=\"buzz\"") != string::npos);
        QCOMPARE(rig.list()->rowCount(), 0);

        BrowserPeer screen;
        QVERIFY(screen.tcp.connectTo(web));
        QVERIFY(screen.upgrade(web, "/screen"));
        const BrowserPeer::Frame greeting = screen.receiveMessage();
        QCOMPARE(greeting.opcode, int(BrowserPeer::kText));
        // A screen on this machine is also told where the night's exports are.
        string state = rig.console->bigScreen().stateJson();
        state.insert(state.size() - 1, R"(,"local":{"buzzes":"/export/buzzes.csv","scores":"/export/scores.csv"})");
        QCOMPARE(greeting.payload, state);
        QCOMPARE(rig.list()->rowCount(), 0);

        BrowserPeer phone;
        QVERIFY(phone.tcp.connectTo(web));
        QVERIFY(phone.upgrade(web, "/play"));
        QVERIFY(waitUntil([&] { return rig.list()->rowCount() == 1; }));
        QVERIFY(phone.sendText("XS\xE6\x89\x8B\xE6\x9C\xBA"));   // 手机, in UTF-8
        QVERIFY(waitUntil([&] { return rig.list()->cellText(0, 1) == "手机"; }));

        rig.find<ui::Button>("按钮1")->click();
        rig.reactionTimePassed();
        QVERIFY(phone.sendText("QD"));
        QVERIFY(waitUntil([&] { return rig.count() == "1"; }));
        // The screen is sent every change in turn; the last names the phone.
        QJsonObject last;
        QVERIFY(waitUntil([&] {
            const BrowserPeer::Frame f = screen.receiveMessage(200);
            if (f.opcode == BrowserPeer::kText)
                last = QJsonDocument::fromJson(QByteArray::fromStdString(f.payload)).object();
            return last["winner"].toObject()["name"].toString() == u(u"手机");
        }));
        QCOMPARE(last["contestants"].toInt(), 1);
        QVERIFY(last["roundOpened"].toBool());

        // The phone hears the room's broadcasts as frames of their own, in
        // UTF-8: the round opened, its buzz locked, the winner announced;
        // beside them, the page notes (JSON), the last that it won.
        std::vector<QString> heard, notes;
        QVERIFY(waitUntil([&] {
            const BrowserPeer::Frame f = phone.receiveMessage(200);
            if (f.opcode == BrowserPeer::kText)
                (f.payload.rfind('{', 0) == 0 ? notes : heard).push_back(QString::fromUtf8(f.payload));
            return !notes.empty() && notes.back() == R"({"you":"won"})";
        }));
        QVERIFY(heard.size() >= 3);
        QVERIFY2(heard[heard.size() - 3].startsWith("SD"), qPrintable(heard[heard.size() - 3]));
        QCOMPARE(heard[heard.size() - 2], QString("ST"));
        QCOMPARE(heard.back(), u(u"MG手机 优先抢到了这道题！"));
        // And the host's box names it as it names a buzzer.
        QVERIFY(waitUntil([&] { return !rig.boxes.empty(); }));
        QCOMPARE(rig.boxes.back().title, string("请注意!!"));
        QCOMPARE(rig.boxes.back().text, "已有人抢答了:\r\n" + rig.list()->cellText(0, 0) + "\r\n手机");
    }

    // Nothing is built or sent while no screen watches; changes that come
    // together go out as one message.
    // What contestants do cannot make the state large: 30 long names
    // (cut), 10 of them leaving (left out: nothing to show), one pressing
    // 300 times (listed once); and the winner who renames itself stays
    // credited under the name it buzzed with.
    void stateStaysSmallWhateverTheRoomSends()
    {
        ConsoleRig rig;
        ScreenSink screen;
        screen.attach(rig.console->bigScreen());
        const string longName = "XS" + string(65000, 'N');
        std::vector<std::unique_ptr<LoopbackPeer>> room;
        for (int i = 0; i < 30; ++i) {
            room.push_back(rig.join());
            QVERIFY(room.back() && room.back()->send(longName));
        }
        auto winner = rig.join("甲");
        auto presser = rig.join("乙");
        QVERIFY(winner && presser);
        for (int i = 0; i < 10; ++i)
            QVERIFY(rig.leave(*room[std::size_t(i)]));
        rig.find<ui::Button>("按钮1")->click();
        rig.reactionTimePassed();
        QVERIFY(rig.send(*winner, "QD"));
        for (int i = 0; i < 300; ++i) {
            presser->send("QD");
            QTest::qWait(1);
        }
        QVERIFY(rig.send(*winner, "XS丁"));
        QVERIFY(waitUntil([&] { return rig.list()->cellText(rig.list()->rowCount() - 2, 1) == "丁"; }));
        QVERIFY(screen.waitFor([](const QJsonObject& s) { return s["later"].toArray().size() == 1; }));
        QTest::qWait(10 * console::BigScreen::kGatherMs);

        const string state = rig.console->bigScreen().screenGreeting();
        QVERIFY2(state.size() < 64 * 1024, std::to_string(state.size()).c_str());
        const QJsonObject s = QJsonDocument::fromJson(QByteArray::fromStdString(state)).object();
        QCOMPARE(s["winner"].toObject()["name"].toString(), u(u"甲"));
        QCOMPARE(s["later"].toArray().size(), 1);
        QCOMPARE(s["later"][0].toObject()["name"].toString(), u(u"乙"));
        const QJsonArray wins = s["wins"].toArray();
        QCOMPARE(wins.size(), 20 + 2);
        QCOMPARE(wins[0].toObject()["name"].toString(), QString(24, 'N') + u(u"…"));
    }

    void quietWithoutScreens()
    {
        ConsoleRig rig;
        ScreenSink screen;
        screen.screens = 0;
        screen.attach(rig.console->bigScreen());
        auto a = rig.join("甲");
        QVERIFY(a);
        rig.find<ui::Button>("按钮1")->click();
        QTest::qWait(3 * console::BigScreen::kGatherMs);
        QVERIFY(screen.sent.empty());

        screen.screens = 1;
        for (int i = 0; i < 5; ++i)
            rig.find<ui::Button>("按钮1")->click();
        QVERIFY(screen.waitFor([](const QJsonObject& s) { return s["round"] == "7"; }));
        QCOMPARE(screen.sent.size(), size_t(1));
    }
};

QTEST_MAIN(tst_BigScreen)
#include "tst_big_screen.moc"
