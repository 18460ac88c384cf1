// What the console's messages do to a connected buzzer, the buzz itself, and
// the keys that buzz.
#include "buzzer_rig.h"

#include "commands.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QPointingDevice>
#include <QSignalSpy>
#include <QTest>

using namespace buzzer;

namespace {

// Sends one read's bytes and waits until the buzzer has handled them.
void deliver(BuzzerRig& rig, StandInConsole& console, const QByteArray& bytes)
{
    QSignalSpy spy(rig.client(), &ClientEndpoint::DataArrived);
    QVERIFY(console.send(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size()))));
    QTRY_COMPARE(spy.count(), 1);
}

// Everything the buzzer has sent so far: a marker sent after it shows where it ends.
std::string sentBefore(BuzzerRig& rig, StandInConsole& console)
{
    rig.client()->SendData("##");
    std::string got;
    while (got.size() < 2 || got.compare(got.size() - 2, 2, "##") != 0) {
        const std::string piece = console.receive(1);
        if (piece.empty())
            return got + "<nothing more>";
        got += piece;
    }
    return got.substr(0, got.size() - 2);
}

// One way of pressing 按钮2, as the window system delivers it: pointers
// through the window (which routes a press to the control under it, and a
// held button's moves and release to the control it went down on), keys to
// the control with the focus.
class Presser
{
public:
    enum Way { Mouse, Touch, Enter, KeypadEnter, Space };

    Presser(BuzzerRig& rig, Way way, QPointingDevice* touchScreen)
        : rig_(rig), way_(way), touchScreen_(touchScreen)
    {
    }

    void press()
    {
        switch (way_) {
        case Mouse:
            QTest::mousePress(window(), Qt::LeftButton, {}, onButton());
            break;
        case Touch:
            QTest::touchEvent(window(), touchScreen_).press(0, onButton());
            break;
        case Enter:
        case KeypadEnter:
            rig_.nameBox()->editor()->setFocus();
            QTest::keyPress(focused(), key(), modifiers());
            break;
        case Space:
            // Focus cannot rest on a disabled button: the key then reaches
            // it only as a stray event would, and so does the rest of it.
            stray_ = rig_.buzzButton()->disabled() ? rig_.buzzButton() : nullptr;
            if (!stray_)
                rig_.buzzButton()->setFocus();
            QTest::keyPress(focused(), key());
            break;
        }
    }

    // What a held press keeps doing: a key repeats, a pointer slides off the
    // button and back on.
    void hold()
    {
        if (way_ == Mouse || way_ == Touch) {
            const QPoint off = onButton() + QPoint(rig_.buzzButton()->width(), 0);
            for (const QPoint at : {off, onButton()}) {
                if (way_ == Mouse)
                    QTest::mouseMove(window(), at);
                else
                    QTest::touchEvent(window(), touchScreen_).move(0, at);
            }
            return;
        }
        for (int i = 0; i < 3; ++i) {
            for (QEvent::Type type : {QEvent::KeyRelease, QEvent::KeyPress}) {
                QKeyEvent repeat(type, key(), modifiers(), text(), true);
                QApplication::sendEvent(focused(), &repeat);
            }
        }
    }

    void release()
    {
        switch (way_) {
        case Mouse:
            QTest::mouseRelease(window(), Qt::LeftButton, {}, onButton());
            break;
        case Touch:
            QTest::touchEvent(window(), touchScreen_).release(0, onButton());
            break;
        default:
            QTest::keyRelease(focused(), key(), modifiers());
            break;
        }
    }

private:
    QWindow* window() { return rig_.main().windowHandle(); }
    QWidget* focused()
    {
        if (stray_)
            return stray_;
        return rig_.main().focusWidget() ? rig_.main().focusWidget() : &rig_.main();
    }
    QPoint onButton() { return rig_.buzzButton()->geometry().center(); }
    Qt::Key key() const
    {
        return way_ == Space ? Qt::Key_Space : way_ == KeypadEnter ? Qt::Key_Enter : Qt::Key_Return;
    }
    Qt::KeyboardModifiers modifiers() const { return way_ == KeypadEnter ? Qt::KeypadModifier : Qt::NoModifier; }
    QString text() const { return way_ == Space ? QStringLiteral(" ") : QStringLiteral("\r"); }

