// The host's buttons, the scoring clicks on the roster and the countdown.
#include "console_rig.h"

#include "timer.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QStringList>

using std::string;
using Strings = std::vector<string>;

namespace {

// Replaces the box's content the way a host would: select all, type.
void typeInto(ui::EditBox* box, const QString& typed)
{
    // The keys go to the box's inner editor, so they arrive as a host's typing would; Ctrl+A
    // selects what is there, so the typed text replaces it rather than being added to it.
    QWidget* editor = box->editor();
    QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(editor, typed);
}

}  // namespace

// Each slot builds its own ConsoleRig, so every test gets a fresh console on a system-chosen
// loopback port and its own data folder, and the boxes it shows are recorded and answered instead
// of waiting for a person.
class tst_ConsoleControls : public QObject
{
    Q_OBJECT

private slots:
    // Keeps the application from quitting when a console's last window closes, so one test's
    // teardown cannot end the run for the tests after it.
    void initTestCase() { QGuiApplication::setQuitOnLastWindowClosed(false); }

    // Each row puts `start` into 标签2 and then clicks in the order of `presses`. For example, "212"
    // from 1 goes 0, 1, 0. A start that is not a number counts as 0, so one 按钮1 gives 1, and a
    // fraction keeps its fraction: 1.5 + 1 = 2.5.
    void roundButtons_data()
    {
        QTest::addColumn<string>("start");
        QTest::addColumn<QString>("presses");   // 1: 按钮1, 2: 按钮2
        QTest::addColumn<string>("shown");
        QTest::newRow("next") << string("1") << "1" << string("2");
        QTest::newRow("next twice") << string("1") << "11" << string("3");
        QTest::newRow("previous") << string("1") << "2" << string("0");
        QTest::newRow("below zero") << string("1") << "22" << string("-1");
        QTest::newRow("there and back") << string("1") << "212" << string("0");
        QTest::newRow("not a number counts as 0") << string("abc") << "1" << string("1");
        QTest::newRow("fraction") << string("1.5") << "1" << string("2.5");
    }

    // The round number is held only in 标签2's caption, so the test sets and reads it there, and no
    // contestant needs to join.
    void roundButtons()
    {
        QFETCH(string, start);
        QFETCH(QString, presses);
        QFETCH(string, shown);
        ConsoleRig rig;
        rig.find<ui::Label>("标签2")->setCaption(start);
        for (QChar p : presses)
            rig.find<ui::Button>(p == u'1' ? "按钮1" : "按钮2")->click();
        QCOMPARE(rig.find<ui::Label>("标签2")->caption(), shown);
    }

    // 按钮2 only moves the number; 按钮1 resets the question and nothing else.
    void roundButtonsLeaveTheRest()
    {
        ConsoleRig rig;
        auto a = rig.join("张三");
        auto b = rig.join("李四");
        QVERIFY(a && b);
        QVERIFY(rig.send(*a, "QD"));
        QVERIFY(rig.send(*b, "QD"));
        // Both contestants buzz, and only the first is named. Each of them gets the lock (ST)
        // directly followed by the popup (MG) as one stream.
        const string announced = "ST" "MG张三 优先抢到了这道题！";
        QCOMPARE(receivedBy(*a, announced.size()), announced);
        QCOMPARE(receivedBy(*b, announced.size()), announced);
        // The host's own entries: wins in row 0, a note in row 1, and 12 seconds on the countdown.
        // The checks after 按钮1 prove that all three survive it.
        rig.list()->setCellText(0, 2, "4");
        rig.list()->setCellText(1, 3, "备注");
        rig.find<ui::EditBox>("计时")->setText("12");

        // 按钮2 lowers the round from 1 to 0 but keeps the count at 2 and the buzz order of two. It
        // also sends nothing, because receivedBy with 0 only drains what has already arrived.
        rig.find<ui::Button>("按钮2")->click();
        QCOMPARE(rig.find<ui::Label>("标签2")->caption(), string("0"));
        QCOMPARE(rig.count(), string("2"));
        QCOMPARE(rig.console->buzzOrder().size(), size_t(2));
        QCOMPARE(receivedBy(*a, 0), string());

        // 按钮1 raises the round to 1, empties the count and the buzz order, and sends SD with the
        // new round number. The notice box still holds the winner's line. Exactly one box is
        // recorded in the whole test.
        rig.find<ui::Button>("按钮1")->click();
        QCOMPARE(rig.find<ui::Label>("标签2")->caption(), string("1"));
        QCOMPARE(rig.count(), string("0"));
        QVERIFY(rig.console->buzzOrder().empty());
        const string opened = "SD当前的抢答轮数是:1\r\n请认真思考后开始抢答!";
        QCOMPARE(receivedBy(*a, opened.size()), opened);
        QCOMPARE(receivedBy(*b, opened.size()), opened);
        QCOMPARE(rig.find<ui::EditBox>("编辑框3")->text(), string("张三 优先抢到了这道题！"));
        QCOMPARE(rig.find<ui::EditBox>("计时")->text(), string("12"));
        QCOMPARE(rig.list()->cellText(0, 2), string("4"));
        QCOMPARE(rig.list()->cellText(1, 3), string("备注"));
        QCOMPARE(rig.boxes.size(), size_t(1));
    }

