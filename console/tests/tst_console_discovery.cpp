// The console answering buzzers that look for it: the answer it gives, the
// log line when its UDP port is taken, and a flood of queries that neither
// gets more answers than the rate allows nor holds the window.
#include "console_rig.h"
#include "udp_peer.h"

#include "discovery_responder.h"
#include "edit_box.h"
#include "network_interfaces.h"
#include "wire.h"

#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

using std::string;

class tst_ConsoleDiscovery : public QObject
{
    Q_OBJECT

private slots:
    void answersWithItsNameAndPort();
    void takenUdpPortIsLoggedOnce();
    void floodIsRateLimitedAndTheWindowGoesOn();
};

void tst_ConsoleDiscovery::answersWithItsNameAndPort()
{
    ConsoleRig rig;
    DiscoveryResponder* responder = rig.form()->responder;
    QVERIFY(responder && responder->isListening());
    UdpPeer buzzer;
    QVERIFY(buzzer.sendTo(wire::query(), responder->localPort()));
    string answer;
    QVERIFY(waitUntil([&] { return buzzer.receive(answer, 0); }));
    QCOMPARE(answer, wire::composeAnswer(rig.port(), ui::hostName()));
    QCOMPARE(rig.log()->text(), string());
}

// Contestants can still connect by address; the host is told once, and why.
void tst_ConsoleDiscovery::takenUdpPortIsLoggedOnce()
{
    UdpPeer holder;
    QVERIFY(holder.isBound());
    ConsoleRig rig(0, holder.port());
    QVERIFY(rig.form()->server->isListening());
    QVERIFY(rig.form()->responder && !rig.form()->responder->isListening());
    const string line = "UDP端口" + std::to_string(holder.port()) + "无法使用: Address already in use,"
                        "选手端找不到本控制台,请把页脚的地址告诉选手\r\n";
    for (int i = 0; i < 3; ++i)
        rig.clock.advance(3000);   // the footer's re-reads log nothing more
    QCOMPARE(rig.log()->text(), line);
    auto peer = rig.join("张三");
    QVERIFY(peer);
}

// 10,000 queries from one sender in about 2 s: answered at
// most at the stated rate, the window's loop keeps turning meanwhile, and
// another sender is answered right after.
void tst_ConsoleDiscovery::floodIsRateLimitedAndTheWindowGoesOn()
{
    ConsoleRig rig;
    const int port = rig.form()->responder->localPort();
    UdpPeer flooder;
    std::atomic<bool> done{false};
    QElapsedTimer elapsed;
    elapsed.start();
    std::thread sender([&] {
        // Paced a little, so that most reach the console and the flood
        // lasts long enough for the rate to show: about 2 s.
        for (int i = 0; i < 10000; ++i) {
            flooder.sendTo(wire::query(), port);
            if (i % 50 == 49)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        done = true;
    });
    qint64 last = elapsed.elapsed();
    qint64 longestGap = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = elapsed.elapsed();
        longestGap = std::max(longestGap, now - last);
        last = now;
    });
    ticker.start(5);
    QVERIFY(waitUntil([&] { return done.load(); }, 20000));
    sender.join();
    QTest::qWait(300);   // what is still queued is read and dropped
    ticker.stop();
    const double seconds = elapsed.elapsed() / 1000.0;
    const int answers = flooder.drain();
    const quint64 heard = rig.form()->responder->answered() + rig.form()->responder->ignored();
    qInfo("%llu of 10000 queries reached the console in %.2f s; %d answered; longest gap "
          "between two 5 ms ticks %lld ms", heard, seconds, answers, longestGap);
    QVERIFY(heard >= 5000);
    QVERIFY(answers >= wire::kAnswerBurst);
    QVERIFY2(answers <= wire::kAnswerBurst + int(wire::kAnswersPerSecond * seconds) + 1,
             qPrintable(QString::number(answers)));
    QVERIFY2(longestGap < 250, qPrintable(QString::number(longestGap)));

    UdpPeer other("127.0.0.2");
    QVERIFY(other.sendTo(wire::query(), port));
    string answer;
    QVERIFY(waitUntil([&] { return other.receive(answer, 0); }));
    QCOMPARE(answer, wire::composeAnswer(rig.port(), ui::hostName()));
}

QTEST_MAIN(tst_ConsoleDiscovery)
#include "tst_console_discovery.moc"
