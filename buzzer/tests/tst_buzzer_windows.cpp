// The buzzer's two windows: the main form as built, the files read at start,
// the backdrop over the screen, keeping on top, and the exit confirmation.
#include "buzzer_rig.h"

#include "main_layout.h"
#include "picture_box.h"
#include "tab_walk.h"

#include <QBuffer>
#include <QImage>
#include <QTest>

using namespace buzzer;

namespace {

// Builds an in-memory JPEG of one flat colour. The image is encoded into a QByteArray through a
// write-only QBuffer and returned as std::string, so a row can write it whole or cut it short with
// substr.
std::string jpegBytes(int width, int height, QColor colour)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG");
    return bytes.toStdString();
}

}  // namespace

// Every slot builds its own BuzzerRig and writes any file before rig.start(), so no file or clock
// advance carries over from one test to the next.
class tst_BuzzerWindows : public QObject
{
    Q_OBJECT

private slots:
    void mainFormAsBuilt();
    void tabWalksTheFormOrder();
    void addressFromIpTxt_data();
    void addressFromIpTxt();
    void backdrop_data();
    void backdrop();
    void timerKeepsMainWindowOnTop();
    void exitYesEndsProgram();
    void exitNoKeepsRunning();
    void escapeAsksToExit();
};

// Checks the main form's state at start: its title, a 480 by 235 frame centred on the screen, kept
// on top, and a 100 ms timer.
void tst_BuzzerWindows::mainFormAsBuilt()
{
    BuzzerRig rig;
    rig.writeFile("ip.txt", "127.0.0.1");
    rig.start();
    MainForm& main = rig.main();

    QCOMPARE(main.title(), std::string("Kesta简洁抢答器 beta1.0 局域网抢答 · 回车即抢答"));
    QCOMPARE(main.outerWidth(), 480);
    QCOMPARE(main.outerHeight(), 235);
    // The centring uses integer division: on a 1920 by 1080 screen the top-left is ((1920-480)/2,
    // (1080-235)/2) = (720, 422).
    QCOMPARE(main.frameGeometry().topLeft(),
             QPoint((ui::screenWidth() - 480) / 2, (ui::screenHeight() - 235) / 2));
    QVERIFY(main.alwaysOnTop());
    QVERIFY(main.windowIcon().availableSizes().contains(QSize(64, 64)));
    QCOMPARE(rig.timer()->period(), 100);

    // Where each control lies is the table's (tst_window_tables); all show.
    for (const ui::ControlRow& row : kMainLayout)
        QVERIFY2(rig.control<QWidget>(row.name.data())->isVisible(), row.name.data());

    QCOMPARE(rig.control<ui::Label>("标签3")->caption(), std::string("服务器IP地址:"));
    QCOMPARE(rig.control<ui::Label>("标签1")->caption(), std::string("选手姓名"));
    QCOMPARE(rig.noticeLabel()->caption(), std::string());
    QVERIFY(rig.noticeLabel()->wordWrap());
    QCOMPARE(rig.nameBox()->text(), std::string("选手01"));
    QCOMPARE(rig.buzzButton()->caption(), std::string("抢答(回车)"));
    // The buzz button is the default push, so Enter presses it, yet it starts disabled; the
    // connect button is neither default nor disabled.
    QVERIFY(rig.buzzButton()->isDefaultPush());
    QVERIFY(rig.buzzButton()->disabled());
    QCOMPARE(rig.connectButton()->caption(), std::string("连接服务器"));
    QVERIFY(!rig.connectButton()->isDefaultPush());
    QVERIFY(!rig.connectButton()->disabled());
    QVERIFY(rig.client());
    QVERIFY(!rig.client()->isConnected());
}

// Form order: Tab walks address, name, the buzz button (once it may be
// pressed), connect, and round again.
void tst_BuzzerWindows::tabWalksTheFormOrder()
{
    BuzzerRig rig;
    rig.start();
    MainForm& main = rig.main();
    main.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&main));

    // While 按钮2 is disabled, Tab skips it, so three presses from 编辑框2 come back to 编辑框2. Once
    // enabled, four presses are needed.
    QCOMPARE(tab_walk::walk(main, "编辑框2", 3), tab_walk::names({"编辑框1", "按钮1", "编辑框2"}));
    rig.buzzButton()->setDisabledState(false);
    QCOMPARE(tab_walk::walk(main, "编辑框2", 4),
             tab_walk::names({"编辑框1", "按钮2", "按钮1", "编辑框2"}));
}

