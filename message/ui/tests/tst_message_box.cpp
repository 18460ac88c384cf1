// Message boxes: buttons, icons, default buttons and Chinese captions per
// flags; the result code of each button; how each kind of box closes (a
// Yes/No box only through Yes or No); mnemonic keys; events handled while a
// box is open; nested boxes; and the answerer seam the programs' tests use.
// Real boxes are answered from a timer that finds the open box.
#include "message_box.h"

#include "test_strings.h"
#include "timer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>
#include <string>
#include <vector>

namespace {

using BoxAction = std::function<void(QMessageBox*)>;

// Lives for one test function: the timers below die with it, so a failed
// test leaves nothing behind that refers to its locals.
QObject* testScope = nullptr;
// Boxes that were still open long after their test acted on them.
int stuckBoxes = 0;

// Runs `act` on the open message box (the topmost one, whose text is `text`
// when given) as soon as it shows; keeps looking for a few seconds. A box
// still open 3 seconds after `act` is ended with its first button and counted
// as stuck, so a box that ignores its answer fails the test instead of
// hanging it.
void onBox(BoxAction act, QString text = {}, int triesLeft = 300)
{
    // The first look runs on the next event-loop pass, and each retry 10 ms later, so 300 tries
    // give about three seconds. Parenting the timer to testScope means cleanup() cancels any
    // pending look whose `act` still refers to the finished test's locals. `act` and `text` are
    // captured by copy, so they outlive this call.
    QTimer::singleShot(triesLeft == 300 ? 0 : 10, testScope, [=] {
        // Only the active modal widget is checked, so with stacked boxes only the topmost can
        // match. Any other modal widget casts to null and causes another try.
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // A null `text` (the default) accepts any box. A given text must equal the box's text
        // exactly.
        if (box && box->isVisible() && (text.isNull() || box->text() == text)) {
            act(box);
            // The watchdog is parented to the box, so it dies unfired when the answered box is
            // destroyed. It can only act on a box that still exists three seconds after `act`
            // returned.
            QTimer::singleShot(3000, box, [box] {
                if (box->isVisible() && !box->buttons().isEmpty()) {
                    ++stuckBoxes;
                    // Ending the box lets messageBox() return, so the test finishes instead of
                    // hanging. The raised counter then fails it in cleanup().
                    box->buttons().first()->click();
                }
            });
        } else if (triesLeft > 0) {
            // Retrying through a new timer, rather than a loop, leaves the event loop free to show
            // the box between tries.
            onBox(act, text, triesLeft - 1);
        } else {
            qWarning("no message box showed");
        }
    });
}

// Matches the whole caption, mnemonic marker included. Returns nullptr when no button has it.
QAbstractButton* buttonCaptioned(QMessageBox* box, const QString& caption)
{
    for (QAbstractButton* b : box->buttons())
        if (b->text() == caption)
            return b;
    return nullptr;
}

void press(QMessageBox* box, const QString& caption)
{
    QAbstractButton* b = buttonCaptioned(box, caption);
    // On failure QVERIFY2 returns from press() before the click. The box then stays open until
    // onBox's watchdog ends it.
    QVERIFY2(b, qPrintable(QStringLiteral("no button ") + caption));
    // A real mouse click goes through the button's input handling, not just its click() slot.
    QTest::mouseClick(b, Qt::LeftButton);
}

// Keeps the order of buttons(), which buttons() compares against ordered caption lists.
QStringList captions(QMessageBox* box)
{
    QStringList out;
    for (QAbstractButton* b : box->buttons())
        out << b->text();
    return out;
}

// Captions with a "(&X)" suffix carry a mnemonic letter; OK and Cancel are written without one.
const QString kOkText = QStringLiteral(u"确定");
const QString kCancelText = QStringLiteral(u"取消");
const QString kAbortText = QStringLiteral(u"中止(&A)");
const QString kRetryText = QStringLiteral(u"重试(&R)");
const QString kIgnoreText = QStringLiteral(u"忽略(&I)");
const QString kYesText = QStringLiteral(u"是(&Y)");
const QString kNoText = QStringLiteral(u"否(&N)");

}  // namespace

