// Contestants' pages in a running console: a page that comes back with its
// seat token takes over its own row, a page that joins is told the room as
// it stands, the winner's and the others' pages are told apart, a false start
// is opened again once the window has passed (native buzzer and page), and a
// page may not take a connected contestant's name. Browsers are played by
// hand (BrowserPeer); native contestants are raw loopback peers.
#include "console_rig.h"

#include "browser_peer.h"
#include "roster.h"
#include "server_endpoint.h"

#include <QGuiApplication>

#include <chrono>

using std::string;
using Lines = std::vector<string>;

namespace {

string utf8(const char8_t* s) { return reinterpret_cast<const char*>(s); }

const string kSeatA = "0123456789abcdef0123456789abcdef";
const string kSeatB = "fedcba9876543210fedcba9876543210";
const string kOpened = utf8(u8"SD当前的抢答轮数是:2\r\n请认真思考后开始抢答!");

// A contestant's page joined with `seat` (none when empty), named when `name`
// (UTF-8) is given; null when it did not get a row or keep one.
std::unique_ptr<BrowserPeer> page(ConsoleRig& rig, const string& seat, const string& name = {}, int newRows = 1)
{
    const int rows = rig.list()->rowCount();
    const std::size_t logged = rig.log()->text().size();
    const int port = rig.console->webPort();
    auto b = std::make_unique<BrowserPeer>(port);
    // A new row is added silently; a row taken over is logged.
    if (!b->upgrade(port, seat.empty() ? string("/play") : "/play?seat=" + seat)
        || !waitUntil([&] {
               return newRows ? rig.list()->rowCount() == rows + newRows : rig.log()->text().size() > logged;
           }))
        return nullptr;
    if (!name.empty()) {
        const std::size_t before = rig.log()->text().size();
        if (!b->sendText("XS" + name) || !waitUntil([&] { return rig.log()->text().size() > before; }))
            return nullptr;
    }
    return b;
}

// Every text message the page has been sent until it has been quiet for a
// moment; pings are answered.
Lines messages(BrowserPeer& b, int quietMs = 150)
{
    Lines out;
    for (;;) {
        const BrowserPeer::Frame f = b.receiveMessage(quietMs);
        if (f.opcode != BrowserPeer::kText)
            return out;
        out.push_back(f.payload);
    }
}

// Whether a page joined at `seat` is on row `row`.
bool onRow(ConsoleRig& rig, int row, BrowserPeer& b)
{
    return rig.list()->cellText(row, 0) == b.tcp.address();
}

}  // namespace

