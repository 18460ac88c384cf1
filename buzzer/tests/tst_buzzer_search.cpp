// The buzzer finding the console by itself: when it looks, what fills the
// address box, how several consoles are offered, and that it never connects
// on its own. Consoles answer on loopback addresses (127.0.0.x).
#include "buzzer_rig.h"
#include "stand_in_answerer.h"

#include "discovery_responder.h"
#include "test_strings.h"
#include "texts.h"

#include <QAbstractItemView>
#include <QElapsedTimer>
#include <QTest>

#include <algorithm>

using namespace buzzer;

using std::string;

namespace {

ui::NetworkInterface lanWithBroadcast(const char* broadcast)
{
    return {"eth0", true, {"192.168.1.20"}, {broadcast}};
}

// Waits until `answers` consoles answered (or the search ended by itself),
// then lets the search's wait run out on the rig's clock.
void endSearch(BuzzerRig& rig, std::size_t answers)
{
    const ConsoleFinder& finder = rig.program().consoleSearch().finder();
    QTRY_VERIFY_WITH_TIMEOUT(!finder.isRunning() || finder.found().size() >= answers, 3000);
    rig.clock.advance(ConsoleFinder::kWaitMs);
    QVERIFY(!finder.isRunning());
}

std::vector<string> offered(ui::EditBox* box)
{
    std::vector<string> values;
    for (const auto& c : box->choices())
        values.push_back(c.value);
    std::sort(values.begin(), values.end());
    return values;
}

}  // namespace

class tst_BuzzerSearch : public QObject
{
    Q_OBJECT

private slots:
    void emptyBoxFilledThenClickConnects();
    void whenItLooks_data();
    void whenItLooks();
    void twoConsolesOfferedNoneFilled_data();
    void twoConsolesOfferedNoneFilled();
    void typingDuringTheSearchIsKept_data();
    void typingDuringTheSearchIsKept();
    void failedAttemptLooksAgain();
};

// No ip.txt: the real responder's answer fills the box well within 2 s,
// nothing connects until the click, and the click connects.
void tst_BuzzerSearch::emptyBoxFilledThenClickConnects()
{
    StandInConsole console;
    DiscoveryResponder responder(0, "room-a", console.port());
    QVERIFY(responder.isListening());
    BuzzerRig rig(console.port());
    rig.searchAt(responder.localPort(), {lanWithBroadcast("127.0.0.1")});

    QElapsedTimer elapsed;
    elapsed.start();
    rig.start();
    QTRY_VERIFY_WITH_TIMEOUT(!rig.addressBox()->text().empty(), 2000);
    const qint64 ms = elapsed.elapsed();
    qInfo("address box filled %lld ms after the start", ms);

    QCOMPARE(rig.addressBox()->text(), string("127.0.0.1"));
    QCOMPARE(offered(rig.addressBox()), std::vector<string>{"127.0.0.1"});
    QCOMPARE(rig.addressBox()->choices()[0].label, string("room-a  127.0.0.1"));
    QCOMPARE(rig.noticeLabel()->caption(), string());   // one console: nothing to choose
    QVERIFY(!console.hasWaitingConnection(200));
    QCOMPARE(rig.main().title(), string(texts::kFormTitle));

    rig.connectButton()->click();
    QVERIFY(console.accept());
    QCOMPARE(rig.main().title(), string(texts::kFormTitle) + "  127.0.0.1");
}

// What ip.txt holds decides whether the buzzer looks, where, and what the
// box holds once the search is over. A console on the LAN answers from
// 127.0.0.2; one on this machine, where asked, from 127.0.0.1. For
// 127.0.0.1 this machine is asked first, and the LAN only when nobody here
// answered.
void tst_BuzzerSearch::whenItLooks_data()
{
    QTest::addColumn<QByteArray>("ipFile");
    QTest::addColumn<bool>("consoleHere");
    QTest::addColumn<bool>("looks");
    QTest::addColumn<bool>("asksLan");
    QTest::addColumn<QByteArray>("box");
    QTest::newRow("empty ip.txt") << QByteArray("") << false << true << true << QByteArray("127.0.0.2");
    QTest::newRow("only white space") << QByteArray(" \r\n") << false << true << true
                                      << QByteArray("127.0.0.2");
    QTest::newRow("127.0.0.1, nobody there: the LAN is asked") << QByteArray("127.0.0.1\n") << false << true
                                                               << true << QByteArray("127.0.0.2");
    QTest::newRow("127.0.0.1 with a console there: kept, the LAN not asked")
        << QByteArray("127.0.0.1") << true << true << false << QByteArray("127.0.0.1");
    QTest::newRow("an address: left alone") << QByteArray("10.1.2.3") << false << false << false
                                            << QByteArray("10.1.2.3");
    QTest::newRow("a host name: left alone") << QByteArray("quizhost") << false << false << false
                                             << QByteArray("quizhost");
}