class tst_MessageBox : public QObject
{
    Q_OBJECT

public:
    // Stays -1 unless main() stores the measured value, so noApplication fails if that step is
    // skipped.
    int resultWithoutApplication = -1;

private slots:
    void init();
    void cleanup();

    void buttons_data();
    void buttons();
    void titleAndText();
    void longTextIsDrawnCut_data();
    void longTextIsDrawnCut();
    void closeWithoutButton_data();
    void closeWithoutButton();
    void yesNoOnlyEndsWithYesOrNo_data();
    void yesNoOnlyEndsWithYesOrNo();
    void keys_data();
    void keys();
    void eventsRunWhileOpen();
    void nestedBoxReturnsFirst();
    void answererSeesRequest();
    void answererResults_data();
    void answererResults();
    void noApplication();
    void wholeTextShows_data();
    void wholeTextShows();
};

void tst_MessageBox::init()
{
    // A fresh parent per test function for every timer that onBox starts.
    testScope = new QObject;
    stuckBoxes = 0;
}

void tst_MessageBox::cleanup()
{
    // Deleting the scope cancels pending lookups whose lambdas hold references into the finished
    // test.
    delete testScope;
    testScope = nullptr;
    // An empty answerer restores real boxes for the next test.
    ui::installBoxAnswerer({});
    // This is checked last because a failing QCOMPARE returns at once, which would otherwise skip
    // the resets above.
    QCOMPARE(stuckBoxes, 0);
}

void tst_MessageBox::buttons_data()
{
    // In each row, `flags` picks the buttons, icon and default button, and `pressed` names the
    // caption clicked. `result` is the code messageBox() must return.
    QTest::addColumn<int>("flags");
    QTest::addColumn<QStringList>("captions");
    QTest::addColumn<int>("icon");
    QTest::addColumn<QString>("defaultButton");
    QTest::addColumn<QString>("pressed");
    QTest::addColumn<int>("result");

    const QStringList ok{kOkText};
    const QStringList okCancel{kOkText, kCancelText};
    const QStringList ari{kAbortText, kRetryText, kIgnoreText};
    const QStringList ync{kYesText, kNoText, kCancelText};
    const QStringList yn{kYesText, kNoText};
    const QStringList rc{kRetryText, kCancelText};
    const int none = QMessageBox::NoIcon;

    // The low values pick the buttons: 0 OK, 1 OK/Cancel, 2 Abort/Retry/Ignore, 3 Yes/No/Cancel, 4
    // Yes/No and 5 Retry/Cancel. Adding 16, 32, 48 or 64 picks the icon. The codes returned are OK
    // 0, Cancel 1, Abort 2, Retry 3, Ignore 4, Yes 5 and No 6.
    QTest::newRow("0 OK") << 0 << ok << none << kOkText << kOkText << 0;
    QTest::newRow("16 stop OK") << 16 << ok << int(QMessageBox::Critical) << kOkText << kOkText
                                << 0;
    QTest::newRow("32 question OK") << 32 << ok << int(QMessageBox::Question) << kOkText
                                    << kOkText << 0;
    QTest::newRow("48 warning OK") << 48 << ok << int(QMessageBox::Warning) << kOkText << kOkText
                                   << 0;
    QTest::newRow("64 information OK") << 64 << ok << int(QMessageBox::Information) << kOkText
                                       << kOkText << 0;
    QTest::newRow("1 OK") << 1 << okCancel << none << kOkText << kOkText << 0;
    QTest::newRow("1 Cancel") << 1 << okCancel << none << kOkText << kCancelText << 1;
    QTest::newRow("2 Abort") << 2 << ari << none << kAbortText << kAbortText << 2;
    QTest::newRow("2 Retry") << 2 << ari << none << kAbortText << kRetryText << 3;
    QTest::newRow("2 Ignore") << 2 << ari << none << kAbortText << kIgnoreText << 4;
    QTest::newRow("3 Yes") << 3 << ync << none << kYesText << kYesText << 5;
    QTest::newRow("3 No") << 3 << ync << none << kYesText << kNoText << 6;
    QTest::newRow("3 Cancel") << 3 << ync << none << kYesText << kCancelText << 1;
    QTest::newRow("4 Yes") << 4 << yn << none << kYesText << kYesText << 5;
    QTest::newRow("4 No") << 4 << yn << none << kYesText << kNoText << 6;
    QTest::newRow("5 Retry") << 5 << rc << none << kRetryText << kRetryText << 3;
    QTest::newRow("5 Cancel") << 5 << rc << none << kRetryText << kCancelText << 1;
    QTest::newRow("4+16 Yes") << 4 + 16 << yn << int(QMessageBox::Critical) << kYesText
                              << kYesText << 5;
    // 256 makes the second button the default. With 4 that is No, and pressing it gives 6.
    QTest::newRow("4+256 second default") << 4 + 256 << yn << none << kNoText << kNoText << 6;
    // 512 makes Cancel the default on a Yes/No/Cancel box. Pressing Yes still gives 5.
    QTest::newRow("3+512 third default") << 3 + 512 << ync << none << kCancelText << kYesText
                                         << 5;
    // With only one button, asking for the second as default leaves OK as the default.
    QTest::newRow("0+256 no second button") << 256 << ok << none << kOkText << kOkText << 0;
    // 4096 does not change the box: it is still application-modal and parentless, and 64 still
    // gives the information icon.
    QTest::newRow("4096 system modal") << 4096 + 64 << ok << int(QMessageBox::Information)
                                       << kOkText << kOkText << 0;
}