    // A notice button sends its two-letter prefix followed by 编辑框3's text, even when that text is
    // empty. The lock and open buttons send the prefix alone, so their notice "x" never goes out.
    void broadcastButtons_data()
    {
        QTest::addColumn<string>("button");
        QTest::addColumn<string>("notice");
        QTest::addColumn<string>("sent");
        QTest::newRow("lock all") << string("按钮4") << string("x") << string("ST");
        QTest::newRow("open all") << string("按钮5") << string("x") << string("SD");
        QTest::newRow("board notice") << string("按钮6") << string("明天见") << string("TZ明天见");
        QTest::newRow("popup notice, two lines") << string("按钮7") << string("a\r\nb")
                                                 << string("MGa\r\nb");
        QTest::newRow("empty board notice") << string("按钮6") << string() << string("TZ");
        QTest::newRow("empty popup notice") << string("按钮7") << string() << string("MG");
    }

    // Every live row gets the message; a row whose contestant left is passed.
    void broadcastButtons()
    {
        QFETCH(string, button);
        QFETCH(string, notice);
        QFETCH(string, sent);
        ConsoleRig rig;
        auto a = rig.join("甲");
        auto gone = rig.join("乙");
        auto c = rig.join("丙");
        QVERIFY(a && gone && c);
        // 乙 leaves before the click. The row count stays 3, so the departed row is kept, and only
        // 甲 and 丙 are checked for the message.
        QVERIFY(rig.leave(*gone));
        rig.find<ui::EditBox>("编辑框3")->setText(notice);

        rig.find<ui::Button>(button)->click();
        QCOMPARE(receivedBy(*a, sent.size()), sent);
        QCOMPARE(receivedBy(*c, sent.size()), sent);
        QCOMPARE(rig.find<ui::EditBox>("编辑框3")->text(), notice);
        QCOMPARE(rig.list()->rowCount(), 3);
    }

    // The table has one line per row in list order: the name, two spaces, "获胜:" and the wins cell.
    // An empty list gives the heading alone. A row without a name starts with the two spaces, and
    // 丁 is still listed after leaving.
    void statistics_data()
    {
        QTest::addColumn<Strings>("names");    // "" : never reported a name
        QTest::addColumn<Strings>("wins");
        QTest::addColumn<int>("leaves");       // row whose contestant left, or -1
        QTest::addColumn<string>("table");
        QTest::newRow("three contestants")
            << Strings{"甲", "乙", "丙"} << Strings{"2", "", "1"} << -1
            << string("答题统计如下:\r\n甲  获胜:2\r\n乙  获胜:\r\n丙  获胜:1");
        QTest::newRow("nobody") << Strings{} << Strings{} << -1 << string("答题统计如下:");
        QTest::newRow("unnamed, and one who left")
            << Strings{"", "丁"} << Strings{"-1", "5"} << 1
            << string("答题统计如下:\r\n  获胜:-1\r\n丁  获胜:5");
    }