// Rows covering how ip.txt becomes the address. A leading byte-order mark and trailing white space
// are dropped. Leading space, an inner line break and a mark after the start are kept, and a zero
// byte ends the text.
void tst_BuzzerWindows::addressFromIpTxt_data()
{
    QTest::addColumn<bool>("present");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QByteArray>("address");
    QTest::newRow("address") << true << QByteArray("192.168.1.20") << QByteArray("192.168.1.20");
    QTest::newRow("CR LF after it") << true << QByteArray("192.168.1.20\r\n") << QByteArray("192.168.1.20");
    QTest::newRow("LF and blank lines after it") << true << QByteArray("192.168.1.20\n\n \t\n") << QByteArray("192.168.1.20");
    QTest::newRow("byte-order mark") << true << QByteArray("\xEF\xBB\xBF" "192.168.1.20") << QByteArray("192.168.1.20");
    QTest::newRow("byte-order mark and CR LF") << true << QByteArray("\xEF\xBB\xBF" "192.168.1.20\r\n") << QByteArray("192.168.1.20");
    QTest::newRow("byte-order mark alone") << true << QByteArray("\xEF\xBB\xBF") << QByteArray();
    QTest::newRow("leading space kept, trailing dropped") << true << QByteArray(" 10.0.0.5 ") << QByteArray(" 10.0.0.5");
    QTest::newRow("a second line kept") << true << QByteArray("10.0.0.5\r\n10.0.0.6\r\n") << QByteArray("10.0.0.5\r\n10.0.0.6");
    QTest::newRow("mark inside kept") << true << QByteArray("10.0.0.5\xEF\xBB\xBF") << QByteArray("10.0.0.5\xEF\xBB\xBF");
    // The explicit length keeps the embedded zero: 8 address characters, 1 zero and 4 junk bytes
    // give 13. The zero-first row below is 1 + 8 = 9.
    QTest::newRow("zero byte cuts") << true << QByteArray("10.0.0.5\0junk", 13) << QByteArray("10.0.0.5");
    QTest::newRow("zero byte first") << true << QByteArray("\0" "10.0.0.5", 9) << QByteArray();
    QTest::newRow("empty file") << true << QByteArray() << QByteArray();
    QTest::newRow("no file") << false << QByteArray() << QByteArray();
}

// A false "present" writes no file at all, so the "no file" row differs from the "empty file" row,
// though both expect an empty box.
void tst_BuzzerWindows::addressFromIpTxt()
{
    QFETCH(bool, present);
    QFETCH(QByteArray, content);
    QFETCH(QByteArray, address);
    BuzzerRig rig;
    if (present)
        rig.writeFile("ip.txt", content.toStdString());
    rig.start();
    QCOMPARE(rig.addressBox()->text(), address.toStdString());
}

// Only a complete, decodable picture is shown. An empty file, plain text, or just the first 40
// bytes of a good JPEG all leave the backdrop black.
void tst_BuzzerWindows::backdrop_data()
{
    QTest::addColumn<bool>("present");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("shown");
    QTest::newRow("picture") << true << QByteArray::fromStdString(jpegBytes(40, 30, Qt::red)) << true;
    QTest::newRow("no file") << false << QByteArray() << false;
    QTest::newRow("empty file") << true << QByteArray() << false;
    QTest::newRow("not a picture") << true << QByteArray("not a picture at all") << false;
    QTest::newRow("cut-off picture")
        << true << QByteArray::fromStdString(jpegBytes(40, 30, Qt::red).substr(0, 40)) << false;
}

