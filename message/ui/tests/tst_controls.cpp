// Labels, buttons and group boxes: exact captions, line breaks, alignment,
// clicks only while enabled, and positions inside a group box.
#include "button.h"
#include "form_name.h"
#include "geometry.h"
#include "group_box.h"
#include "label.h"

#include <QSignalSpy>
#include <QtTest>

#include <string>

namespace {

// Wraps the array's bytes as a string_view without copying. The explicit size keeps embedded and
// invalid bytes, so the view must not outlive `bytes`.
std::string_view view(const QByteArray& bytes) { return {bytes.constData(), size_t(bytes.size())}; }
// Copies a caption back into a QByteArray so QCOMPARE checks it byte for byte against the row's
// input.
QByteArray bytesOf(const std::string& s) { return QByteArray(s.data(), qsizetype(s.size())); }

}  // namespace

// Each `_data` slot fills a table of rows; QtTest runs the same-named slot once per row, and that
// slot reads the row with QFETCH.
class tst_Controls : public QObject {
    Q_OBJECT

private slots:
    void captionsKeepExactBytes_data();
    void captionsKeepExactBytes();
    void labelShowsLineBreaks_data();
    void labelShowsLineBreaks();
    void labelIsPlainText();
    void labelAlignmentFollowsWordWrap();
    void labelSettings();
    void buttonClicksOnlyWhileEnabled();
    void buttonIgnoresEnterAndCanReplaceItsHandler();
    void groupBoxPlacesChildrenFromItsCorner();
};

// `bytes` is what each control is given and must give back unchanged; `shown` is what it displays.
// In the rows here, bytes that form no character display as U+FFFD.
void tst_Controls::captionsKeepExactBytes_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("shown");
    QTest::newRow("Chinese") << QByteArray("下一轮") << QStringLiteral(u"下一轮");
    QTest::newRow("full-width arrow") << QByteArray("备注↑") << QStringLiteral(u"备注↑");
    QTest::newRow("lone 80") << QByteArray("a\x80" "b") << QStringLiteral(u"a\uFFFDb");
    QTest::newRow("lead byte at the end") << QByteArray("1\xD1") << QStringLiteral(u"1\uFFFD");
    QTest::newRow("empty") << QByteArray() << QString();
}

void tst_Controls::captionsKeepExactBytes()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, shown);
    QWidget host;

    // The host owns every control made here and deletes them at scope end. The first argument is
    // the name that findChild locates at the end.
    auto* label = new ui::Label("标签1", view(bytes), &host);
    QCOMPARE(bytesOf(label->caption()), bytes);
    QCOMPARE(label->text(), shown);
    // Setting a different caption first makes the second call a real change. This checks that
    // setCaption keeps exact bytes, not only the constructor.
    label->setCaption("x");
    label->setCaption(view(bytes));
    QCOMPARE(bytesOf(label->caption()), bytes);

    auto* button = new ui::Button("按钮1", view(bytes), &host);
    QCOMPARE(bytesOf(button->caption()), bytes);
    QCOMPARE(button->text(), shown);
    button->setCaption("x");
    button->setCaption(view(bytes));
    QCOMPARE(bytesOf(button->caption()), bytes);

    auto* group = new ui::GroupBox("分组框1", view(bytes), &host);
    QCOMPARE(group->title(), shown);

    // Form names find the controls.
    QCOMPARE(host.findChild<ui::Label*>(ui::formName("标签1")), label);
    // findChild matches by object name, so formName must give the same name each constructor set.
    QCOMPARE(host.findChild<ui::Button*>(ui::formName("按钮1")), button);
    QCOMPARE(host.findChild<ui::GroupBox*>(ui::formName("分组框1")), group);
}

void tst_Controls::labelShowsLineBreaks_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("shown");
    QTest::newRow("CR LF") << QByteArray("第1轮\r\n开始") << QStringLiteral(u"第1轮\n开始");
    QTest::newRow("two CR LF") << QByteArray("a\r\n\r\nb") << QStringLiteral(u"a\n\nb");
    QTest::newRow("lone LF") << QByteArray("a\nb") << QStringLiteral(u"a\nb");
    QTest::newRow("lone CR") << QByteArray("a\rb") << QStringLiteral(u"a\nb");
    // Drawn cut, kept whole: a notice with a 1 MiB name once took seconds to lay out.
    QTest::newRow("a 1 MiB line") << QByteArray(1 << 20, 'x') << QString(512, u'x') + u'…';
    // 100 copies of "a\r\n" make 100 lines; the label shows 40 of them, each as "a\n", then an
    // ellipsis.
    QTest::newRow("more lines than a label shows")
        << QByteArray("a\r\n").repeated(100) << QStringLiteral(u"a\n").repeated(40) + u'…';
}

void tst_Controls::labelShowsLineBreaks()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, shown);
    // A null parent leaves this label on the stack, owned by the test.
    ui::Label label("标签2", view(bytes), nullptr);
    QCOMPARE(label.text(), shown);
    QCOMPARE(bytesOf(label.caption()), bytes);
}

void tst_Controls::labelIsPlainText()
{
    // A notice from the network is shown as it is, never as markup.
    ui::Label label("标签2", "<b>x</b> &amp;", nullptr);
    QCOMPARE(label.textFormat(), Qt::PlainText);
    QCOMPARE(label.text(), QStringLiteral(u"<b>x</b> &amp;"));
}