    void statistics()
    {
        QFETCH(Strings, names);
        QFETCH(Strings, wins);
        QFETCH(int, leaves);
        QFETCH(string, table);
        ConsoleRig rig;
        std::vector<std::unique_ptr<LoopbackPeer>> peers;
        // join waits until the list has grown by exactly one row, so the i-th contestant joined
        // owns row i, and its wins cell can be set by that index.
        for (size_t i = 0; i < names.size(); ++i) {
            peers.push_back(rig.join(names[i].empty() ? nullptr : names[i].c_str()));
            QVERIFY(peers.back());
            rig.list()->setCellText(int(i), 2, wins[i]);
        }
        if (leaves >= 0)
            QVERIFY(rig.leave(*peers[leaves]));
        rig.find<ui::EditBox>("编辑框3")->setText("旧通知");

        rig.find<ui::Button>("按钮8")->click();
        QCOMPARE(rig.find<ui::EditBox>("编辑框3")->text(), table);
        // The statistics go only into the notice box: no open contestant receives a byte.
        for (auto& p : peers)
            if (p->isOpen())
                QCOMPARE(receivedBy(*p, 0), string());
    }

    // A name of any length is kept, announced and counted whole, while what
    // the roster, the notice box and the statistics draw of it stays short:
    // a 1 MiB name once froze the window for over a minute.
    void longNameStaysCheapToShow()
    {
        ConsoleRig rig;
        auto a = rig.join();
        QVERIFY(a);
        // The name is 1 << 20 = 1048576 'N's. It is written straight into the name cell, which is
        // the same as what its NameReport would do.
        const string name(1 << 20, 'N');
        rig.list()->setCellText(0, 1, name);   // as its NameReport would
        auto* notice = rig.find<ui::EditBox>("编辑框3");
        auto drawnOfNotice = [&] {
            return static_cast<QPlainTextEdit*>(notice->editor())->toPlainText().size();
        };
        QElapsedTimer took;
        took.start();

        QVERIFY(rig.send(*a, "QD"));
        // grab() paints the whole form, so the drawing cost of the long name is paid here and
        // counted in `took`.
        rig.form()->grab();
        QCOMPARE(notice->text(), name + " 优先抢到了这道题！");
        QCOMPARE(rig.boxes.size(), size_t(1));
        // The box names the buzzer by its address and then its full name. The notice box keeps the
        // whole text, while its editor holds fewer than 1000 characters.
        QCOMPARE(rig.boxes[0].text, "已有人抢答了:\r\n" + a->address() + "\r\n" + name);
        QVERIFY(drawnOfNotice() < 1000);

        rig.find<ui::Button>("按钮8")->click();
        rig.form()->grab();
        QCOMPARE(notice->text(), "答题统计如下:\r\n" + name + "  获胜:");
        QVERIFY(drawnOfNotice() < 1000);
        // The buzz, both paints and the statistics together must take under a second. The message
        // reports the time it actually took.
        QVERIFY2(took.elapsed() < 1000, QByteArray::number(took.elapsed()) + " ms");
        QCOMPARE(rig.list()->cellText(0, 1), name);
    }

    void scoringClicks_data()
    {
        // A left click adds one to the wins of the clicked row and a right click takes one away.
        // For example, "L0 R0 R0" on row 0 goes 1, 0, -1. An empty cell counts as 0, so a right
        // click gives -1. A click beside the rows sets the caption to -1 and changes no cell.
        QTest::addColumn<QString>("clicks");   // L or R, then a row or x (beside the rows)
        QTest::addColumn<string>("caption");
        QTest::addColumn<string>("top");
        QTest::addColumn<string>("second");
        QTest::newRow("left on the top row") << "L0" << string("当前选中的是第0项") << string("1") << string();
        QTest::newRow("two lefts") << "L0 L0" << string("当前选中的是第0项") << string("2") << string();
        QTest::newRow("below zero") << "L0 R0 R0" << string("当前选中的是第0项") << string("-1") << string();
        QTest::newRow("second row") << "L1" << string("当前选中的是第1项") << string() << string("1");
        QTest::newRow("right on an unscored row") << "R1" << string("当前选中的是第1项") << string() << string("-1");
        QTest::newRow("left beside the rows") << "L0 Lx" << string("当前选中的是第-1项") << string("1") << string();
        QTest::newRow("right beside the rows") << "Rx" << string("当前选中的是第-1项") << string() << string();
    }