    BuzzerRig& rig_;
    Way way_;
    QPointingDevice* touchScreen_;
    QWidget* stray_ = nullptr;
};

}  // namespace

class tst_BuzzerCommands : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void messages_data();
    void messages();
    void popupNoticeBeepsBetweenOnTopWrites();
    void doubleClickBuzzesOnce();
    void longReads_data();
    void longReads();
    void keys_data();
    void keys();
    void buzzLeavesAtThePress_data();
    void buzzLeavesAtThePress();

private:
    QPointingDevice* touchScreen_ = nullptr;
};

void tst_BuzzerCommands::initTestCase()
{
    touchScreen_ = QTest::createTouchDevice(QInputDevice::DeviceType::TouchScreen);
}

void tst_BuzzerCommands::cleanupTestCase() { delete touchScreen_; }

void tst_BuzzerCommands::messages_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("enabledBefore");
    QTest::addColumn<bool>("enabledAfter");
    QTest::addColumn<QByteArray>("notice");   // "旧" is the label before
    QTest::addColumn<int>("beeps");

    const QByteArray round = "当前的抢答轮数是:3\r\n请认真思考后开始抢答!";
    const QByteArray won = "张三 优先抢到了这道题！";

    QTest::newRow("open, no text") << QByteArray("SD") << false << true << QByteArray("") << 0;
    QTest::newRow("open, round 3") << "SD" + round << false << true << round << 0;
    QTest::newRow("open, already open") << QByteArray("SDx") << true << true << QByteArray("x") << 0;
    QTest::newRow("lock") << QByteArray("ST") << true << false << QByteArray("旧") << 0;
    QTest::newRow("lock, already locked") << QByteArray("ST") << false << false << QByteArray("旧") << 0;
    QTest::newRow("board notice, code inside")
        << QByteArray("TZ明天TZ再见tz") << true << true << QByteArray("明天再见tz") << 0;
    QTest::newRow("board notice, T inside a character")
        << QByteArray("TZ\x81TZ") << false << false << QByteArray("\x81TZ") << 0;
    QTest::newRow("board notice, empty") << QByteArray("TZ") << false << false << QByteArray("") << 0;
    QTest::newRow("popup notice") << "MG" + won << false << false << won << 1;
    QTest::newRow("popup notice, enabled") << "MG" + won << true << true << won << 1;
    QTest::newRow("lower-case tz") << QByteArray("tzabc") << true << true << QByteArray("旧") << 0;
    QTest::newRow("lower-case sd") << QByteArray("sd") << false << false << QByteArray("旧") << 0;
    QTest::newRow("single S") << QByteArray("S") << false << false << QByteArray("旧") << 0;
    QTest::newRow("unknown code") << QByteArray("XS张三") << false << false << QByteArray("旧") << 0;
    QTest::newRow("zero byte cuts") << QByteArray("TZab\0SDcd", 9) << false << false << QByteArray("ab") << 0;

    // Several messages in one read act as the first; the later codes stay text.
    QTest::newRow("open then lock") << QByteArray("SDxxST") << false << true << QByteArray("xxST") << 0;
    QTest::newRow("notice then open") << QByteArray("TZabcSD") << true << true << QByteArray("abcSD") << 0;
    QTest::newRow("popup then lock") << QByteArray("MGabcST") << true << true << QByteArray("abcST") << 1;

    // A lock goes first and whatever follows it in the read still counts:
    // the console sends the lock and the winner's announcement back to back.
    QTest::newRow("lock then winner") << "STMG" + won << true << false << won << 1;
    QTest::newRow("lock twice") << QByteArray("STST") << true << false << QByteArray("旧") << 0;
    QTest::newRow("lock then open") << "STSD" + round << true << true << round << 0;
    QTest::newRow("lock, lock, notice") << QByteArray("STSTTZabc") << true << false << QByteArray("abc") << 0;
    QTest::newRow("lock then junk") << QByteArray("STx") << true << false << QByteArray("旧") << 0;
}

