// The connect button against a stand-in console: the name report, refused
// names, failed and lost connections, and how the title grows.
#include "buzzer_rig.h"

#include "texts.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

using namespace buzzer;

using texts::kFormTitle;

class tst_BuzzerConnection : public QObject
{
    Q_OBJECT

private slots:
    void connectsAndReportsName();
    void names_data();
    void names();
    void addressFromFileConnects_data();
    void addressFromFileConnects();
    void silentConsoleGivesUpInTime();
    void failureThenSuccess();
    void lossAndReconnection();
    void openedThenLost();
};

void tst_BuzzerConnection::connectsAndReportsName()
{
    StandInConsole console;
    BuzzerRig rig(console.port());
    rig.start();
    // The trailing space stays in the name, so the report is "XS" followed by the name byte for
    // byte.
    rig.nameBox()->setText("张三 ");
    rig.addressBox()->setText("127.0.0.1");

    rig.connectButton()->click();

    QVERIFY(console.accept());
    // 7 is the expected report's length in bytes, so the read ends where the report should end.
    QCOMPARE(console.receive(7), std::string("XS张三 "));
    // On success the title gains two spaces and the address box text, after whatever the title
    // showed before.
    QCOMPARE(rig.main().title(), std::string(kFormTitle) + "  127.0.0.1");
    QVERIFY(!rig.buzzButton()->disabled());
    QVERIFY(rig.connectButton()->disabled());
    QVERIFY(rig.boxes.empty());
}

void tst_BuzzerConnection::names_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<bool>("accepted");
    // Of these rows, only an empty name and the exact refused name fail; a trailing space, another
    // letter case or a single space is accepted, so the check matches the whole text as typed.
    QTest::newRow("empty") << QByteArray("") << false;
    QTest::newRow("the refused name") << QByteArray("Tovin01") << false;
    QTest::newRow("refused name and a space") << QByteArray("Tovin01 ") << true;
    QTest::newRow("other letter case") << QByteArray("tovin01") << true;
    QTest::newRow("one space") << QByteArray(" ") << true;
    QTest::newRow("the form's name") << QByteArray("选手01") << true;
}

void tst_BuzzerConnection::names()
{
    QFETCH(QByteArray, name);
    QFETCH(bool, accepted);
    StandInConsole console;
    BuzzerRig rig(console.port());
    rig.start();
    rig.nameBox()->setText(name.toStdString());
    rig.addressBox()->setText("127.0.0.1");

    rig.connectButton()->click();

    if (accepted) {
        QVERIFY(rig.boxes.empty());
        QVERIFY(console.accept());
        const std::string report = "XS" + name.toStdString();
        QCOMPARE(console.receive(report.size()), report);
        return;
    }
    // A refused name shows exactly one message box and makes no connection attempt.
    QCOMPARE(rig.boxes.size(), size_t(1));
    QCOMPARE(rig.boxes[0].request.text, std::string("请输入你自己的名字和序号"));
    QCOMPARE(rig.boxes[0].request.title, std::string("提示:"));
    QCOMPARE(rig.boxes[0].request.flags, 64);
    // The box opened while the window's always-on-top was off, and it is on again once the box
    // closes.
    QVERIFY(!rig.boxes[0].onTop);
    QCOMPARE(rig.boxes[0].timerPeriod, 100);   // only the exit box stops it
    QVERIFY(rig.main().alwaysOnTop());
    // Waits up to 50 ms for a connection that must not come.
    QVERIFY(!console.hasWaitingConnection(50));
    QCOMPARE(rig.main().title(), std::string(kFormTitle));
    QVERIFY(!rig.connectButton()->disabled());
    QVERIFY(rig.buzzButton()->disabled());
}

