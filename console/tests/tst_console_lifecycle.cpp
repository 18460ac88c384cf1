// The console's window, its start and close, and what keeps it standing: a
// port it cannot listen on, and a room of contestants dropping out at once.
#include "console_rig.h"

#include "browser_peer.h"
#include "edit_box.h"
#include "footer.h"
#include "group_box.h"
#include "label.h"
#include "roster.h"
#include "network_interfaces.h"
#include "tab_walk.h"
#include "timer.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <deque>

using std::string;

namespace {

// Every line of `t` at most `bytes` long.
bool linesFit(const string& t, size_t bytes)
{
    for (size_t start = 0, end;; start = end + 2) {
        end = t.find("\r\n", start);
        if ((end == string::npos ? t.size() : end) - start > bytes)
            return false;
        if (end == string::npos)
            return true;
    }
}

}  // namespace

class tst_ConsoleLifecycle : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QGuiApplication::setQuitOnLastWindowClosed(false); }

    // Which controls the function panel holds, and what each shows at the
    // start; where they lie is the table's (tst_window_tables).
    void controls_data()
    {
        QTest::addColumn<string>("name");
        QTest::addColumn<bool>("inPanel");
        QTest::addColumn<string>("initial");
        auto row = [](const char* tag, string name, bool inPanel, string initial) {
            QTest::newRow(tag) << name << inPanel << initial;
        };
        row("round caption", "标签1", false, "现在的抢答轮数是:");
        row("round", "标签2", false, "1");
        row("next round", "按钮1", false, "下一轮");
        row("previous round", "按钮2", false, "上一轮");
        row("hint", "标签4", false, "鼠标右键减获胜场数,左键加获胜场数！");
        row("log", "编辑框1", false, "");
        row("count caption", "标签5", false, "已抢答人数:");
        row("count", "人数标签", false, "0");
        row("selected row", "标签3", false, "");
        row("note", "编辑框2", false, "这里输入备注内容,如:该选手违规!");
        row("write note", "按钮3", false, "备注↑");
        row("lock all", "按钮4", true, "全员禁止抢答");
        row("open all", "按钮5", true, "全员允许抢答");
        row("start countdown", "按钮9", true, "计时开始:");
        row("stop countdown", "按钮10", true, "计时结束:");
        row("countdown", "计时", true, "30");
        row("board notice", "按钮6", true, "发送全员通知");
        row("popup notice", "按钮7", true, "消息框短通知");
        row("statistics", "按钮8", true, "分数统计");
        row("notice", "编辑框3", true, "");
    }

    void controls()
    {
        QFETCH(string, name);
        QFETCH(bool, inPanel);
        QFETCH(string, initial);
        ConsoleRig rig;
        auto* control = rig.find<QWidget>(name);
        QVERIFY(control);
        QWidget* parent = inPanel ? rig.find<QWidget>("分组框1") : rig.form();
        QCOMPARE(control->parentWidget(), parent);
        QVERIFY(control->isVisible());
        if (auto* l = qobject_cast<ui::Label*>(control))
            QCOMPARE(l->caption(), initial);
        else if (auto* b = qobject_cast<ui::Button*>(control))
            QCOMPARE(b->caption(), initial);
        else if (auto* e = qobject_cast<ui::EditBox*>(control))
            QCOMPARE(e->text(), initial);
        else
            QFAIL("unexpected kind of control");
    }

    // Tab walks the form order: across the top, into the log (which keeps
    // Tab as typing), and from the roster down through the function panel.
    void tabWalksTheFormOrder()
    {
        ConsoleRig rig;
        console::ConsoleForm* f = rig.form();
        f->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(f));
        QCOMPARE(tab_walk::walk(*f, "按钮1", 2), tab_walk::names({"按钮2", "编辑框1"}));
        QCOMPARE(tab_walk::walk(*f, "超级列表框1", 12),
                 tab_walk::names({"人数标签", "编辑框2", "按钮3", "按钮4", "按钮5", "按钮9", "按钮10",
                                  "计时", "按钮6", "按钮7", "按钮8", "编辑框3"}));
    }

    void window()
    {
        ConsoleRig rig;
        console::ConsoleForm* f = rig.form();
        QVERIFY(f->isVisible());
        QCOMPARE(f->outerWidth(), 835);
        QCOMPARE(f->outerHeight(), 603);
        QCOMPARE(f->title(), string("Kesta简洁抢答器 beta1.0 主持人控制台"));
        QVERIFY(!f->windowIcon().isNull());

        auto* panel = rig.find<ui::GroupBox>("分组框1");
        QVERIFY(panel);
        QCOMPARE(panel->parentWidget(), f);
        QCOMPARE(panel->title(), QStringLiteral(u"功能面板"));

        ui::ReportList* list = rig.list();
        QCOMPARE(list->parentWidget(), f);
        QCOMPARE(list->columnCount(), 4);
        const QString titles[] = {QStringLiteral(u"选手IP"), QStringLiteral(u"选手名称"),
                                  QStringLiteral(u"获胜场次"), QStringLiteral(u"备注信息")};
        const int widths[] = {150, 100, 100, 200};
        for (int c = 0; c < 4; ++c) {
            QCOMPARE(list->headerItem()->text(c), titles[c]);
            QCOMPARE(list->columnWidth(c), widths[c]);
        }
        QCOMPARE(list->rowCount(), 0);
        QCOMPARE(list->currentRow(), -1);

        QVERIFY(rig.find<ui::EditBox>("人数标签")->isReadOnly());
        for (const char* editable : {"计时", "编辑框1", "编辑框2", "编辑框3"})
            QVERIFY2(!rig.find<ui::EditBox>(editable)->isReadOnly(), editable);
        QCOMPARE(rig.find<ui::Timer>("时钟1")->period(), 0);
        auto* server = rig.find<ServerEndpoint>("服务器1");
        QVERIFY(server);
        QVERIFY(server->isListening());

        auto* footer = rig.find<ui::Label>("标签6");
        QVERIFY(footer);
        QCOMPARE(footer->parentWidget(), f);
        QCOMPARE(footer->caption(),
                 console::footerText(ui::networkInterfaces(), rig.port(), ui::hostName(),
                                     ui::programFolder() + "/guide/index.html",
                                     [footer](const string& t) { return footer->showsWhole(t); },
                                     rig.console->webPort()));
        QVERIFY(footer->caption().starts_with("主机名: " + ui::hostName() + "  本机地址: "));
        QVERIFY(footer->showsWhole(footer->caption()));
        QCOMPARE(rig.log()->text(), string());
    }

    // The function panel as its layout means it: the frame line at the
    // middle of the caption, every control inside the frame, and the
    // countdown box showing the panel's own background.
    void panelFramesItsControls()
    {
        ConsoleRig rig;
        auto* panel = rig.find<ui::GroupBox>("分组框1");
        QVERIFY(panel);
        const QRect frame = panel->frameRect();
        QCOMPARE(frame.top(), panel->fontMetrics().height() / 2);
        for (QWidget* control : panel->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
            QVERIFY2(frame.contains(control->geometry()), qPrintable(control->objectName()));
        QVERIFY(frame.contains(rig.find<ui::Button>("按钮6")->geometry()));

        const QImage shot = panel->grab().toImage();
        // Between 按钮5 and 按钮6 a column shows the line, and nothing above it.
        const int x = 230;
        const QColor background = shot.pixelColor(x, frame.top() + 10);
        QVERIFY(shot.pixelColor(x, frame.top()) != background);
        for (int y = 0; y < frame.top(); ++y)
            QCOMPARE(shot.pixelColor(x, y), background);
        // 计时's corner, away from its digits, is the panel beside it.
        const QRect countdown = rig.find<ui::EditBox>("计时")->geometry();
        QCOMPARE(shot.pixelColor(countdown.right() - 1, countdown.top() + 1),
                 shot.pixelColor(countdown.right() + 3, countdown.top() + 1));
    }

    // Which addresses the footer lists, in which order, and what it says
    // about the rest; "fits" here is a line of at most 90 bytes.
    void footerText_data()
    {
        using Interfaces = std::vector<ui::NetworkInterface>;
        QTest::addColumn<Interfaces>("interfaces");
        QTest::addColumn<string>("line");
        const string port = "  端口: 6767";
        const string hint = "  (选手找不到时输入此地址)";
        const ui::NetworkInterface eth{"eth0", true, {"192.168.1.20"}, {}};
        const ui::NetworkInterface wlan{"wlan0", true, {"10.0.0.7"}, {}};
        const ui::NetworkInterface usb{"enx00e04c680123", true, {"192.168.42.10"}, {}};
        const ui::NetworkInterface docker{"docker0", false, {"172.17.0.1"}, {}};
        const ui::NetworkInterface virbr{"virbr0", false, {"192.168.122.1"}, {}};

        QTest::newRow("no network") << Interfaces{} << "本机地址: (未连接网络)" + port + hint;
        QTest::newRow("one wired") << Interfaces{eth} << "本机地址: 192.168.1.20 (eth0)" + port + hint;
        QTest::newRow("bridges left out, and said so")
            << Interfaces{docker, eth, virbr}
            << "本机地址: 192.168.1.20 (eth0)  另有2个地址未列出" + port + hint;
        QTest::newRow("USB adapter after a bridge")
            << Interfaces{docker, usb} << "本机地址: 192.168.42.10 (enx00e04c680123)  另有1个地址未列出" + port;
        QTest::newRow("only bridges: shown, for want of better")
            << Interfaces{docker} << "本机地址: 172.17.0.1 (docker0)" + port + hint;
        QTest::newRow("two physical in the system's order")
            << Interfaces{wlan, eth} << "本机地址: 10.0.0.7 (wlan0)  192.168.1.20 (eth0)" + port + hint;
        QTest::newRow("more than fit: the first ones, and the count")
            << Interfaces{eth, wlan, usb, {"eth1", true, {"10.1.1.1", "10.1.1.2"}, {}}}
            << "本机地址: 192.168.1.20 (eth0)  10.0.0.7 (wlan0)  另有3个地址未列出" + port;
    }

    void footerText()
    {
        QFETCH(std::vector<ui::NetworkInterface>, interfaces);
        QFETCH(string, line);
        const auto fits = [](const string& t) { return linesFit(t, 90); };
        QCOMPARE(console::footerText(interfaces, 6767, "", "/opt/qb/guide/index.html", fits),
                 line + "\r\n使用说明: /opt/qb/guide/index.html");
        const string deep = "/home/主持人/" + string(80, 'x') + "/抢答器/qb/guide/index.html";
        QCOMPARE(console::footerText(interfaces, 6767, "", deep, fits),
                 line + "\r\n使用说明: …/抢答器/qb/guide/index.html");
    }

    // Beside the addresses, the address browsers join at: the first one
    // listed, then the guide's path as far as it fits; the path goes first
    // when not even its file name fits, the join address never.
    void footerJoinAddress()
    {
        const auto fitsIn = [](size_t limit) {
            return [limit](const string& t) {
                const size_t second = t.find("\r\n");
                return second == string::npos || t.size() - second - 2 <= limit;
            };
        };
        const std::vector<ui::NetworkInterface> interfaces{{"docker0", false, {"172.17.0.1"}, {}},
                                                          {"eth0", true, {"192.168.1.20"}, {}}};
        const string join = "手机浏览器加入: http://192.168.1.20:6768";
        const string path = "/opt/qb/guide/index.html";
        auto second = [&](size_t limit, int webPort) {
            const string t = console::footerText(interfaces, 6767, "", path, fitsIn(limit), webPort);
            return t.substr(t.find("\r\n") + 2);
        };
        QCOMPARE(second(200, 6768), join + "  使用说明: " + path);
        QCOMPARE(second(join.size() + 31, 6768), join + "  使用说明: …/guide/index.html");
        QCOMPARE(second(join.size() + 5, 6768), join);
        QCOMPARE(second(10, 6768), join);
        QCOMPARE(second(200, 0), "使用说明: " + path);
        // No address to join at: the guide alone, as without browsers.
        const string alone = console::footerText({}, 6767, "", path, fitsIn(200), 6768);
        QCOMPARE(alone.substr(alone.find("\r\n") + 2), "使用说明: " + path);
    }

    // The host name leads the first line, the name buzzers list beside the
    // address; it stays when addresses or the hint make room for it.
    void footerNamesTheHost()
    {
        const ui::NetworkInterface eth{"eth0", true, {"192.168.1.20"}, {}};
        const string guide = "\r\n使用说明: /g";
        const auto fits = [](const string& t) { return linesFit(t, 90); };
        QCOMPARE(console::footerText({eth}, 6767, "qb-room-a", "/g", fits),
                 "主机名: qb-room-a  本机地址: 192.168.1.20 (eth0)  端口: 6767  (选手找不到时输入此地址)" + guide);
        // Both addresses would fit without the name: the second gives way.
        const ui::NetworkInterface usb{"enx00e04c680123", true, {"192.168.42.10"}, {}};
        QCOMPARE(console::footerText({eth, usb}, 6767, "", "/g", [](const string& t) { return linesFit(t, 80); }),
                 "本机地址: 192.168.1.20 (eth0)  192.168.42.10 (enx00e04c680123)  端口: 6767" + guide);
        QCOMPARE(console::footerText({eth, usb}, 6767, "qb-room-a", "/g",
                                     [](const string& t) { return linesFit(t, 80); }),
                 "主机名: qb-room-a  本机地址: 192.168.1.20 (eth0)  另有1个地址未列出  端口: 6767" + guide);
        QCOMPARE(console::footerText({}, 6767, "qb-room-a", "/g", fits),
                 "主机名: qb-room-a  本机地址: (未连接网络)  端口: 6767  (选手找不到时输入此地址)" + guide);
    }

    // The longest footer in the real label's font: every address the widest
    // it can be, on interfaces with the longest names; still two whole lines
    // that name the first address.
    void footerFitsItsLabel()
    {
        std::vector<ui::NetworkInterface> many;
        for (int i = 0; i < 6; ++i)
            many.push_back({"enx00e04c68012" + std::to_string(i), true, {"255.255.255.25" + std::to_string(i)}, {}});
        ui::installInterfaceLister([&] { return many; });
        ConsoleRig rig;
        auto* footer = rig.find<ui::Label>("标签6");
        const string caption = footer->caption();
        QVERIFY2(footer->showsWhole(caption), caption.c_str());
        QVERIFY(caption.find("255.255.255.250 (enx00e04c680120)") != string::npos);
        QVERIFY(caption.find("个地址未列出") != string::npos);
        // Two lines in the label's height: the font is small enough.
        QVERIFY(!footer->showsWhole(caption + "\r\n" + caption.substr(0, 10)));
        // The longest host name the system allows, with those addresses.
        const string longName(64, 'n');
        const string withName = console::footerText(many, 6767, longName, ui::programFolder() + "/guide/index.html",
                                                    [footer](const string& t) { return footer->showsWhole(t); });
        QVERIFY2(footer->showsWhole(withName), withName.c_str());
        const auto cut = withName.find("…  本机地址: 255.255.255.250 (enx00e04c680120)");
        QVERIFY2(cut != string::npos && cut > 20, withName.c_str());
        QVERIFY(withName.starts_with("主机名: " + longName.substr(0, cut - 8)));
        ui::installInterfaceLister({});
    }

    // A network that comes up after the start shows within a few seconds.
    void footerFollowsTheNetwork()
    {
        std::vector<ui::NetworkInterface> now;
        ui::installInterfaceLister([&] { return now; });
        ConsoleRig rig;
        auto* footer = rig.find<ui::Label>("标签6");
        QVERIFY(footer->caption().find("(未连接网络)") != string::npos);

        now = {{"usb0", true, {"192.168.42.7"}, {}}};
        rig.clock.advance(console::kFooterRefreshMs - 1);
        QVERIFY(footer->caption().find("(未连接网络)") != string::npos);
        rig.clock.advance(1);
        QVERIFY(footer->caption().starts_with("主机名: " + ui::hostName() + "  本机地址: 192.168.42.7 (usb0)"));

        now = {};
        rig.clock.advance(console::kFooterRefreshMs);
        QVERIFY(footer->caption().find("(未连接网络)") != string::npos);
        ui::installInterfaceLister({});
    }

    // Where browsers can join, the console opens its own big screen, once,
    // after giving one from before a restart its moment to come back.
    void startupOpensTheBigScreenOnce()
    {
        ConsoleRig rig;
        const int webPort = rig.console->webPort();
        QVERIFY(webPort > 0);
        QCOMPARE(rig.form()->server->webPort(), webPort);
        rig.clock.advance(console::Console::kOwnScreenWaitMs - 1);
        QCOMPARE(rig.started.size(), size_t(0));
        rig.clock.advance(1);
        QCOMPARE(rig.started.size(), size_t(1));
        rig.clock.advance(10 * console::Console::kOwnScreenWaitMs);
        QCOMPARE(rig.started.size(), size_t(1));
        QCOMPARE(rig.started[0].commandLine,
                 ui::desktopOpener() + " \"http://127.0.0.1:" + std::to_string(webPort) + "/host\"");
        QCOMPARE(rig.started[0].wait, false);
        QCOMPARE(rig.log()->text(), string());
        QVERIFY(rig.find<ui::Label>("标签6")->caption().find(":" + std::to_string(webPort)) != string::npos
                || ui::networkInterfaces().empty());
    }

    // The big screen the console opened before a restart reconnects (the
    // page retries every second): no second one is opened in front of it.
    // One that came and went before the wait ended does not count.
    void startupKeepsItsOwnScreenThatCameBack_data()
    {
        QTest::addColumn<bool>("stays");
        QTest::addColumn<int>("opened");
        QTest::newRow("the screen stays") << true << 0;
        QTest::newRow("the screen left again") << false << 1;
    }

    void startupKeepsItsOwnScreenThatCameBack()
    {
        QFETCH(bool, stays);
        QFETCH(int, opened);
        ConsoleRig rig;
        const int webPort = rig.console->webPort();
        QVERIFY(webPort > 0);
        rig.clock.advance(console::Console::kOwnScreenWaitMs / 2);
        auto screen = std::make_unique<BrowserPeer>();
        QVERIFY(screen->tcp.connectTo(webPort));
        QVERIFY(screen->upgrade(webPort, "/screen"));
        QVERIFY(waitUntil([&] { return rig.form()->server->screensOnThisMachine() == 1; }));
        if (!stays) {
            screen.reset();
            QVERIFY(waitUntil([&] { return rig.form()->server->screenCount() == 0; }));
        }
        rig.clock.advance(console::Console::kOwnScreenWaitMs);
        QCOMPARE(rig.started.size(), size_t(opened));
        QCOMPARE(rig.log()->text(), string());
    }

    // With the web port taken the console runs as before, opens the static
    // guide instead and says so in one log line.
    void startupWithTheWebPortTaken()
    {
        string why;
        const sock::Handle holder = sock::listenTcp(0, why);
        QVERIFY(holder != sock::kInvalidSocket);
        const int webPort = sock::localPort(holder);
        {
            ConsoleRig rig(0, console::Console::kSameAsPort, webPort);
            QVERIFY(rig.form()->server->isListening());
            QCOMPARE(rig.console->webPort(), 0);
            QCOMPARE(rig.started.size(), size_t(1));
            QCOMPARE(rig.started[0].commandLine,
                     ui::desktopOpener() + " \"" + ui::programFolder() + "/guide/index.html\"");
            QCOMPARE(rig.log()->text(), "网页端口" + std::to_string(webPort) + "无法监听: "
                                            + rig.form()->server->webListenError()
                                            + ",手机浏览器无法加入,也没有大屏幕\r\n");
            QVERIFY(rig.find<ui::Label>("标签6")->caption().find("手机浏览器加入") == string::npos);
            auto a = rig.join("张三");
            QVERIFY(a);
        }
        sock::closeSocket(holder);
    }

    // An opener that cannot be started changes nothing.
    void startupGoesOnWhenTheGuideCannotOpen()
    {
        ConsoleRig rig;   // its starter first, then one that fails
        ui::installProgramStarter([](const text::Text&, bool) { return false; });
        console::Console second(0);
        second.start();
        QVERIFY(second.form()->isVisible());
        QVERIFY(second.form()->server->isListening());
    }

    // No keeps the window, its rows, counters and connections as they were.
    void closeAnsweredNo()
    {
        ConsoleRig rig;
        auto a = rig.join("张三");
        QVERIFY(a);
        rig.find<ui::Button>("按钮1")->click();
        rig.reactionTimePassed();
        QVERIFY(rig.send(*a, "QD"));
        const string sent = "SD当前的抢答轮数是:2\r\n请认真思考后开始抢答!" "ST" "MG张三 优先抢到了这道题！";
        QCOMPARE(receivedBy(*a, sent.size()), sent);
        rig.boxes.clear();
        QPointer<console::ConsoleForm> f = rig.form();

        QVERIFY(!f->close());
        QCOMPARE(rig.boxes.size(), size_t(1));
        QCOMPARE(rig.boxes[0].text, string("确定要关闭吗?如果有选手连接会掉线的~"));
        QCOMPARE(rig.boxes[0].title, string("提示"));
        QCOMPARE(rig.boxes[0].flags, 4);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(f && f->isVisible());
        QCOMPARE(rig.find<ui::Label>("标签2")->caption(), string("2"));
        QCOMPARE(rig.count(), string("1"));
        QCOMPARE(rig.list()->rowCount(), 1);
        QVERIFY(rig.send(*a, "XS李四"));
        QCOMPARE(rig.list()->cellText(0, 1), string("李四"));
        rig.find<ui::Button>("按钮4")->click();
        QCOMPARE(receivedBy(*a, 2), string("ST"));
    }

    // Yes closes the window; every contestant sees the connection closed,
    // and nothing is sent first.
    void closeAnsweredYes()
    {
        ConsoleRig rig;
        auto a = rig.join("张三");
        auto b = rig.join("李四");
        QVERIFY(a && b);
        rig.answer = [](const ui::BoxRequest&) { return int(ui::kYes); };
        QPointer<console::ConsoleForm> f = rig.form();
        f->close();
        QVERIFY(waitUntil([&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return f.isNull();
        }));
        QCOMPARE(rig.boxes.size(), size_t(1));
        QCOMPARE(receivedBy(*a, 0), string());
        QVERIFY(a->seesClose());
        QVERIFY(b->seesClose());
        QCOMPARE(rig.console->form(), nullptr);
    }

    // A taken port: the window still opens, and the log tells the host why
    // no contestant will appear.
    void portThatCannotBeListenedOn()
    {
        string why;
        const sock::Handle holder = sock::listenTcp(0, why);
        QVERIFY(holder != sock::kInvalidSocket);
        const int port = sock::localPort(holder);
        {
            ConsoleRig rig(port);
            ServerEndpoint* server = rig.form()->server;
            QVERIFY(!server->isListening());
            QVERIFY(!server->listenError().empty());
            QVERIFY(rig.form()->isVisible());
            QCOMPARE(rig.log()->text(), "端口" + std::to_string(port) + "无法监听: "
                                            + server->listenError() + ",选手无法连接本控制台!\r\n");
            QCOMPARE(rig.started.size(), size_t(1));
        }
        sock::closeSocket(holder);
    }

    // Contestants coming and going, twice a second or as fast as they can,
    // never lock the host out: a box per departure once kept every press
    // from acting. Each press of 下一轮 acts at once, every departure is
    // logged one by one, and the host's notice lists the latest without
    // being modal.
    void departuresNeverLockTheHostOut_data()
    {
        QTest::addColumn<int>("halfCycleMs");   // a connection opens, then closes
        QTest::addColumn<int>("departures");
        QTest::newRow("twice a second") << 250 << 6;
        QTest::newRow("as fast as they can") << 0 << 2000;
    }

    void departuresNeverLockTheHostOut()
    {
        QFETCH(int, halfCycleMs);
        QFETCH(int, departures);
        ConsoleRig rig;
        const int port = rig.port();
        int departureBoxes = 0;
        rig.answer = [&](const ui::BoxRequest& r) {
            if (r.text.rfind("有选手掉线:", 0) == 0)
                ++departureBoxes;
            return 0;
        };
        std::unique_ptr<LoopbackPeer> coming;
        int arrivals = 0;
        QTimer churn;
        churn.setInterval(halfCycleMs);
        QObject::connect(&churn, &QTimer::timeout, [&] {
            if (coming)
                coming.reset();
            else if (arrivals < departures)
                coming = std::make_unique<LoopbackPeer>(port), ++arrivals;
        });
        auto logged = [&] {
            const string log = rig.log()->text();
            int n = 0;
            for (size_t at = log.find("\r\n有选手掉线:"); at != string::npos;
                 at = log.find("\r\n有选手掉线:", at + 1))
                ++n;
            return n;
        };
        auto* next = rig.find<ui::Button>("按钮1");
        auto* round = rig.find<ui::Label>("标签2");

        churn.start();
        int presses = 0;
        for (int seen = 0; seen < departures; seen = logged()) {
            QVERIFY(waitUntil([&] { return logged() > seen; }, 10000));
            QCOMPARE(QApplication::activeModalWidget(), nullptr);
            const string before = round->caption();
            QTest::mouseClick(next, Qt::LeftButton);
            ++presses;
            QCOMPARE(round->caption(), std::to_string(std::stoi(before) + 1));
        }
        churn.stop();
        QVERIFY(presses > 0);
        QCOMPARE(departureBoxes, 0);
        QCOMPARE(logged(), departures);
        QCOMPARE(rig.list()->rowCount(), departures);

        const ui::NoticeWindow* notice = rig.console->roster().departureNotice();
        QVERIFY(notice && notice->isVisible());
        QVERIFY(!notice->isModal());
        const size_t listed = std::min<size_t>(departures, console::Roster::kListedDepartures);
        QCOMPARE(notice->lines().size(), listed);
        QCOMPARE(notice->lines().back(), "有选手掉线:" + rig.list()->cellText(departures - 1, 0));

        // Still listening, naming and sending.
        auto alive = rig.join("还在");
        QVERIFY(alive);
        // Loopback reuses client ports, so an older row may carry the same
        // address; the name goes to the first such row.
        QCOMPARE(rig.list()->cellText(departures, 0), alive->address());
        QCOMPARE(rig.list()->cellText(rig.list()->findRow(alive->address()), 1), string("还在"));
        // However many rows carry its address, the connection hears ST once.
        rig.find<ui::Button>("按钮4")->click();
        QCOMPARE(receivedBy(*alive, 2), string("ST"));
        QVERIFY(rig.leave(*alive));
        QCOMPARE(notice->lines().back(), "有选手掉线:" + rig.list()->cellText(departures, 0));
    }

    // The host puts the notice away; the next departure brings it back with
    // that departure alone.
    void departureNoticePutAwayAndBack()
    {
        ConsoleRig rig;
        auto a = rig.join("甲");
        auto b = rig.join("乙");
        QVERIFY(a && b);
        QVERIFY(rig.leave(*a));
        auto* notice = const_cast<ui::NoticeWindow*>(rig.console->roster().departureNotice());
        QVERIFY(notice && notice->isVisible());
        QCOMPARE(notice->windowTitle(), QStringLiteral(u"信息："));
        QTest::keyClick(notice, Qt::Key_Return);
        QVERIFY(!notice->isVisible());
        QVERIFY(notice->lines().empty());
        QVERIFY(rig.leave(*b));
        QVERIFY(notice->isVisible());
        QCOMPARE(notice->lines(), std::deque<string>{"有选手掉线:" + rig.list()->cellText(1, 0)});
        QVERIFY(rig.boxes.empty());
    }
};

QTEST_MAIN(tst_ConsoleLifecycle)
#include "tst_console_lifecycle.moc"