void tst_MessageBox::buttons()
{
    QFETCH(int, flags);
    QFETCH(QStringList, captions);
    QFETCH(int, icon);
    QFETCH(QString, defaultButton);
    QFETCH(QString, pressed);
    QFETCH(int, result);

    QStringList seenCaptions;
    int seenIcon = -1;
    QString seenDefault;
    bool appModal = false;
    bool parentless = false;
    // Capturing locals by reference works because messageBox() below blocks until the box closes,
    // and this lambda runs inside its event loop.
    onBox([&](QMessageBox* box) {
        seenCaptions = ::captions(box);
        seenIcon = box->icon();
        seenDefault = box->defaultButton() ? box->defaultButton()->text() : QString();
        appModal = box->windowModality() == Qt::ApplicationModal;
        parentless = box->parentWidget() == nullptr;
        press(box, pressed);
    });
    QCOMPARE(ui::messageBox("text", flags), result);
    QCOMPARE(seenCaptions, captions);
    QCOMPARE(seenIcon, icon);
    QCOMPARE(seenDefault, defaultButton);
    QVERIFY(appModal);
    QVERIFY(parentless);
    // After the return no modal widget is left, so the box was closed rather than hidden or left
    // behind.
    QVERIFY(!QApplication::activeModalWidget());
}

void tst_MessageBox::titleAndText()
{
    // The default title constant is compared byte for byte, not as decoded text.
    QCOMPARE(std::string(ui::kDefaultBoxTitle), std::string("\xD0\xC5\xCF\xA2\xA3\xBA"));

    QString title, text;
    Qt::TextFormat format = Qt::AutoText;
    onBox([&](QMessageBox* box) {
        title = box->windowTitle();
        text = box->text();
        format = box->textFormat();
        press(box, kOkText);
    });
    // CRLF must arrive as "\n", and with plain-text format the "<b>" tags show literally instead
    // of being rendered.
    QCOMPARE(ui::messageBox("选手 <b>01</b>\r\n优先抢到了这道题！", 0), 0);
    QCOMPARE(title, u"信息："_qs);
    QCOMPARE(text, u"选手 <b>01</b>\n优先抢到了这道题！"_qs);
    QCOMPARE(format, Qt::PlainText);

    onBox([&](QMessageBox* box) {
        title = box->windowTitle();
        press(box, kYesText);
    });
    // A third argument replaces the default title.
    QCOMPARE(ui::messageBox("确定要关闭吗?如果有选手连接会掉线的~", 4, "提示"), 5);
    QCOMPARE(title, u"提示"_qs);
}