void tst_BuzzerConnection::addressFromFileConnects_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QByteArray>("titleTail");   // the box text, as the title shows it
    // Each row must still reach the console: a leading byte-order mark, a trailing CR LF or LF and
    // surrounding spaces are all dropped before connecting.
    QTest::newRow("as Notepad saves it: byte-order mark")
        << QByteArray("\xEF\xBB\xBF" "127.0.0.1") << QByteArray("127.0.0.1");
    QTest::newRow("byte-order mark and CR LF")
        << QByteArray("\xEF\xBB\xBF" "127.0.0.1\r\n") << QByteArray("127.0.0.1");
    QTest::newRow("as nano saves it: LF") << QByteArray("127.0.0.1\n") << QByteArray("127.0.0.1");
    // The title shows the address box text, which keeps the leading space but loses the trailing
    // one.
    QTest::newRow("spaces around: trimmed for connecting, leading one shown")
        << QByteArray(" 127.0.0.1 ") << QByteArray(" 127.0.0.1");
}

void tst_BuzzerConnection::addressFromFileConnects()
{
    QFETCH(QByteArray, file);
    QFETCH(QByteArray, titleTail);
    StandInConsole console;
    BuzzerRig rig(console.port());
    // The file is written before start(), as the rig requires, and the test never types an address
    // itself.
    rig.writeFile("ip.txt", file.toStdString());
    rig.start();

    rig.connectButton()->click();

    QVERIFY(console.accept());
    QCOMPARE(rig.main().title(), std::string(kFormTitle) + "  " + titleTail.toStdString());
    QVERIFY(rig.connectButton()->disabled());
}

// A console address that never answers: the attempt ends in a few seconds
// with the failed title; meanwhile the window paints, the cursor shows the
// wait, and what the contestant clicks or types is dropped.
void tst_BuzzerConnection::silentConsoleGivesUpInTime()
{
    SilentPort silent;
    // Without a port that leaves connections pending, the timeout path cannot be reached, so the
    // test skips instead of passing.
    if (!silent.isSilent())
        QSKIP("this system answers a full listen queue; no silent port to try");
    BuzzerRig rig(silent.port());
    rig.start();
    rig.addressBox()->setText("127.0.0.1");

    int paints = 0;
    int connectClicks = 0;
    bool busyCursor = false;
    QObject counter;
    struct PaintCounter : QObject {
        int* paints;
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == QEvent::Paint)
                ++*paints;
            return false;
        }
    } paintCounter;
    paintCounter.paints = &paints;
    QObject::connect(rig.connectButton(), &QAbstractButton::clicked, &counter, [&] { ++connectClicks; });
    // The click below returns only when the attempt ends, so this fires 500 ms into the wait while
    // the attempt is still pending.
    QTimer::singleShot(500, &counter, [&] {
        // Paints from before this point are not counted; only the forced update during the wait
        // has to get through.
        paints = 0;
        rig.main().installEventFilter(&paintCounter);
        busyCursor = QApplication::overrideCursor()
                     && QApplication::overrideCursor()->shape() == Qt::WaitCursor;
        rig.main().update();
        // The click and keys sent during the wait must all be dropped, as the later checks on
        // connectClicks and on boxes show.
        QTest::mouseClick(rig.connectButton(), Qt::LeftButton);
        QTest::keyClick(rig.nameBox()->editor(), Qt::Key_Escape);
        QTest::keyClick(rig.nameBox()->editor(), Qt::Key_Return);
    });

    QElapsedTimer elapsed;
    elapsed.start();
    rig.connectButton()->click();
    const qint64 ms = elapsed.elapsed();
    rig.main().removeEventFilter(&paintCounter);

    QVERIFY2(ms <= 5000, qPrintable(QString::number(ms)));
    QCOMPARE(rig.main().title(), std::string("连接服务器失败!"));
    QVERIFY(!rig.connectButton()->disabled());
    QVERIFY(rig.buzzButton()->disabled());
    QVERIFY(paints > 0);
    QVERIFY(busyCursor);
    // The wait cursor was set during the attempt and has been removed once it ends.
    QVERIFY(!QApplication::overrideCursor());
    QCOMPARE(connectClicks, 1);   // the test's own click only
    QVERIFY(rig.boxes.empty());   // Esc did not ask to quit
}