class tst_PageSeats : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QGuiApplication::setQuitOnLastWindowClosed(false); }

    // Reloaded while its old connection was still open, then back after it
    // had left: the same row, wins and note each time, its address updated;
    // the old connection is closed without a departure. A native buzzer that
    // reconnects is a new row, as ever.
    void aPageBackWithItsSeatTakesOverItsRow()
    {
        ConsoleRig rig;
        auto first = page(rig, kSeatA, utf8(u8"甲"));
        auto native = rig.join("乙");
        QVERIFY(first && native);
        rig.list()->setCellText(0, 2, "3");
        rig.list()->setCellText(0, 3, "note");
        const console::Roster& roster = rig.console->roster();
        QCOMPARE(roster.seatOf(0), kSeatA);
        QCOMPARE(roster.seatOf(1), string());

        auto reloaded = page(rig, kSeatA, utf8(u8"甲"), 0);
        QVERIFY(reloaded);
        QVERIFY(onRow(rig, 0, *reloaded));
        BrowserPeer::Frame closed;
        do
            closed = first->receiveMessage();
        while (closed.opcode == BrowserPeer::kText);
        QCOMPARE(closed.opcode, int(BrowserPeer::kClose));
        QCOMPARE(closed.closeCode(), ServerEndpoint::kSeatTakenElsewhere);
        QVERIFY(first->seesClose());
        QTest::qWait(50);
        QVERIFY(rig.log()->text().find("有选手掉线") == string::npos);
        QVERIFY(rig.log()->text().find("选手回到原位:" + first->tcp.address() + " -> " + reloaded->tcp.address())
                != string::npos);

        QVERIFY(rig.leave(reloaded->tcp));
        auto back = page(rig, kSeatA, utf8(u8"甲"), 0);
        QVERIFY(back);
        QCOMPARE(rig.list()->rowCount(), 2);
        QVERIFY(onRow(rig, 0, *back));
        QCOMPARE(rig.list()->cellText(0, 1), string("甲"));
        QCOMPARE(rig.list()->cellText(0, 2), string("3"));
        QCOMPARE(rig.list()->cellText(0, 3), string("note"));
        QCOMPARE(rig.form()->server->peers(), Lines({native->address(), back->tcp.address()}));

        // Another browser's seat, or none, is a row of its own; so is a
        // native buzzer that comes again.
        auto other = page(rig, kSeatB);
        auto tokenless = page(rig, {});
        QVERIFY(other && tokenless);
        QVERIFY(rig.leave(*native));
        QVERIFY(rig.join("乙"));
        QCOMPARE(rig.list()->rowCount(), 5);

        // A restored roster (the journal) hands a row its seat back.
        auto restoredRow = rig.console->roster().seatOf(4);
        QCOMPARE(restoredRow, string());
        const_cast<console::Roster&>(rig.console->roster()).setSeat(4, kSeatB);
        QCOMPARE(rig.console->roster().seatOf(4), kSeatB);
        QCOMPARE(rig.console->roster().seatOf(2), string());   // the seat moved
        auto toRestored = page(rig, kSeatB, {}, 0);
        QVERIFY(toRestored);
        QVERIFY(onRow(rig, 4, *toRestored));
    }

    // What a page that joins is sent, as the room goes through a question;
    // a native buzzer joining is sent nothing, as ever.
    void aJoiningPageSeesTheRoomAsItIs()
    {
        ConsoleRig rig;
        auto early = page(rig, kSeatA);
        QVERIFY(early);
        // Before the first question: locked, so a test tap locks nothing.
        QCOMPARE(messages(*early), Lines({R"({"round":"1"})", "ST", "TZ"}));
        auto native = rig.join();
        QVERIFY(native);
        QTest::qWait(50);
        QCOMPARE(native->receiveNow(), string());

        rig.find<ui::Button>("按钮1")->click();
        messages(*early);
        auto inOpen = page(rig, {});
        QVERIFY(inOpen);
        QCOMPARE(messages(*inOpen), Lines({R"({"round":"2"})", kOpened}));

        rig.find<ui::EditBox>("编辑框3")->setText("board");
        rig.find<ui::Button>("按钮6")->click();
        auto afterNotice = page(rig, {});
        QVERIFY(afterNotice);
        QCOMPARE(messages(*afterNotice), Lines({R"({"round":"2"})", kOpened, "TZboard"}));

        // Decided: the winner (a native buzzer named 甲) is named to pages.
        QVERIFY(rig.send(*native, "XS甲"));
        rig.reactionTimePassed();
        QVERIFY(rig.send(*native, "QD"));
        QCOMPARE(rig.count(), string("1"));
        const string announced = utf8(u8"甲 优先抢到了这道题！");
        auto late = page(rig, kSeatB);
        QVERIFY(late);
        QCOMPARE(messages(*late), Lines({R"({"round":"2"})", "ST", "TZ" + announced,
                                         utf8(u8R"({"winner":"甲","you":"lost"})")}));

        // The host opens again: the page joins open.
        rig.find<ui::Button>("按钮5")->click();
        auto reopened = page(rig, {});
        QVERIFY(reopened);
        QCOMPARE(messages(*reopened), Lines({R"({"round":"2"})", "SD"}));
        // ...and locks: locked, with the text shown last (here none).
        rig.find<ui::Button>("按钮4")->click();
        auto locked = page(rig, {});
        QVERIFY(locked);
        QCOMPARE(messages(*locked), Lines({R"({"round":"2"})", "ST", "TZ"}));
    }

    // The winner's page is told it won, every other page who did; a native
    // buzzer gets the same wire messages as before and nothing more. A
    // winner's page that reloads is still told it won.
    void winnerAndOthersAreToldApart()
    {
        ConsoleRig rig;
        auto a = page(rig, kSeatA, utf8(u8"甲"));
        auto b = page(rig, kSeatB, utf8(u8"乙"));
        auto native = rig.join("丙");
        QVERIFY(a && b && native);
        rig.find<ui::Button>("按钮1")->click();
        messages(*a);
        messages(*b);
        receivedBy(*native, 0);
        rig.reactionTimePassed();
        QVERIFY(a->sendText("QD"));
        QVERIFY(waitUntil([&] { return rig.count() == "1"; }));
        const string announce = "MG" + utf8(u8"甲 优先抢到了这道题！");
        QCOMPARE(messages(*a), Lines({"ST", announce, R"({"you":"won"})"}));
        QCOMPARE(messages(*b), Lines({"ST", announce, utf8(u8R"({"winner":"甲","you":"lost"})")}));
        QCOMPARE(receivedBy(*native, 2), string("ST") + "MG甲 优先抢到了这道题！");

        auto again = page(rig, kSeatA, {}, 0);
        QVERIFY(again);
        QCOMPARE(messages(*again).back(), string(R"({"you":"won"})"));
    }

    // A false start is not taken; once the window has passed, that
    // contestant alone is opened again with a notice saying why, and a later
    // press of theirs can win. A page is also told of the false start at once.
    void aFalseStartIsOpenedAgainAfterTheWindow_data()
    {
        QTest::addColumn<bool>("browser");
        QTest::newRow("native buzzer") << false;
        QTest::newRow("page") << true;
    }

    void aFalseStartIsOpenedAgainAfterTheWindow()
    {
        QFETCH(bool, browser);
        ConsoleRig rig;
        auto bystander = rig.join("旁观");
        auto pageBuzzer = browser ? page(rig, kSeatA, utf8(u8"早")) : nullptr;
        auto nativeBuzzer = browser ? nullptr : rig.join("早");
        QVERIFY(bystander && (pageBuzzer || nativeBuzzer));
        const auto send = [&](std::string_view m) {
            return browser ? pageBuzzer->sendText(string(m)) : nativeBuzzer->send(m);
        };
        const auto received = [&] {
            if (!browser)
                return receivedBy(*nativeBuzzer, 0);
            string all;
            for (const string& m : messages(*pageBuzzer))
                all += m + "|";
            return all;
        };
        const auto openedAt = ServerEndpoint::now();
        rig.find<ui::Button>("按钮1")->click();
        const std::size_t logged = rig.log()->text().size();
        QVERIFY(send("QD"));
        QVERIFY(waitUntil([&] { return rig.log()->text().size() > logged; }));
        QVERIFY2(ServerEndpoint::now() < openedAt + console::Arbitration::kMinReaction,
                 "the machine held the test up past the false-start window");
        QCOMPARE(rig.count(), string("0"));
        const string told = received();
        if (browser)
            QVERIFY2(told.find(R"({"you":"early"})") != string::npos, told.c_str());
        QVERIFY(told.find("SD" + string(console::Arbitration::kFalseStartNotice)) == string::npos);
        receivedBy(*bystander, 0);

        // Opened again when the window has passed, to that contestant alone.
        rig.clock.advance(console::Arbitration::kMinReaction.count() + 10);
        const string reopen = "SD" + string(console::Arbitration::kFalseStartNotice);
        const string reopenPage = "SD" + utf8(u8"刚才抢得太早了(开始后0.1秒内的抢答不算),现在可以重新抢答!");
        string got;
        QVERIFY(waitUntil([&] {
            got += received();
            return got.find(browser ? reopenPage : reopen) != string::npos;
        }));
        QTest::qWait(30);
        QCOMPARE(bystander->receiveNow(), string());

        // Its next press, a person's reaction later, wins.
        QVERIFY(waitUntil([&] { return ServerEndpoint::now() > openedAt + std::chrono::milliseconds(150); }));
        QVERIFY(send("QD"));
        QVERIFY(waitUntil([&] { return rig.count() == "1"; }));
        QCOMPARE(rig.find<ui::EditBox>("编辑框3")->text(), string("早 优先抢到了这道题！"));
    }

    // No reopening once the question is decided or locked by the host
    // before the window has passed.
    void noReopeningAfterADecisionOrALock()
    {
        for (const bool lock : {false, true}) {
            ConsoleRig rig;
            auto early = rig.join("早");
            auto winner = rig.join("快");
            QVERIFY(early && winner);
            const auto openedAt = ServerEndpoint::now();
            rig.find<ui::Button>("按钮1")->click();
            QVERIFY(rig.send(*early, "QD"));
            QCOMPARE(rig.count(), string("0"));
            if (lock) {
                rig.find<ui::Button>("按钮4")->click();
            } else {
                // The window has passed for the other, on the kernel's
                // clock; the reopening waits on the test's.
                QVERIFY(waitUntil([&] { return ServerEndpoint::now() > openedAt + std::chrono::milliseconds(120); }));
                QVERIFY(rig.send(*winner, "QD"));
                QCOMPARE(rig.count(), string("1"));
            }
            receivedBy(*early, 0);
            rig.clock.advance(200);
            QTest::qWait(50);
            const string got = early->receiveNow();
            QVERIFY2(got.find("SD") == string::npos, got.c_str());
        }
    }

    // A page may not take the name of a connected contestant: it is told so
    // and its row stays unnamed until it sends another. A native buzzer keeps
    // any name, and a name whose owner has left is free.
    void aPageMayNotTakeAConnectedContestantsName()
    {
        ConsoleRig rig;
        auto native = rig.join("小明");
        QVERIFY(native);
        auto b = page(rig, kSeatA, utf8(u8" 小明 "));
        QVERIFY(b);
        QCOMPARE(rig.list()->cellText(1, 1), string());
        QVERIFY(messages(*b).back() == R"({"name":"taken"})");

        const std::size_t before = rig.log()->text().size();
        QVERIFY(b->sendText("XS" + utf8(u8"小红")));
        QVERIFY(waitUntil([&] { return rig.log()->text().size() > before; }));
        QCOMPARE(rig.list()->cellText(1, 1), string("小红"));
        // Its own name again (a rejoin) is no clash.
        auto again = page(rig, kSeatA, utf8(u8"小红"), 0);
        QVERIFY(again);
        QCOMPARE(rig.list()->cellText(1, 1), string("小红"));

        auto twin = rig.join("小红");
        QVERIFY(twin);
        QCOMPARE(rig.list()->cellText(2, 1), string("小红"));

        QVERIFY(rig.leave(*native));
        auto later = page(rig, kSeatB, utf8(u8"小明"));
        QVERIFY(later);
        QCOMPARE(rig.list()->cellText(3, 1), string("小明"));
    }
};

QTEST_MAIN(tst_PageSeats)
#include "tst_page_seats.moc"