void tst_MessageBox::longTextIsDrawnCut_data()
{
    QTest::addColumn<QByteArray>("name");
    // Expected text after the two fixed lines. One row has 512 'N's and an ellipsis; the other has
    // 38 "N" lines and then an ellipsis line.
    QTest::addColumn<QString>("drawn");   // after the first two lines
    QTest::newRow("1 MiB without a break")
        << QByteArray(1 << 20, 'N') << QString(512, u'N') + u'…';
    QTest::newRow("a line break every other byte")
        << QByteArray("N\r\n").repeated(350000)
        << (u"N\n"_qs.repeated(37) + u"N\n…"_qs);
}

// The host's box names the first buzzer: a 1 MiB name is drawn in a blink,
// a few dozen lines of a screen's width at most, while an answerer would
// still get the whole text.
void tst_MessageBox::longTextIsDrawnCut()
{
    QFETCH(QByteArray, name);
    QFETCH(QString, drawn);
    QString text;
    onBox([&](QMessageBox* box) {
        // grab() paints the box once, so the time checked below includes drawing the long text.
        box->grab();
        text = box->text();
        text.remove(QChar(0x200B));   // the break chances a long run gets are no text
        press(box, kOkText);
    });
    QElapsedTimer took;
    took.start();
    QCOMPARE(ui::messageBox("已有人抢答了:\r\n10.0.0.1:5000\r\n" + name.toStdString(), 64, "请注意!!"), 0);
    // The whole call, painting and pressing OK included, must finish within a second.
    QVERIFY2(took.elapsed() < 1000, QByteArray::number(took.elapsed()) + " ms");
    QCOMPARE(text, u"已有人抢答了:\n10.0.0.1:5000\n"_qs + drawn);
}

void tst_MessageBox::closeWithoutButton_data()
{
    QTest::addColumn<int>("flags");
    // `escape` true sends Esc; false calls close(), the same path as the title bar's close box.
    QTest::addColumn<bool>("escape");  // else the close box
    QTest::addColumn<int>("result");

    QTest::newRow("OK, Esc") << 0 << true << 0;
    QTest::newRow("OK, close") << 0 << false << 0;
    QTest::newRow("stop OK, Esc") << 16 << true << 0;
    QTest::newRow("information OK, close") << 64 << false << 0;
    // A box with a Cancel button gives 1 when dismissed; a box with only OK gives 0.
    QTest::newRow("OK/Cancel, Esc") << 1 << true << 1;
    QTest::newRow("Yes/No/Cancel, close") << 3 << false << 1;
    QTest::newRow("Yes/No/Cancel, Esc") << 3 << true << 1;
    QTest::newRow("Retry/Cancel, close") << 5 << false << 1;
}

void tst_MessageBox::closeWithoutButton()
{
    QFETCH(int, flags);
    QFETCH(bool, escape);
    QFETCH(int, result);
    onBox([&](QMessageBox* box) {
        if (escape)
            QTest::keyClick(box, Qt::Key_Escape);
        else
            box->close();
    });
    QCOMPARE(ui::messageBox("text", flags), result);
}

void tst_MessageBox::yesNoOnlyEndsWithYesOrNo_data()
{
    QTest::addColumn<int>("flags");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<int>("result");
    // These rows are the boxes without a Cancel button, and the answer is the one that ends each
    // box.
    QTest::newRow("Yes/No") << 4 << kNoText << 6;
    QTest::newRow("Yes/No with stop icon") << 4 + 16 << kYesText << 5;
    QTest::newRow("Abort/Retry/Ignore") << 2 << kIgnoreText << 4;
}