void tst_BuzzerCommands::messages()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, enabledBefore);
    QFETCH(bool, enabledAfter);
    QFETCH(QByteArray, notice);
    QFETCH(int, beeps);
    StandInConsole console;
    BuzzerRig rig(console.port());
    rig.start();
    connectRig(rig, console);
    rig.buzzButton()->setDisabledState(!enabledBefore);
    rig.noticeLabel()->setCaption("旧");

    deliver(rig, console, bytes);

    QCOMPARE(!rig.buzzButton()->disabled(), enabledAfter);
    QCOMPARE(rig.noticeLabel()->caption(), notice.toStdString());
    QCOMPARE(int(rig.beepsOnTop.size()), beeps);
    QVERIFY(rig.boxes.empty());
    QVERIFY(rig.main().alwaysOnTop());
    QCOMPARE(sentBefore(rig, console), std::string());
}

void tst_BuzzerCommands::popupNoticeBeepsBetweenOnTopWrites()
{
    StandInConsole console;
    BuzzerRig rig(console.port());
    rig.start();
    connectRig(rig, console);

    deliver(rig, console, "MG王五 优先抢到了这道题！");

    QCOMPARE(rig.beepsOnTop, std::vector<bool>{false});
    QVERIFY(rig.main().alwaysOnTop());
    QCOMPARE(rig.noticeLabel()->caption(), std::string("王五 优先抢到了这道题！"));
}

void tst_BuzzerCommands::doubleClickBuzzesOnce()
{
    StandInConsole console;
    BuzzerRig rig(console.port());
    rig.start();
    connectRig(rig, console);
    QVERIFY(!rig.buzzButton()->disabled());

    // A double click as the window system delivers it: click, second press, release.
    QTest::mouseClick(rig.buzzButton(), Qt::LeftButton);
    QTest::mouseDClick(rig.buzzButton(), Qt::LeftButton);
    QTest::mouseRelease(rig.buzzButton(), Qt::LeftButton);

    QVERIFY(rig.buzzButton()->disabled());
    QCOMPARE(sentBefore(rig, console), std::string("QD"));

    // Unlocked again by the console: one more buzz.
    deliver(rig, console, "SD");
    QTest::mouseClick(rig.buzzButton(), Qt::LeftButton);
    QCOMPARE(sentBefore(rig, console), std::string("QD"));
}

void tst_BuzzerCommands::longReads_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("enabledAfter");
    QTest::addColumn<QByteArray>("notice");   // "旧" is the label before
    QTest::addColumn<int>("beeps");

    const QByteArray locks = QByteArray("ST").repeated(1'000'000);
    const QByteArray won = "张三 优先抢到了这道题！";
    QTest::newRow("a million locks") << locks << false << QByteArray("旧") << 0;
    QTest::newRow("a million locks, then the winner") << locks + "MG" + won << false << won << 1;
    QTest::newRow("a million locks, then an open") << locks + "SDx" << true << QByteArray("x") << 0;
    QTest::newRow("locks, a lone S") << locks + "S" << false << QByteArray("旧") << 0;
    QTest::newRow("a notice of a million locks")
        << "TZ" + locks << true << locks << 0;
}

// One read of a few megabytes, whatever it holds, is handled in time linear
// in its length (2 MB of locks once took ten minutes) and acts as short
// reads do. Handed straight to the handler: the network would cut it up.
void tst_BuzzerCommands::longReads()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, enabledAfter);
    QFETCH(QByteArray, notice);
    QFETCH(int, beeps);
    BuzzerRig rig;
    rig.start();
    rig.buzzButton()->setDisabledState(false);
    rig.noticeLabel()->setCaption("旧");

    QElapsedTimer took;
    took.start();
    commands::dispatch(rig.main(), std::string_view(bytes.constData(), size_t(bytes.size())));
    rig.main().grab();   // the label lays its text out and draws it
    QVERIFY2(took.elapsed() < 1000, QByteArray::number(took.elapsed()) + " ms");

    QCOMPARE(!rig.buzzButton()->disabled(), enabledAfter);
    QVERIFY(rig.noticeLabel()->caption() == notice.toStdString());
    QCOMPARE(int(rig.beepsOnTop.size()), beeps);
}