void tst_BuzzerSearch::whenItLooks()
{
    QFETCH(QByteArray, ipFile);
    QFETCH(bool, consoleHere);
    QFETCH(bool, looks);
    QFETCH(bool, asksLan);
    QFETCH(QByteArray, box);
    StandInAnswerer lan("127.0.0.2", 0, "room-a", 6767);
    std::unique_ptr<StandInAnswerer> here;
    if (consoleHere) {
        here = std::make_unique<StandInAnswerer>("127.0.0.1", lan.port(), "this-pc", 6767);
        if (!here->isBound())
            QSKIP("the port the system chose on 127.0.0.2 is taken on 127.0.0.1");
    }
    BuzzerRig rig(6767);
    rig.searchAt(lan.port(), {lanWithBroadcast("127.0.0.2")});
    rig.writeFile("ip.txt", ipFile.toStdString());
    rig.start();

    const ConsoleSearch& search = rig.program().consoleSearch();
    QCOMPARE(rig.program().consoleSearch().finder().isRunning(), looks);
    if (search.askingHere() && !consoleHere) {
        // Nobody here: the LAN is asked once this machine's wait is over.
        rig.clock.advance(ConsoleSearch::kHereWaitMs - 1);
        QVERIFY(search.askingHere());
        rig.clock.advance(1);
        QVERIFY(!search.askingHere());
    }
    // A console here ends the search when it answers; the LAN's answer alone does not.
    endSearch(rig, consoleHere ? 99 : 1);
    QCOMPARE(rig.addressBox()->text(), box.toStdString());
    QTest::qWait(100);   // a query to the LAN would have arrived by now
    QCOMPARE(lan.queries(), asksLan ? 1 : 0);
    if (consoleHere)
        QVERIFY(rig.addressBox()->choices().empty());
    QCOMPARE(rig.noticeLabel()->caption(), string());
}

// Two rooms on one network: both are offered by name and address, neither
// is filled in nor connected, the list opens by itself, the notice label says
// how many answered, and the contestant picks one. Whether the second answer
// comes with the first or after the first has filled the box.
void tst_BuzzerSearch::twoConsolesOfferedNoneFilled_data()
{
    QTest::addColumn<bool>("secondLater");
    QTest::newRow("answers together") << false;
    QTest::newRow("second after the first filled the box") << true;
}

void tst_BuzzerSearch::twoConsolesOfferedNoneFilled()
{
    QFETCH(bool, secondLater);
    StandInConsole tcp;
    StandInAnswerer a("127.0.0.2", 0, "room-a", tcp.port());
    StandInAnswerer b("127.0.0.3", a.port(), "room-b", tcp.port(), !secondLater);
    if (!b.isBound())
        QSKIP("the port the system chose on 127.0.0.2 is taken on 127.0.0.3");
    BuzzerRig rig(tcp.port());
    rig.searchAt(a.port(), {lanWithBroadcast("127.0.0.2"), lanWithBroadcast("127.0.0.3")});
    rig.start();
    rig.main().show();

    if (secondLater) {
        QTRY_COMPARE(rig.addressBox()->text(), string("127.0.0.2"));
        QCOMPARE(rig.noticeLabel()->caption(), string());
        QVERIFY(!rig.addressBox()->choiceList());
        QTRY_COMPARE(b.queries(), 1);
        b.answerAll();
    }
    endSearch(rig, 2);
    QCOMPARE(offered(rig.addressBox()), (std::vector<string>{"127.0.0.2", "127.0.0.3"}));
    QCOMPARE(rig.addressBox()->text(), string());
    QCOMPARE(rig.noticeLabel()->caption(), string("找到2个主机,请选择"));
    std::vector<string> labels;
    for (const auto& c : rig.addressBox()->choices())
        labels.push_back(c.label);
    std::sort(labels.begin(), labels.end());
    QCOMPARE(labels, (std::vector<string>{"room-a  127.0.0.2", "room-b  127.0.0.3"}));
    QVERIFY(!tcp.hasWaitingConnection(100));
    QCOMPARE(rig.main().title(), string(texts::kFormTitle));

    // The list is open without a click; a click on a row picks it.
    QWidget* list = rig.addressBox()->choiceList();
    QVERIFY(list);
    auto* view = qobject_cast<QAbstractItemView*>(list);
    QVERIFY(view);
    QCOMPARE(view->model()->rowCount(), 2);
    // Every row shows whole.
    for (int r = 0; r < 2; ++r) {
        const QString shown = view->model()->index(r, 0).data().toString();
        QVERIFY(view->fontMetrics().horizontalAdvance(shown) <= view->viewport()->width());
    }
    const int row = view->model()->index(0, 0).data(Qt::UserRole).toString() == "127.0.0.3" ? 0 : 1;
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                      view->visualRect(view->model()->index(row, 0)).center());
    QCOMPARE(rig.addressBox()->text(), string("127.0.0.3"));
    QVERIFY(!tcp.hasWaitingConnection(100));

    // Closed, the list opens again on a click into the box, as before.
    QVERIFY(!rig.addressBox()->choiceList());
    QTest::mouseClick(rig.addressBox()->editor(), Qt::LeftButton);
    QVERIFY(rig.addressBox()->choiceList());
}