    void scoringClicks()
    {
        QFETCH(QString, clicks);
        QFETCH(string, caption);
        QFETCH(string, top);
        QFETCH(string, second);
        ConsoleRig rig;
        auto a = rig.join("甲");
        auto b = rig.join("乙");
        QVERIFY(a && b);
        for (const QString& c : clicks.split(u' ')) {
            const Qt::MouseButton button = c[0] == u'L' ? Qt::LeftButton : Qt::RightButton;
            // The second character is either a row digit or 'x', which clickRoster turns into a
            // click below every row.
            clickRoster(rig.list(), button, c[1] == u'x' ? -1 : c[1].digitValue());
        }
        QCOMPARE(rig.find<ui::Label>("标签3")->caption(), caption);
        QCOMPARE(rig.list()->cellText(0, 2), top);
        QCOMPARE(rig.list()->cellText(1, 2), second);
        // Scoring never touches the name cell, and it sends the contestant nothing.
        QCOMPARE(rig.list()->cellText(0, 1), string("甲"));
        QCOMPARE(receivedBy(*a, 0), string());
    }

    void noteButton()
    {
        ConsoleRig rig;
        auto a = rig.join("甲");
        auto b = rig.join("乙");
        QVERIFY(a && b);
        auto* note = rig.find<ui::EditBox>("编辑框2");
        auto* write = rig.find<ui::Button>("按钮3");

        // With row 1 selected, the first 按钮3 writes 编辑框2's starting text into the note cell. The
        // second 按钮3 writes what the host put there, and the box keeps that text.
        clickRoster(rig.list(), Qt::LeftButton, 1);
        write->click();
        QCOMPARE(rig.list()->cellText(1, 3), string("这里输入备注内容,如:该选手违规!"));
        note->setText("违规");
        write->click();
        QCOMPARE(rig.list()->cellText(1, 3), string("违规"));
        QCOMPARE(note->text(), string("违规"));
        QCOMPARE(rig.list()->cellText(0, 3), string());

        // After a click beside the rows there is no selected row, so 按钮3 writes nowhere and both
        // notes stay as they were.
        clickRoster(rig.list(), Qt::LeftButton, -1);
        note->setText("不该写入");
        write->click();
        QCOMPARE(rig.list()->cellText(0, 3), string());
        QCOMPARE(rig.list()->cellText(1, 3), string("违规"));
    }

    // From 30 to 0 once a second, then the timer stops and the host is told.
    void countdownRunsOut()
    {
        ConsoleRig rig;
        auto* seconds = rig.find<ui::EditBox>("计时");
        auto* timer = rig.find<ui::Timer>("时钟1");
        QVERIFY(timer);
        // A period of 0 means the timer is stopped. 按钮9 starts it at 1000 ms, and it only moves
        // when the rig's manual clock is advanced.
        QCOMPARE(timer->period(), 0);
        rig.find<ui::Button>("按钮9")->click();
        QCOMPARE(timer->period(), 1000);
        // At 999 ms there is no tick, and the 1000th ms gives 29. Another 28000 ms gives 1, and
        // one more second reaches 0. That stops the timer and shows the single box with flags 16
        // and the default title. Time after that changes nothing.
        rig.clock.advance(999);
        QCOMPARE(seconds->text(), string("30"));
        rig.clock.advance(1);
        QCOMPARE(seconds->text(), string("29"));
        rig.clock.advance(28000);
        QCOMPARE(seconds->text(), string("1"));
        QVERIFY(rig.boxes.empty());
        rig.clock.advance(1000);
        QCOMPARE(seconds->text(), string("0"));
        QCOMPARE(timer->period(), 0);
        QCOMPARE(rig.boxes.size(), size_t(1));
        QCOMPARE(rig.boxes[0].text, string("时间到了！！"));
        QCOMPARE(rig.boxes[0].flags, 16);
        QCOMPARE(rig.boxes[0].title, string(ui::kDefaultBoxTitle));
        rig.clock.advance(5000);
        QCOMPARE(seconds->text(), string("0"));
        QCOMPARE(rig.boxes.size(), size_t(1));
    }