// Esc, the close box and even code that ends or hides the dialog leave the
// question open until it is answered.
void tst_MessageBox::yesNoOnlyEndsWithYesOrNo()
{
    QFETCH(int, flags);
    QFETCH(QString, answer);
    QFETCH(int, result);

    bool openAfterEscape = false, openAfterClose = false;
    int shows = 0;
    onBox([&](QMessageBox* box) {
        ++shows;
        QTest::keyClick(box, Qt::Key_Escape);
        // Lets the Esc key or close request be handled before visibility is read.
        QCoreApplication::processEvents();
        openAfterEscape = box->isVisible();
        box->close();
        QCoreApplication::processEvents();
        openAfterClose = box->isVisible();
        // Unlike Esc and close(), this does hide the box. The second onBox waits for it to be
        // shown again, which is why `shows` must reach 2.
        box->reject();  // hides it: it must come back
        onBox([&](QMessageBox* again) {
            ++shows;
            press(again, answer);
        });
    });
    QCOMPARE(ui::messageBox("确定要退出吗？", flags), result);
    QVERIFY(openAfterEscape);
    QVERIFY(openAfterClose);
    QCOMPARE(shows, 2);
}

void tst_MessageBox::keys_data()
{
    QTest::addColumn<int>("flags");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<int>("result");

    const int none = Qt::NoModifier;
    QTest::newRow("Y") << 4 << int(Qt::Key_Y) << none << 5;
    QTest::newRow("N") << 4 << int(Qt::Key_N) << none << 6;
    QTest::newRow("Alt+Y") << 4 << int(Qt::Key_Y) << int(Qt::AltModifier) << 5;
    QTest::newRow("Alt+N") << 4 << int(Qt::Key_N) << int(Qt::AltModifier) << 6;
    QTest::newRow("N on Yes/No/Cancel") << 3 << int(Qt::Key_N) << none << 6;
    QTest::newRow("R on Abort/Retry/Ignore") << 2 << int(Qt::Key_R) << none << 3;
    // Enter presses the default button: Yes for flags 4, No for 4 + 256.
    QTest::newRow("Enter: default Yes") << 4 << int(Qt::Key_Return) << none << 5;
    QTest::newRow("Enter: default No") << 4 + 256 << int(Qt::Key_Return) << none << 6;
    QTest::newRow("Enter on OK") << 64 << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << 0;
}