void tst_BuzzerConnection::failureThenSuccess()
{
    // The port is bound but not listening, so the connect is refused at once instead of timing
    // out.
    StandInConsole console(false);   // nothing listens yet: refused
    BuzzerRig rig(console.port());
    rig.start();
    rig.addressBox()->setText("127.0.0.1");

    rig.connectButton()->click();
    QCOMPARE(rig.main().title(), std::string("连接服务器失败!"));
    QVERIFY(!rig.connectButton()->disabled());
    QVERIFY(rig.buzzButton()->disabled());
    QVERIFY(rig.boxes.empty());

    // An empty address fails too, and the title stays the failure text.
    rig.addressBox()->setText("");
    rig.connectButton()->click();
    QCOMPARE(rig.main().title(), std::string("连接服务器失败!"));

    console.listen();
    rig.addressBox()->setText("127.0.0.1");
    rig.connectButton()->click();
    QVERIFY(console.accept());
    QCOMPARE(rig.main().title(), std::string("连接服务器失败!  127.0.0.1"));
    QVERIFY(!rig.buzzButton()->disabled());
    QVERIFY(rig.connectButton()->disabled());
}

void tst_BuzzerConnection::lossAndReconnection()
{
    StandInConsole console;
    BuzzerRig rig(console.port());
    rig.start();
    rig.nameBox()->setText("李四");
    connectRig(rig, console);
    QVERIFY(!rig.buzzButton()->disabled());

    console.closeConnection();
    // QTRY polls the event loop until the buzzer has handled the closed connection.
    QTRY_COMPARE(rig.main().title(), std::string("连接断开,点击重连!"));
    QVERIFY(!rig.connectButton()->disabled());
    // A buzz now would reach nobody: neither a click nor Enter can make one.
    QVERIFY(rig.buzzButton()->disabled());
    int buzzes = 0;
    QObject counter;
    QObject::connect(rig.buzzButton(), &QAbstractButton::clicked, &counter, [&] { ++buzzes; });
    rig.main().show();
    QTest::mouseClick(rig.buzzButton(), Qt::LeftButton);
    // Enter on the window would click the buzz button, the default push button, if that button
    // were enabled.
    QTest::keyClick(&rig.main(), Qt::Key_Return);
    QCOMPARE(buzzes, 0);

    // A reconnect unlocks it, as a first connection does.
    rig.nameBox()->setText("李四2");
    rig.connectButton()->click();
    QVERIFY(console.accept());
    QCOMPARE(console.receive(7), std::string("XS李四2"));
    // The address is again appended to the title of the moment, which here is the lost-connection
    // text.
    QCOMPARE(rig.main().title(), std::string("连接断开,点击重连!  127.0.0.1"));
    QVERIFY(!rig.buzzButton()->disabled());
    QVERIFY(rig.connectButton()->disabled());

    // Lost while locked: the buzz button stays locked.
    rig.buzzButton()->setDisabledState(true);
    // The loss must leave an already locked button locked and the connect button enabled, just as
    // it locked the unlocked button above.
    console.closeConnection();
    QTRY_COMPARE(rig.main().title(), std::string("连接断开,点击重连!"));
    QVERIFY(rig.buzzButton()->disabled());
    QVERIFY(!rig.connectButton()->disabled());
}

// The console opens the buzzers and is gone in the same moment (closed
// right after 下一轮): the button does not stay open on a dead connection.
void tst_BuzzerConnection::openedThenLost()
{
    StandInConsole console;
    BuzzerRig rig(console.port());
    rig.start();
    connectRig(rig, console);
    // The button is locked first, so only the SD in the data could unlock it.
    rig.buzzButton()->setDisabledState(true);

    // The open and the close arrive back to back; the button must end locked even though the SD
    // was handled before the loss.
    QVERIFY(console.send("SD下一题"));
    console.closeConnection();
    QTRY_COMPARE(rig.main().title(), std::string("连接断开,点击重连!"));
    QCOMPARE(rig.noticeLabel()->caption(), std::string("下一题"));   // the data came first
    QVERIFY(rig.buzzButton()->disabled());
    QVERIFY(!rig.connectButton()->disabled());
}

// QTEST_MAIN creates the application object and runs the private slots in declaration order.
QTEST_MAIN(tst_BuzzerConnection)
#include "tst_buzzer_connection.moc"