void tst_BuzzerCommands::keys_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QByteArray>("sent");
    QTest::newRow("Enter") << int(Qt::Key_Return) << 0 << true << QByteArray("QD");
    QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << true << QByteArray("QD");
    QTest::newRow("Shift+Enter") << int(Qt::Key_Return) << int(Qt::ShiftModifier) << true << QByteArray();
    QTest::newRow("Ctrl+Enter") << int(Qt::Key_Return) << int(Qt::ControlModifier) << true << QByteArray();
    QTest::newRow("Enter, locked") << int(Qt::Key_Return) << 0 << false << QByteArray();
}

// Enter buzzes from the name box, where the contestant's focus usually is.
void tst_BuzzerCommands::keys()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(bool, enabled);
    QFETCH(QByteArray, sent);
    StandInConsole console;
    BuzzerRig rig(console.port());
    rig.start();
    connectRig(rig, console);
    rig.buzzButton()->setDisabledState(!enabled);
    QWidget* typing = rig.nameBox()->editor();
    typing->setFocus();

    QTest::keyClick(typing, Qt::Key(key), Qt::KeyboardModifiers(modifiers));

    QCOMPARE(sentBefore(rig, console), sent.toStdString());
    QCOMPARE(rig.buzzButton()->disabled(), !sent.isEmpty() || !enabled);
    QCOMPARE(rig.nameBox()->text(), std::string("选手01"));
}

void tst_BuzzerCommands::buzzLeavesAtThePress_data()
{
    QTest::addColumn<int>("way");
    QTest::newRow("mouse") << int(Presser::Mouse);
    QTest::newRow("touch") << int(Presser::Touch);
    QTest::newRow("Enter") << int(Presser::Enter);
    QTest::newRow("keypad Enter") << int(Presser::KeypadEnter);
    QTest::newRow("Space on the button") << int(Presser::Space);
}

// The buzz leaves when the button goes down, not when it comes up: the time
// a finger rests on it must not decide a near tie. One press, however long
// it is held, is one buzz; a press that began while the button was locked
// is none, even if the console opens before it ends.
void tst_BuzzerCommands::buzzLeavesAtThePress()
{
    QFETCH(int, way);
    StandInConsole console;
    BuzzerRig rig(console.port());
    rig.start();
    connectRig(rig, console);
    QVERIFY(!rig.buzzButton()->disabled());
    Presser presser(rig, Presser::Way(way), touchScreen_);

    presser.press();
    QVERIFY(rig.buzzButton()->disabled());
    QCOMPARE(sentBefore(rig, console), std::string("QD"));

    // Still held when the console opens the next round.
    deliver(rig, console, "SD");
    presser.hold();
    presser.release();
    QVERIFY(!rig.buzzButton()->disabled());
    QCOMPARE(sentBefore(rig, console), std::string());

    // Pressed while locked, opened while held.
    deliver(rig, console, "ST");
    presser.press();
    deliver(rig, console, "SD");
    presser.hold();
    presser.release();
    QVERIFY(!rig.buzzButton()->disabled());
    QCOMPARE(sentBefore(rig, console), std::string());

    // The next press buzzes again.
    presser.press();
    QCOMPARE(sentBefore(rig, console), std::string("QD"));
    presser.release();
    QCOMPARE(sentBefore(rig, console), std::string());

    // Held keys typed nothing into the boxes the focus passed through.
    QCOMPARE(rig.nameBox()->text(), std::string("选手01"));
    QCOMPARE(rig.addressBox()->text(), std::string("127.0.0.1"));
}

QTEST_MAIN(tst_BuzzerCommands)
#include "tst_buzzer_commands.moc"