void tst_MessageBox::keys()
{
    QFETCH(int, flags);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(int, result);
    onBox([&](QMessageBox* box) {
        // Keys go to the focused button when there is one, as a user's keystroke would.
        QWidget* target = box->focusWidget() ? box->focusWidget() : box;
        QTest::keyClick(target, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    });
    QCOMPARE(ui::messageBox("text", flags), result);
}

// A queued call and a timer tick that come while the box is open are handled
// before messageBox() returns.
void tst_MessageBox::eventsRunWhileOpen()
{
    bool queuedRan = false;
    int ticks = 0;
    QObject context;
    // Queued for a later event-loop pass. It has not run at the check just below because no loop
    // has run since.
    QMetaObject::invokeMethod(&context, [&] { queuedRan = true; }, Qt::QueuedConnection);
    ui::Timer timer("时钟1", 10, nullptr);
    timer.onTick([&] { ++ticks; });

    // This is a named std::function so the lambda can register itself again through onBox. It
    // keeps polling while the box is open until the queued call has run and two ticks have come,
    // then presses OK.
    std::function<void(QMessageBox*)> answerWhenDone = [&](QMessageBox* box) {
        if (queuedRan && ticks >= 2)
            press(box, kOkText);
        else
            onBox(answerWhenDone);
    };
    onBox(answerWhenDone);
    QVERIFY(!queuedRan);
    // Flags 16 give a stop-icon OK box, so the result is 0.
    QCOMPARE(ui::messageBox("text", 16), 0);
    QVERIFY(queuedRan);
    QVERIFY(ticks >= 2);
}

// A box shown by a handler running inside an open box stacks on top of it and
// returns first.
void tst_MessageBox::nestedBoxReturnsFirst()
{
    QStringList order;
    bool outerStillShown = false;
    onBox(
        [&](QMessageBox* outer) {
            // A QPointer turns null if the outer box is destroyed, so the later checks can't touch
            // a dead box.
            QPointer<QMessageBox> outerBox = outer;
            // The text filter keeps this lookup from acting on the outer box, which is active
            // until the inner box shows.
            onBox(
                [&](QMessageBox* inner) {
                    // The inner lambda reaches `outerBox` by reference. That works because the
                    // outer lambda is still blocked in the messageBox() call below.
                    outerStillShown = outerBox && outerBox->isVisible();
                    press(inner, kNoText);
                },
                u"inner"_qs);
            // This runs a second modal box from inside the outer box's timer callback. It returns
            // 6 (No on a Yes/No box) before the outer box is answered.
            order << QStringLiteral("inner %1").arg(ui::messageBox("inner", 4));
            QVERIFY(outerBox);
            press(outerBox, kOkText);
        },
        u"outer"_qs);
    order << QStringLiteral("outer %1").arg(ui::messageBox("outer", 64));
    QCOMPARE(order, (QStringList{u"inner 6"_qs, u"outer 0"_qs}));
    QVERIFY(outerStillShown);
}

void tst_MessageBox::answererSeesRequest()
{
    std::vector<ui::BoxRequest> requests;
    // The answerer replaces showing a box. Here it raises a box itself, and that call reaches this
    // same answerer at depth 2.
    ui::installBoxAnswerer([&](const ui::BoxRequest& request) -> int {
        requests.push_back(request);
        if (request.depth == 1)
            return ui::messageBox("有选手离开", 64, "提示") == ui::kOk ? ui::kYes : ui::kNo;
        return int(ui::kOk);
    });
    QCOMPARE(ui::messageBox("确定要退出吗？", 4), 5);
    QCOMPARE(requests.size(), size_t(2));
    QCOMPARE(requests[0].text, std::string("确定要退出吗？"));
    QCOMPARE(requests[0].flags, 4);
    // With no title given, the request carries the default title constant.
    QCOMPARE(requests[0].title, std::string("\xD0\xC5\xCF\xA2\xA3\xBA"));
    QCOMPARE(requests[0].depth, 1);
    QCOMPARE(requests[1].text, std::string("有选手离开"));
    QCOMPARE(requests[1].flags, 64);
    QCOMPARE(requests[1].title, std::string("提示"));
    QCOMPARE(requests[1].depth, 2);

    // Depth is back to 1 for the next box.
    requests.clear();
    // Depth counts boxes still open, so after both calls have returned the next request is at
    // depth 1 again.
    ui::installBoxAnswerer([&](const ui::BoxRequest& request) {
        requests.push_back(request);
        return int(ui::kOk);
    });
    QCOMPARE(ui::messageBox("x", 0), 0);
    QCOMPARE(requests.size(), size_t(1));
    QCOMPARE(requests[0].depth, 1);
}

void tst_MessageBox::answererResults_data()
{
    QTest::addColumn<int>("flags");
    // `asks` is how many times the answerer must be called before messageBox() returns.
    QTest::addColumn<QList<int>>("answers");  // given in turn while asked
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("asks");

    QTest::newRow("Yes/No Yes") << 4 << QList<int>{5} << 5 << 1;
    QTest::newRow("Yes/No No") << 4 << QList<int>{6} << 6 << 1;
    // A Yes/No box ignores 0, 1 and 2 and asks again, so the fourth answer, 6, ends it.
    QTest::newRow("Yes/No asks until answered") << 4 << QList<int>{0, 1, 2, 6} << 6 << 4;
    QTest::newRow("Abort/Retry/Ignore asks again") << 2 << QList<int>{0, 3} << 3 << 2;
    // A box with only OK returns 0 whatever the answer, even -1.
    QTest::newRow("OK box gives 0 whatever") << 0 << QList<int>{5} << 0 << 1;
    QTest::newRow("stop OK box") << 16 << QList<int>{-1} << 0 << 1;
    QTest::newRow("OK/Cancel Cancel") << 1 << QList<int>{1} << 1 << 1;
    // An answer that is not one of the box's buttons ends an OK/Cancel box as Cancel, 1, after one
    // ask.
    QTest::newRow("OK/Cancel other closes") << 1 << QList<int>{6} << 1 << 1;
    QTest::newRow("Yes/No/Cancel No") << 3 << QList<int>{6} << 6 << 1;
    QTest::newRow("Yes/No/Cancel other closes") << 3 << QList<int>{0} << 1 << 1;
    QTest::newRow("Retry/Cancel Retry") << 5 << QList<int>{3} << 3 << 1;
}

void tst_MessageBox::answererResults()
{
    QFETCH(int, flags);
    QFETCH(QList<int>, answers);
    QFETCH(int, result);
    QFETCH(int, asks);
    int asked = 0;
    ui::installBoxAnswerer([&](const ui::BoxRequest&) {
        // Once the list runs out, value() repeats its last entry. `asked` counts each call.
        return answers.value(asked++, answers.last());
    });
    QCOMPARE(ui::messageBox("text", flags), result);
    QCOMPARE(asked, asks);
}

void tst_MessageBox::noApplication()
{
    // Measured in main() before the application existed.
    QCOMPARE(resultWithoutApplication, 0);
}

// Every box text both programs show, their variable parts the longest they
// get, measured in the font in use. (The programs' own tests check each box
// they raise the same way, with the text the program built.)
void tst_MessageBox::wholeTextShows_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("flags");
    QTest::addColumn<QByteArray>("title");
    QTest::newRow("console: close") << QByteArray("确定要关闭吗?如果有选手连接会掉线的~") << 4
                                    << QByteArray("提示");
    QTest::newRow("console: first buzz")
        << QByteArray("已有人抢答了:\r\n255.255.255.255:65535\r\n第一百二十三号选手来自很远的地方")
        << 64 << QByteArray("请注意!!");
    QTest::newRow("console: departure") << QByteArray("有选手掉线:255.255.255.255:65535") << 16
                                        << QByteArray("信息：");
    QTest::newRow("console: time is up") << QByteArray("时间到了！！") << 16 << QByteArray("信息：");
    QTest::newRow("buzzer: refused name") << QByteArray("请输入你自己的名字和序号") << 64
                                          << QByteArray("提示:");
    QTest::newRow("buzzer: exit") << QByteArray("确定要退出吗？") << 4
                                  << QByteArray("Kesta简洁抢答器 提醒您:");
    // A 300-character run must wrap to fit rather than be cut.
    QTest::newRow("a text longer than a line wraps")
        << QByteArray(QByteArray("已有人抢答了:\r\n") + QByteArray(300, 'X')) << 64 << QByteArray("请注意!!");
}

void tst_MessageBox::wholeTextShows()
{
    QFETCH(QByteArray, text);
    QFETCH(int, flags);
    QFETCH(QByteArray, title);
    std::string why;
    // On failure, boxShowsWhole() fills `why`, which becomes the failure message.
    QVERIFY2(ui::boxShowsWhole(text.toStdString(), flags, title.toStdString(), &why), why.c_str());
}

int main(int argc, char** argv)
{
    // Without an application no box can show: 0 at once, no hang.
    const int withoutApplication = ui::messageBox("text", ui::kYesNo);
    // The application is created only after the box was tried without one.
    QApplication app(argc, argv);
    // Measuring with a fixed 96 DPI keeps the text-fitting and cut-text checks independent of the
    // screen in use.
    app.setAttribute(Qt::AA_Use96Dpi, true);
    tst_MessageBox test;
    // The value measured before the application existed is handed to the test object, which checks
    // it in noApplication.
    test.resultWithoutApplication = withoutApplication;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_message_box.moc"