void tst_Controls::labelAlignmentFollowsWordWrap()
{
    ui::Label label("标签2", "", nullptr);
    // Without word wrap the label centres vertically; turning wrap on moves the text to the top,
    // and turning it off again restores the centring.
    QCOMPARE(label.alignment(), Qt::AlignLeft | Qt::AlignVCenter);
    label.setWordWrap(true);
    QVERIFY(label.wordWrap());
    QCOMPARE(label.alignment(), Qt::AlignLeft | Qt::AlignTop);
    label.setWordWrap(false);
    QCOMPARE(label.alignment(), Qt::AlignLeft | Qt::AlignVCenter);
}

void tst_Controls::labelSettings()
{
    ui::Label label("标签6", "", nullptr);
    label.setTextColor(QColor(255, 0, 0));
    QCOMPARE(label.palette().color(QPalette::WindowText), QColor(255, 0, 0));
    label.setFontPixelHeight(35);
    QCOMPARE(label.font().pixelSize(), 35);
    // Setting a pixel height also leaves the weight at Normal.
    QCOMPARE(label.font().weight(), QFont::Normal);
}

void tst_Controls::buttonClicksOnlyWhileEnabled()
{
    QWidget host;
    host.resize(200, 100);
    auto* button = new ui::Button("按钮2", "抢答(回车)", &host);
    // Geometry is in the host's coordinates: x 10, y 10, 100 wide, 40 high.
    ui::place(button, 10, 10, 100, 40);
    int clicks = 0;
    button->onClick([&] { ++clicks; });
    host.show();
    // Mouse and key clicks reach the button only once the window is exposed.
    QVERIFY(QTest::qWaitForWindowExposed(&host));

    // A disabled button ignores all three routes below: mouse, click() and Space.
    button->setDisabledState(true);
    QVERIFY(button->disabled());
    QTest::mouseClick(button, Qt::LeftButton);
    button->click();
    QTest::keyClick(button, Qt::Key_Space);
    QCOMPARE(clicks, 0);

    button->setDisabledState(false);
    QVERIFY(!button->disabled());
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(clicks, 1);
    // Only the left button counts, so the count stays at 1.
    QTest::mouseClick(button, Qt::RightButton);
    QCOMPARE(clicks, 1);
    button->click();
    QCOMPARE(clicks, 2);

    // A button in a disabled group box is disabled too.
    auto* group = new ui::GroupBox("分组框1", "功能面板", &host);
    auto* inner = new ui::Button("按钮4", "全员禁止抢答", group);
    int innerClicks = 0;
    inner->onClick([&] { ++innerClicks; });
    // Disabling the group disables its child buttons, so the click never reaches the handler.
    group->show();
    group->setEnabled(false);
    QTest::mouseClick(inner, Qt::LeftButton);
    QCOMPARE(innerClicks, 0);
}

void tst_Controls::buttonIgnoresEnterAndCanReplaceItsHandler()
{
    QWidget host;
    auto* button = new ui::Button("按钮2", "抢答(回车)", &host);
    // Default-push is tracked separately from Qt's default flags, which stay off, so Return and
    // keypad Enter below produce no click.
    button->setDefaultPush(true);
    QVERIFY(button->isDefaultPush());
    // Enter belongs to the window's rules, not to Qt's dialog defaults.
    QVERIFY(!button->autoDefault());
    QVERIFY(!button->isDefault());
    int first = 0;
    int second = 0;
    button->onClick([&] {
        ++first;
        // The first click runs this handler, which installs the second; the next click runs only
        // the second. The swap must not disturb the call already running.
        button->onClick([&] { ++second; });  // replaces itself while running
    });
    host.show();
    QTest::keyClick(button, Qt::Key_Return);
    QTest::keyClick(button, Qt::Key_Enter, Qt::KeypadModifier);
    QCOMPARE(first, 0);
    button->click();
    button->click();
    QCOMPARE(first, 1);
    QCOMPARE(second, 1);

    // Buttons remember the order they were made in, whatever the stacking.
    auto* later = new ui::Button("按钮1", "连接服务器", &host);
    // lower() changes only the stacking; formOrder still follows creation order.
    later->lower();
    QVERIFY(button->formOrder() < later->formOrder());
}

void tst_Controls::groupBoxPlacesChildrenFromItsCorner()
{
    QWidget window;
    window.resize(835, 603);
    auto* group = new ui::GroupBox("分组框1", "功能面板", &window);
    // The group sits at (7, 404) in the window and the button at (12, 20) in the group, so the
    // button's corner maps to (19, 424).
    ui::place(group, 7, 404, 815, 120);
    auto* button = new ui::Button("按钮4", "全员禁止抢答", group);
    ui::place(button, 12, 20, 88, 32);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(button->parentWidget(), group);
    QCOMPARE(button->geometry(), QRect(12, 20, 88, 32));
    QCOMPARE(button->mapTo(&window, QPoint(0, 0)), QPoint(7 + 12, 404 + 20));
    QCOMPARE(group->title(), QStringLiteral(u"功能面板"));
}

QTEST_MAIN(tst_Controls)
#include "tst_controls.moc"