// What the contestant types while the search runs is not overwritten; the
// console found is still offered. Typed while the LAN is asked, or while
// this machine is asked first (ip.txt 127.0.0.1, nobody here).
void tst_BuzzerSearch::typingDuringTheSearchIsKept_data()
{
    QTest::addColumn<QByteArray>("ipFile");
    QTest::newRow("typed while the LAN is asked") << QByteArray("");
    QTest::newRow("typed while this machine is asked") << QByteArray("127.0.0.1");
}

void tst_BuzzerSearch::typingDuringTheSearchIsKept()
{
    QFETCH(QByteArray, ipFile);
    StandInAnswerer lan("127.0.0.2", 0, "room-a", 6767, false);
    BuzzerRig rig(6767);
    rig.searchAt(lan.port(), {lanWithBroadcast("127.0.0.2")});
    rig.writeFile("ip.txt", ipFile.toStdString());
    rig.start();
    rig.main().show();
    const bool here = !ipFile.isEmpty();
    if (!here)
        QTRY_COMPARE(lan.queries(), 1);
    QVERIFY(rig.program().consoleSearch().askingHere() == here);
    QTest::keyClick(rig.addressBox()->editor(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(rig.addressBox()->editor(), "10.9.8.7");
    if (here) {
        rig.clock.advance(ConsoleSearch::kHereWaitMs);
        QTRY_COMPARE(lan.queries(), 1);
    }
    lan.answerAll();
    endSearch(rig, 1);
    QCOMPARE(rig.addressBox()->text(), string("10.9.8.7"));
    QCOMPARE(offered(rig.addressBox()), std::vector<string>{"127.0.0.2"});
}

// A failed attempt looks for a console; the box is filled, the title still
// says the attempt failed, and the next click connects.
void tst_BuzzerSearch::failedAttemptLooksAgain()
{
    StandInConsole console;
    DiscoveryResponder responder(0, "room-a", console.port());
    BuzzerRig rig(console.port());
    rig.searchAt(responder.localPort(), {lanWithBroadcast("127.0.0.1")});
    rig.writeFile("ip.txt", "127.0.0.9");   // nobody there: refused at once
    rig.start();
    QVERIFY(!rig.program().consoleSearch().finder().isRunning());

    rig.connectButton()->click();
    QCOMPARE(rig.main().title(), string("连接服务器失败!"));
    QTRY_COMPARE_WITH_TIMEOUT(rig.addressBox()->text(), string("127.0.0.1"), 2000);
    QVERIFY(!console.hasWaitingConnection(100));
    QCOMPARE(rig.main().title(), string("连接服务器失败!"));

    rig.connectButton()->click();
    QVERIFY(console.accept());
    QCOMPARE(rig.main().title(), string("连接服务器失败!  127.0.0.1"));
}

QTEST_MAIN(tst_BuzzerSearch)
#include "tst_buzzer_search.moc"