    void countdownStartTwiceKeepsRhythm()
    {
        ConsoleRig rig;
        rig.find<ui::Button>("按钮9")->click();
        // The second 按钮9 at 600 ms does not restart the rhythm. The tick still comes at 1000 ms in
        // all, 400 ms after the second click.
        rig.clock.advance(600);
        rig.find<ui::Button>("按钮9")->click();
        rig.clock.advance(400);
        QCOMPARE(rig.find<ui::EditBox>("计时")->text(), string("29"));
    }

    void countdownStopResets()
    {
        ConsoleRig rig;
        auto* seconds = rig.find<ui::EditBox>("计时");
        rig.find<ui::Button>("按钮9")->click();
        // 3000 ms takes 30 to 27. 按钮10 then stops the timer and puts back 30, and later time shows
        // no tick and no box.
        rig.clock.advance(3000);
        QCOMPARE(seconds->text(), string("27"));
        rig.find<ui::Button>("按钮10")->click();
        QCOMPARE(seconds->text(), string("30"));
        QCOMPARE(rig.find<ui::Timer>("时钟1")->period(), 0);
        rig.clock.advance(5000);
        QCOMPARE(seconds->text(), string("30"));
        QVERIFY(rig.boxes.empty());
    }

    void countdownFromZeroOrNonsenseRunsNegative_data()
    {
        QTest::addColumn<string>("start");
        QTest::newRow("zero") << string("0");
        QTest::newRow("not a number") << string("abc");
    }

    // It never passes "0" again, so only 按钮10 ends it.
    void countdownFromZeroOrNonsenseRunsNegative()
    {
        QFETCH(string, start);
        ConsoleRig rig;
        auto* seconds = rig.find<ui::EditBox>("计时");
        seconds->setText(start);
        rig.boxes.clear();
        // From 0, or from text that counts as 0, the first tick gives -1 and two more give -3. No
        // box appears, because only reaching 0 brings one.
        rig.find<ui::Button>("按钮9")->click();
        rig.clock.advance(1000);
        QCOMPARE(seconds->text(), string("-1"));
        rig.clock.advance(2000);
        QCOMPARE(seconds->text(), string("-3"));
        QVERIFY(rig.boxes.empty());
        rig.find<ui::Button>("按钮10")->click();
        QCOMPARE(seconds->text(), string("30"));
    }

    void hostTypesIntoCountdown_data()
    {
        // Typing exactly "0" brings the time-up box and stops the timer, whether it was running or
        // not. " 0", "-0" and "10" bring no box, and the timer keeps the state it had.
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("running");
        QTest::addColumn<bool>("timeUp");
        QTest::newRow("0, stopped") << "0" << false << true;
        QTest::newRow("0, running") << "0" << true << true;
        QTest::newRow("blank before 0") << " 0" << true << false;
        QTest::newRow("minus 0") << "-0" << true << false;
        QTest::newRow("10") << "10" << true << false;
    }

    void hostTypesIntoCountdown()
    {
        QFETCH(QString, typed);
        QFETCH(bool, running);
        QFETCH(bool, timeUp);
        ConsoleRig rig;
        auto* timer = rig.find<ui::Timer>("时钟1");
        if (running)
            rig.find<ui::Button>("按钮9")->click();
        typeInto(rig.find<ui::EditBox>("计时"), typed);
        QCOMPARE(rig.boxes.size(), size_t(timeUp ? 1 : 0));
        if (timeUp) {
            QCOMPARE(rig.boxes[0].text, string("时间到了！！"));
            QCOMPARE(rig.boxes[0].flags, 16);
            QCOMPARE(timer->period(), 0);
        } else {
            QCOMPARE(timer->period(), running ? 1000 : 0);
        }
    }
};

// QTEST_MAIN supplies main, which creates the application and runs every private slot. The moc
// include is needed because the Q_OBJECT class is defined in this .cpp.
QTEST_MAIN(tst_ConsoleControls)
#include "tst_console_controls.moc"