void tst_BuzzerWindows::backdrop()
{
    QFETCH(bool, present);
    QFETCH(QByteArray, content);
    QFETCH(bool, shown);
    BuzzerRig rig;
    if (present)
        rig.writeFile("back.jpg", content.toStdString());
    rig.start();
    BackdropForm& backdrop = rig.backdrop();
    const QSize screen(ui::screenWidth(), ui::screenHeight());

    QVERIFY(backdrop.isVisible());
    QVERIFY(!backdrop.alwaysOnTop());
    QCOMPARE(backdrop.title(), std::string());
    // The backdrop fills the screen from the origin, untitled and not on top, so the on-top main
    // form stays above it.
    QCOMPARE(backdrop.frameGeometry(), QRect(QPoint(0, 0), screen));
    auto* picture = backdrop.findChild<ui::PictureBox*>(ui::formName("图片框1"));
    QVERIFY(picture);
    QCOMPARE(picture->geometry(), QRect(QPoint(0, 0), screen));
    QCOMPARE(picture->hasPicture(), shown);
    if (shown)
        QCOMPARE(picture->image().size(), QSize(40, 30));

    // Stretched red over the whole screen, or black.
    const QImage drawn = backdrop.grab().toImage();
    const QColor middle = drawn.pixelColor(drawn.width() / 2, drawn.height() / 2);
    // The corner sample sits two pixels in from the edge, to stay inside the drawn area.
    const QColor corner = drawn.pixelColor(drawn.width() - 2, drawn.height() - 2);
    for (const QColor& c : {middle, corner}) {
        if (shown)
            QVERIFY2(c.red() > 200 && c.green() < 60 && c.blue() < 60, qPrintable(c.name()));
        else
            QCOMPARE(c, QColor(Qt::black));
    }

    auto* credits = backdrop.findChild<ui::Label*>(ui::formName("标签1"));
    QVERIFY(credits);
    QVERIFY(!credits->caption().empty());
    QVERIFY(credits->wordWrap());
    // The credits label must lie wholly inside the picture box, so it is drawn over the backdrop.
    QVERIFY(picture->geometry().contains(credits->geometry()));
}

// At 99 ms after the flag is cleared it is still off; the tick at the 100th millisecond sets it
// again.
void tst_BuzzerWindows::timerKeepsMainWindowOnTop()
{
    BuzzerRig rig;
    rig.start();
    rig.main().setAlwaysOnTop(false);
    rig.clock.advance(99);
    QVERIFY(!rig.main().alwaysOnTop());
    rig.clock.advance(1);
    QVERIFY(rig.main().alwaysOnTop());
}

// close() returns false because the form refuses the close itself and ends the program through the
// rig instead, which records exit code 0. The queued answer is what the rig's box returns.
void tst_BuzzerWindows::exitYesEndsProgram()
{
    BuzzerRig rig;
    rig.start();
    rig.answers.push_back(ui::kYes);

    QVERIFY(!rig.main().close());

    QCOMPARE(rig.boxes.size(), size_t(1));
    QCOMPARE(rig.boxes[0].request.text, std::string("确定要退出吗？"));
    QCOMPARE(rig.boxes[0].request.flags, 4);
    QCOMPARE(rig.boxes[0].request.title, std::string("Kesta简洁抢答器 提醒您:"));
    QVERIFY(!rig.boxes[0].onTop);
    // A timerPeriod of 0 and onTop false record the state while the box was up: the timer is
    // stopped and the main window is not on top, so the box is not hidden behind it.
    QCOMPARE(rig.boxes[0].timerPeriod, 0);
    QCOMPARE(rig.exitCodes, std::vector<int>{0});
}

// After No, the timer is back at 100 ms, but the main window stays off top until the next tick
// restores it.
void tst_BuzzerWindows::exitNoKeepsRunning()
{
    BuzzerRig rig;
    rig.start();
    rig.answers.push_back(ui::kNo);

    QVERIFY(!rig.main().close());

    QCOMPARE(rig.boxes.size(), size_t(1));
    QCOMPARE(rig.boxes[0].timerPeriod, 0);
    QVERIFY(rig.exitCodes.empty());
    QVERIFY(rig.main().isVisible());
    QCOMPARE(rig.timer()->period(), 100);
    QVERIFY(!rig.main().alwaysOnTop());   // until the next tick
    rig.clock.advance(100);
    QVERIFY(rig.main().alwaysOnTop());
}

// Escape pressed while typing in the name box asks the same exit question as closing the window.
// Answering No keeps the window open.
void tst_BuzzerWindows::escapeAsksToExit()
{
    BuzzerRig rig;
    rig.start();
    rig.answers.push_back(ui::kNo);
    QWidget* typing = rig.nameBox()->editor();
    typing->setFocus();

    QTest::keyClick(typing, Qt::Key_Escape);

    QCOMPARE(rig.boxes.size(), size_t(1));
    QCOMPARE(rig.boxes[0].request.text, std::string("确定要退出吗？"));
    QVERIFY(rig.exitCodes.empty());
    QVERIFY(rig.main().isVisible());
}

QTEST_MAIN(tst_BuzzerWindows)
#include "tst_buzzer_windows.moc"
