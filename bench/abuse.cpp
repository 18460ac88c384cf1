// The console under abuse, each figure beside its calm baseline, in one run:
//
//   build/bench/abuse [flood seconds] [cases]
//
// flood seconds: default 30. cases: a comma-separated choice of click,
// sleepers, accept, statistics, silent, churn; default all. Offscreen.
//
// 1. click: host click to LockBuzzers sent to every contestant (按钮4
//    全员禁止抢答), clicked as a queued event so it waits for whatever the
//    loop is doing: with the room quiet, then while one peer floods the
//    console with printable text.
// 2. sleepers: the console's memory (resident set) with 1,000 contestants
//    that never read, after the host sends 80 board notices of 50 KB,
//    against its memory before they came.
// 3. accept (run last): from a contestant's connect to the endpoint's
//    ClientConnected, for the first 100 and the last 100 of 10,000
//    connections opened one after another (a separate process holds the
//    contestants' ends).
// 4. statistics: 100 contestants with 65,000-byte names who never read; the
//    host clicks 分数统计 then 发送全员通知. The console's peak resident set
//    beside its quiet figure, and the bytes left queued.
// 5. silent: three 1 MB board notices to 1,000 contestants who never read:
//    each broadcast's time, and when the host's next click (按钮4, made
//    right behind the notice's) has acted.
// 6. churn: 50,000 contestants, each connecting, naming itself and leaving:
//    per block of 5,000 the time per contestant and the resident set, with
//    the roster's row count.
//
// A hostile guest on the LAN (run after case 2):
// 7. screens: 70 big screens that never read and 20 browser contestants
//    renaming themselves and pinging without reading; the host clicks
//    下一轮 15 times, a second apart: how often its opening reaches a
//    contestant who reads within 100 ms, the click's delay, peak memory.
// 8. http: another site's page sends a fetch POST, a WebSocket request and
//    an image request to the contestants' port: the locks a contestant gets.
// 9. rebinding: WebSockets to /play whose Host and Origin name another
//    site (a name made to resolve to the console): the answer, rows added.
// 10. handshakes: one guest holds 256 handshakes open from one address; a
//    phone at another address tries 60 times to join.
// 11. buzzlist: a question decided, then one contestant pressing as fast
//    as it can for 5 s: the state's size, the buzzes it lists, the host's
//    clicks meanwhile.
// 12. names: 1,100 contestants with 65,000-byte names, 100 of them gone;
//    the host clicks 下一轮: the state's size, when a reading big screen
//    has it, peak memory.
// 13. zz: 1,000 contestants and 20 browsers each sending unknown codes, 16
//    then 4 in one write every 50 ms: the host's click (按钮4) delay.
//
// The console runs in this process on a loopback port of its choosing, with
// its boxes answered and its browser start dropped; contestants are raw
// sockets. Everything runs in a network namespace of its own whose loopback
// has an MTU of 1500 from case 4 on, as a LAN has. Nothing listens on 6767.
#include "application.h"
#include "bench_support.h"
#include "big_screen.h"
#include "browser_peer.h"
#include "button.h"
#include "console_app.h"
#include "console_form.h"
#include "edit_box.h"
#include "form_name.h"
#include "loopback_peer.h"
#include "message_box.h"
#include "own_network.h"
#include "process_memory.h"
#include "program_services.h"
#include "report_list.h"
#include "wait_until.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <arpa/inet.h>
#include <malloc.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double nowUs()
{
    return std::chrono::duration<double, std::micro>(Clock::now().time_since_epoch()).count();
}

void pump(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Gives freed memory back to the system first, so that a case's quiet
// figure is not what earlier cases left to reuse.
void resetPeak()
{
    ::malloc_trim(0);
    own_network::writeFile("/proc/self/clear_refs", "5");
}

double median(std::vector<double> v)
{
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Microseconds from a queued click of 按钮4 to the end of its handler, which
// has then sent LockBuzzers to every contestant. Queued, the click waits for
// whatever the loop is busy with, as a host's click does.
double clickToLock(ui::Button* lockAll)
{
    double done = 0;
    const auto after = QObject::connect(lockAll, &QPushButton::clicked, [&done] { done = nowUs(); });
    const double start = nowUs();
    QMetaObject::invokeMethod(lockAll, [lockAll] { lockAll->click(); }, Qt::QueuedConnection);
    const bool clicked = waitUntil([&] { return done > 0; }, 120000);
    QObject::disconnect(after);
    return clicked ? done - start : -1;
}

// Milliseconds from a host's click on `first` to the end of the handler of a
// click on `next` made right behind it (both queued, as two quick clicks are),
// and how long `first`'s handler took.
struct TwoClicks {
    double firstMs = -1;
    double firstCpuMs = -1;   // the thread's own time in it, whatever else the machine runs
    double nextMs = -1;
};

double threadCpuMs()
{
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}
TwoClicks clickThenNext(ui::Button* first, ui::Button* next)
{
    double firstBegan = 0, firstDone = 0, nextDone = 0, cpuBegan = 0, cpuDone = 0;
    const auto began = QObject::connect(first, &QPushButton::pressed, [&] {
        firstBegan = nowUs();
        cpuBegan = threadCpuMs();
    });
    const auto ended = QObject::connect(first, &QPushButton::clicked, [&] {
        firstDone = nowUs();
        cpuDone = threadCpuMs();
    });
    const auto after = QObject::connect(next, &QPushButton::clicked, [&] { nextDone = nowUs(); });
    const double start = nowUs();
    QMetaObject::invokeMethod(first, [first] { first->click(); }, Qt::QueuedConnection);
    QMetaObject::invokeMethod(next, [next] { next->click(); }, Qt::QueuedConnection);
    const bool clicked = waitUntil([&] { return nextDone > 0; }, 120000);
    QObject::disconnect(began);
    QObject::disconnect(ended);
    QObject::disconnect(after);
    TwoClicks t;
    if (clicked) {
        t.firstMs = (firstDone - firstBegan) / 1000;
        t.firstCpuMs = cpuDone - cpuBegan;
        t.nextMs = (nextDone - start) / 1000;
    }
    return t;
}

[[noreturn]] void flood(int port)
{
    LoopbackPeer peer(port);
    std::string text;
    while (text.size() < 65536)
        text += "AB the quick brown fox jumps over the lazy dog 0123456789 ";
    for (;;) {
        if (!peer.send(text))
            ::_exit(0);
    }
}

// Connects `count` contestants one after another, noting when each began.
[[noreturn]] void connectOneByOne(int port, int count, double* startedAt)
{
    rlimit l{};
    ::getrlimit(RLIMIT_NOFILE, &l);
    l.rlim_cur = l.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &l);
    std::vector<LoopbackPeer> peers;
    peers.reserve(std::size_t(count));
    for (int i = 0; i < count; ++i) {
        startedAt[i] = nowUs();
        peers.emplace_back(port);
        std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
    ::pause();
    ::_exit(0);
}

// A contestant that never reads, with the system's own buffer sizes.
std::vector<LoopbackPeer> silentPeers(int port, int count)
{
    std::vector<LoopbackPeer> peers(static_cast<std::size_t>(count));
    for (LoopbackPeer& p : peers)
        p.connectTo(port);
    return peers;
}

// A browser of the guest's on the web port, upgraded to `path`; with a small
// receive buffer when `silent` (it reads nothing).
std::unique_ptr<BrowserPeer> guestBrowser(int webPort, const char* path, bool silent, const char* from = nullptr)
{
    auto b = std::make_unique<BrowserPeer>();
    if (!b->tcp.connectTo(webPort, silent ? 4096 : 0, from) || !b->upgrade(webPort, path))
        return nullptr;
    return b;
}

// Pumps the loop until `peer` has been sent `what`; milliseconds, or -1.
double msUntilReceived(LoopbackPeer& peer, std::string_view what, int timeoutMs)
{
    const double start = nowUs();
    std::string got;
    const bool seen = waitUntil([&] {
        got += peer.receiveNow();
        return got.find(what) != std::string::npos;
    }, timeoutMs);
    return seen ? (nowUs() - start) / 1000 : -1;
}

// Clicks `button` every `periodMs` for `durationMs` from the loop's own
// timer, queued as a host's clicks are; for each, milliseconds from when it
// was due to the end of its handler, so a loop held up by a storm counts in
// full.
std::vector<double> clickDelays(ui::Button* button, int durationMs, int periodMs)
{
    std::vector<double> delays;
    double due = 0;
    bool pending = false;
    const auto after = QObject::connect(button, &QPushButton::clicked, [&] {
        delays.push_back((nowUs() - due) / 1000);
        pending = false;
    });
    QEventLoop loop;
    QTimer every;
    every.setTimerType(Qt::PreciseTimer);
    double next = nowUs() + periodMs * 1000.0;
    QObject::connect(&every, &QTimer::timeout, [&] {
        if (pending)
            return;
        due = next;
        next = std::max(next + periodMs * 1000.0, nowUs());
        pending = true;
        QMetaObject::invokeMethod(button, [button] { button->click(); }, Qt::QueuedConnection);
    });
    every.start(periodMs);
    QTimer::singleShot(durationMs, &loop, &QEventLoop::quit);
    loop.exec();
    every.stop();
    waitUntil([&] { return !pending; }, 60000);
    QObject::disconnect(after);
    return delays;
}

// Sends what `bytes` gives on every socket every `periodMs`, from a thread of
// its own, while `running`.
std::thread senderThread(std::vector<int> fds, std::function<std::string(int)> bytes, int periodMs,
                         std::atomic<bool>& running)
{
    return std::thread([fds = std::move(fds), bytes = std::move(bytes), periodMs, &running] {
        for (int round = 0; running; ++round) {
            for (const int fd : fds) {
                const std::string b = bytes(round);
                ::send(fd, b.data(), b.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            }
            if (periodMs > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(periodMs));
        }
    });
}

}  // namespace

int main(int argc, char** argv)
{
    offscreenUnlessChosen();
    const int floodSeconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 30;
    const std::string cases = argc > 2 ? argv[2]
                                       : "click,sleepers,screens,http,rebinding,handshakes,buzzlist,names,zz,"
                                         "accept,statistics,silent,churn";
    auto runs = [&cases](const char* name) { return ("," + cases + ",").find(std::string(",") + name + ",") != std::string::npos; };
    ::signal(SIGPIPE, SIG_IGN);
    // Before the first thread: a namespace can only be entered single-threaded.
    const bool ownNetwork = own_network::enter();
    if (!ownNetwork)
        std::printf("(no network namespace of its own: the host's loopback and its MTU are used)\n");
    // The console's nights go to a folder of this run, not the user's.
    QTemporaryDir dataHome;
    qputenv("XDG_DATA_HOME", dataHome.path().toUtf8());
    ui::Application app(argc, argv);   // as the program makes it
    QApplication::setQuitOnLastWindowClosed(false);
    ui::installBoxAnswerer([](const ui::BoxRequest&) { return int(ui::kOk); });
    ui::installProgramStarter([](const text::Text&, bool) { return true; });

    auto console = std::make_unique<console::Console>(0);
    console->start();
    console::ConsoleForm* form = console->form();
    const int port = form->server->localPort();
    auto* lockAll = form->findChild<ui::Button*>(ui::formName("按钮4"));
    auto* boardNotice = form->findChild<ui::Button*>(ui::formName("按钮6"));
    auto* statistics = form->findChild<ui::Button*>(ui::formName("按钮8"));
    auto* notice = form->findChild<ui::EditBox*>(ui::formName("编辑框3"));
    auto rows = [&] { return form->roster->rowCount(); };
    const double rssAtStart = residentMb();

    // 1. Click latency, quiet and under a text flood.
    if (runs("click")) {
        LoopbackPeer contestant(port);
        waitUntil([&] { return form->server->connectionCount() == 1; }, 5000);
        std::vector<double> quiet, flooded;
        for (int i = 0; i < 20; ++i) {
            quiet.push_back(clickToLock(lockAll));
            pump(100);
        }
        const pid_t flooder = ::fork();
        if (flooder == 0)
            flood(port);
        waitUntil([&] { return form->server->connectionCount() == 2; }, 5000);
        QElapsedTimer floodTime;
        floodTime.start();
        while (floodTime.elapsed() < floodSeconds * 1000LL) {
            flooded.push_back(clickToLock(lockAll));
            pump(300);
        }
        ::kill(flooder, SIGKILL);
        ::waitpid(flooder, nullptr, 0);
        contestant.close();
        std::printf("click -> LockBuzzers sent, median (max) of %zu / %zu clicks:\n"
                    "  quiet %.2f ms (%.2f)   during a %d s text flood %.2f ms (%.2f)   ratio %.2f\n",
                    quiet.size(), flooded.size(), median(quiet) / 1000,
                    *std::max_element(quiet.begin(), quiet.end()) / 1000, floodSeconds,
                    median(flooded) / 1000, *std::max_element(flooded.begin(), flooded.end()) / 1000,
                    median(flooded) / median(quiet));
        std::fflush(stdout);
        waitUntil([&] { return form->server->connectionCount() == 0; }, 20000);
        pump(500);
    }

    // 2. Memory with 1,000 contestants that never read.
    if (runs("sleepers")) {
        const double rssBefore = residentMb();
        std::vector<LoopbackPeer> sleepers(1000);
        for (LoopbackPeer& sleeper : sleepers)
            sleeper.connectTo(port, 4096);
        waitUntil([&] { return form->server->connectionCount() >= 1000; }, 20000);
        notice->setText(std::string(50 * 1000, 'x'));
        for (int i = 0; i < 80; ++i) {
            boardNotice->click();
            pump(20);
        }
        const double rssAfter = residentMb();
        std::printf("memory: %.0f MB at start, %.0f MB before the sleepers, %.0f MB with 1,000 of them "
                    "after 80 x 50 KB notices (%.0f MB queued)\n",
                    rssAtStart, rssBefore, rssAfter, double(form->server->queuedBytes()) / (1 << 20));
        std::fflush(stdout);
        sleepers.clear();
        waitUntil([&] { return form->server->connectionCount() == 0; }, 20000);
    }

    const int webPort = form->server->webPort();
    auto* nextRound = form->findChild<ui::Button*>(ui::formName("按钮1"));

    // 7. Screens and pages that never read, and the host's next round.
    if (runs("screens")) {
        pump(500);
        resetPeak();
        const double quiet = residentMb();
        LoopbackPeer reader(port);
        reader.send("XS reader");
        std::vector<std::unique_ptr<BrowserPeer>> screens, renamers;
        for (int i = 0; i < 70; ++i)
            if (auto b = guestBrowser(webPort, "/screen", true))
                screens.push_back(std::move(b));
        std::vector<int> fds;
        for (int i = 0; i < 20; ++i)
            if (auto b = guestBrowser(webPort, "/play", true)) {
                fds.push_back(b->tcp.fd());
                renamers.push_back(std::move(b));
            }
        std::atomic<bool> running{true};
        std::thread renaming = senderThread(fds, [](int round) {
            // Pings of the most a ping may carry: their pongs fill whatever
            // room the states leave.
            std::string b = BrowserPeer::frame(BrowserPeer::kText, "XS" + std::string(3000, 'a') + std::to_string(round));
            for (int i = 0; i < 8; ++i)
                b += BrowserPeer::frame(BrowserPeer::kPing, std::string(125, 'p'));
            return b;
        }, 50, running);
        pump(3000);
        std::vector<double> reach, clicks;
        int within = 0;
        for (int i = 0; i < 15; ++i) {
            reader.receiveNow();
            double done = 0;
            const auto after = QObject::connect(nextRound, &QPushButton::clicked, [&done] { done = nowUs(); });
            const double start = nowUs();
            QMetaObject::invokeMethod(nextRound, [nextRound] { nextRound->click(); }, Qt::QueuedConnection);
            const double ms = msUntilReceived(reader, "SD", 1000);
            waitUntil([&] { return done > 0; }, 5000);
            QObject::disconnect(after);
            clicks.push_back((done - start) / 1000);
            if (ms >= 0 && ms <= 100)
                ++within;
            reach.push_back(ms < 0 ? 1000 : ms);
            pump(std::max(0, 1000 - int(ms < 0 ? 1000 : ms)));
        }
        running = false;
        renaming.join();
        std::printf("screens: 70 screens and 20 renaming browsers that never read (%zu screens kept): "
                    "the next round's opening reached a reading contestant within 100 ms in %d of 15 clicks (median %.1f ms, "
                    "a miss counted as 1000); click handled in median %.1f ms (max %.1f); %.0f MB queued; "
                    "resident %.0f MB quiet, peak %.0f MB\n",
                    form->server->screenCount(), within, median(reach), median(clicks),
                    *std::max_element(clicks.begin(), clicks.end()), double(form->server->queuedBytes()) / (1 << 20),
                    quiet, peakMb());
        std::fflush(stdout);
        screens.clear();
        renamers.clear();
        reader.close();
        waitUntil([&] { return form->server->connectionCount() == 0 && form->server->screenCount() == 0; }, 40000);
    }

    // 8. Another site's requests to the contestants' port.
    if (runs("http")) {
        pump(300);
        LoopbackPeer reader(port);
        waitUntil([&] { return form->server->connectionCount() == 1; }, 5000);
        const int rowsBefore = rows();
        const std::string host = "127.0.0.1:" + std::to_string(port);
        const std::string requests[] = {
            "POST /x HTTP/1.1\r\nHost: " + host + "\r\nOrigin: http://other.example\r\nContent-Type: text/plain"
            "\r\nContent-Length: 2\r\n\r\nZZ",
            BrowserPeer::request("GET", "/", host, "http://other.example", true),
            "GET /a.png HTTP/1.1\r\nHost: " + host + "\r\nAccept: image/*\r\n\r\n"};
        std::vector<LoopbackPeer> sent;
        for (const std::string& r : requests) {
            sent.emplace_back(port);
            sent.back().send(r);
        }
        pump(800);
        const std::string got = reader.receiveNow();
        std::printf("http: 3 requests of another site's page to the contestants' port: %zu locks sent to a "
                    "contestant, %d rows added\n",
                    std::size_t(std::count(got.begin(), got.end(), 'S')), rows() - rowsBefore);
        std::fflush(stdout);
        sent.clear();
        reader.close();
        waitUntil([&] { return form->server->connectionCount() == 0; }, 20000);
    }

    // 9. A page whose own name resolves to the console.
    if (runs("rebinding")) {
        pump(300);
        const int rowsBefore = rows();
        int joined = 0;
        std::string status;
        std::vector<std::unique_ptr<BrowserPeer>> guests;
        for (int i = 0; i < 20; ++i) {
            auto b = std::make_unique<BrowserPeer>(webPort);
            const std::string host = "quiz.example:" + std::to_string(webPort);
            b->tcp.send(BrowserPeer::request("GET", "/play", host, "http://" + host, true));
            const std::string head = b->readHead(2000);
            status = head.substr(0, head.find('\r'));
            joined += head.rfind("HTTP/1.1 101", 0) == 0;
            guests.push_back(std::move(b));
        }
        pump(300);
        std::printf("rebinding: 20 WebSockets from a page named quiz.example: \"%s\", %d joined, %d rows added\n",
                    status.c_str(), joined, rows() - rowsBefore);
        std::fflush(stdout);
        guests.clear();
        waitUntil([&] { return form->server->connectionCount() == 0; }, 20000);
    }

    // 10. One guest holding the handshakes open.
    if (runs("handshakes")) {
        pump(300);
        std::vector<LoopbackPeer> held(256);
        for (LoopbackPeer& h : held)
            h.connectTo(webPort, 0, "127.0.0.66");
        pump(500);
        int in = 0;
        for (int i = 0; i < 60; ++i) {
            auto phone = guestBrowser(webPort, "/play", false, "127.0.0.77");
            in += phone != nullptr;
            phone.reset();
            pump(20);
        }
        std::printf("handshakes: a guest holds 256 open from one address; a phone at another joined %d of 60 "
                    "tries\n", in);
        std::fflush(stdout);
        held.clear();
        waitUntil([&] { return form->server->connectionCount() == 0 && form->server->pendingWebCount() == 0; },
                  20000);
    }

    // 11. A question's buzz list under one presser.
    if (runs("buzzlist")) {
        pump(500);
        LoopbackPeer winner(port), presser(port);
        waitUntil([&] { return form->server->connectionCount() == 2; }, 5000);
        nextRound->click();
        pump(200);
        winner.send("QD");
        pump(200);
        std::atomic<bool> running{true};
        std::thread pressing = senderThread({presser.fd()}, [](int) { return std::string("QD"); }, 0, running);
        const double cpuBefore = threadCpuMs();
        const std::vector<double> clicks = clickDelays(lockAll, 5000, 300);
        const double cpuPerSecond = (threadCpuMs() - cpuBefore) / 5;
        running = false;
        pressing.join();
        pump(300);
        const std::string state = console->bigScreen().stateJson();
        std::size_t listed = 0;
        for (std::size_t at = state.find("\"margin\""); at != std::string::npos; at = state.find("\"margin\"", at + 1))
            ++listed;
        std::printf("buzzlist: one contestant pressing for 5 s after the winner: state %.1f KB listing %zu later "
                    "buzzes; the host's lock-all click median %.2f ms (max %.2f); the console's thread busy %.0f ms "
                    "a second\n",
                    state.size() / 1024.0, listed, median(clicks), *std::max_element(clicks.begin(), clicks.end()),
                    cpuPerSecond);
        std::fflush(stdout);
        winner.close();
        presser.close();
        waitUntil([&] { return form->server->connectionCount() == 0; }, 20000);
    }

    // 12. A room of 65,000-byte names and the big screen.
    if (runs("names")) {
        pump(500);
        resetPeak();
        const double quiet = residentMb();
        auto screen = guestBrowser(webPort, "/screen", false);
        const std::string name = "XS" + std::string(65000, 'N');
        std::vector<LoopbackPeer> room = silentPeers(port, 1100);
        for (LoopbackPeer& p : room)
            p.send(name);
        waitUntil([&] {
            if (screen)
                screen->tcp.receiveNow();
            return form->server->connectionCount() >= 1100;
        }, 60000);
        for (int i = 0; i < 100; ++i)
            room[std::size_t(i)].close();
        pump(3000);
        double ms = -1;
        std::size_t largest = 0;
        if (screen) {
            // Drain what is on its way, then time the next round's state.
            BrowserPeer::Frame f;
            while ((f = screen->receiveFrame(1000)).opcode != -1)
                largest = std::max(largest, f.payload.size());
            const double start = nowUs();
            nextRound->click();
            const std::string round = "\"round\":\"" + form->roundNumber->caption() + "\"";
            for (;;) {
                f = screen->receiveFrame(20000);
                if (f.opcode == -1)
                    break;
                largest = std::max(largest, f.payload.size());
                if (f.opcode == BrowserPeer::kText && f.payload.find(round) != std::string::npos) {
                    ms = (nowUs() - start) / 1000;
                    break;
                }
            }
        }
        const std::string state = console->bigScreen().stateJson();
        std::printf("names: 1,100 x 65,000-byte names, 100 gone: state %.1f KB (largest frame a screen got "
                    "%.1f KB); a reading screen had the next round's state after %.0f ms (-1: not within 20 s); resident "
                    "%.0f MB quiet, peak %.0f MB\n",
                    state.size() / 1024.0, largest / 1024.0, ms, quiet, peakMb());
        std::fflush(stdout);
        room.clear();
        screen.reset();
        waitUntil([&] { return form->server->connectionCount() == 0 && form->server->screenCount() == 0; }, 40000);
    }

    // 13. Unknown codes from browsers in a room of 1,000.
    if (runs("zz")) {
        pump(500);
        resetPeak();
        const double quiet = residentMb();
        std::vector<LoopbackPeer> room = silentPeers(port, 1000);
        waitUntil([&] { return form->server->connectionCount() >= 1000; }, 20000);
        // The same clicks in the same room without a storm, on the machine as it is now.
        const std::vector<double> calm = clickDelays(lockAll, 3000, 250);
        std::printf("zz: 1,000 contestants, no storm: the host's lock-all click median %.1f ms, max %.1f ms\n",
                    median(calm), *std::max_element(calm.begin(), calm.end()));
        for (const int perWrite : {16, 4}) {
            std::vector<std::unique_ptr<BrowserPeer>> storm;
            std::vector<int> fds;
            for (int i = 0; i < 20; ++i)
                if (auto b = guestBrowser(webPort, "/play", false)) {
                    fds.push_back(b->tcp.fd());
                    storm.push_back(std::move(b));
                }
            std::string burst;
            for (int i = 0; i < perWrite; ++i)
                burst += BrowserPeer::frame(BrowserPeer::kText, "ZZ");
            std::atomic<bool> running{true};
            std::thread sending = senderThread(fds, [burst](int) { return burst; }, 50, running);
            const int ms = std::min(floodSeconds, 10) * 1000;
            const double cpuBefore = threadCpuMs();
            const std::vector<double> clicks = clickDelays(lockAll, ms, 250);
            const double cpuPerSecond = (threadCpuMs() - cpuBefore) * 1000 / ms;
            running = false;
            sending.join();
            std::printf("zz: 1,000 contestants, 20 browsers sending %d unknown codes per write every 50 ms: the host's "
                        "lock-all click median %.1f ms, max %.1f ms over %zu clicks; the console's thread busy %.0f "
                        "ms a second; resident %.0f MB quiet, peak %.0f MB\n",
                        perWrite, median(clicks), *std::max_element(clicks.begin(), clicks.end()), clicks.size(),
                        cpuPerSecond, quiet, peakMb());
            std::fflush(stdout);
            storm.clear();
            waitUntil([&] { return form->server->connectionCount() == 1000; }, 20000);
        }
        room.clear();
        waitUntil([&] { return form->server->connectionCount() == 0; }, 30000);
    }

    if (ownNetwork && !own_network::setLoopbackMtu(1500))
        std::printf("(the loopback MTU could not be set to 1500)\n");
    // Every port for the churn's contestants, whose old ports wait out TIME_WAIT.
    if (ownNetwork)
        own_network::writeFile("/proc/sys/net/ipv4/ip_local_port_range", "1024 65535");

    // 4. The statistics of 100 long names, sent to those who never read them.
    if (runs("statistics")) {
        pump(500);
        resetPeak();
        const double quiet = residentMb();
        constexpr int kPeers = 100;
        const std::string name = "XS" + std::string(65000, 'N');
        std::vector<LoopbackPeer> peers = silentPeers(port, kPeers);
        for (LoopbackPeer& p : peers)
            p.send(name);
        // A name may come in two reads; the table lists what the roster holds.
        waitUntil([&] {
            if (rows() < kPeers)
                return false;
            for (int r = rows() - kPeers; r < rows(); ++r)
                if (form->roster->cellBytes(r, 1).empty())
                    return false;
            return true;
        }, 20000);
        pump(500);
        statistics->click();
        const std::size_t table = notice->text().size();
        const TwoClicks sent = clickThenNext(boardNotice, lockAll);
        pump(2000);
        std::printf("statistics of %d x 65,000-byte names (a %.1f MB table) to %d who never read: resident "
                    "%.0f MB quiet, peak %.0f MB (+%.0f MB); %.0f MB queued; the notice's handler %.1f ms (%.1f ms "
                    "CPU), the next click done %.1f ms after both clicks\n",
                    kPeers, double(table) / 1e6, kPeers, quiet, peakMb(), peakMb() - quiet,
                    double(form->server->queuedBytes()) / (1 << 20), sent.firstMs, sent.firstCpuMs, sent.nextMs);
        std::fflush(stdout);
        peers.clear();
        waitUntil([&] { return form->server->connectionCount() == 0; }, 20000);
    }

    // 5. Large notices to a room that never reads, and the host's next click.
    if (runs("silent")) {
        pump(500);
        resetPeak();
        const double quiet = residentMb();
        std::vector<LoopbackPeer> peers = silentPeers(port, 1000);
        waitUntil([&] { return form->server->connectionCount() >= 1000; }, 20000);
        notice->setText(std::string(1000 * 1000, 'x'));
        std::vector<double> broadcasts, cpu, nextClicks;
        for (int i = 0; i < 3; ++i) {
            const TwoClicks sent = clickThenNext(boardNotice, lockAll);
            broadcasts.push_back(sent.firstMs);
            cpu.push_back(sent.firstCpuMs);
            nextClicks.push_back(sent.nextMs);
            pump(300);
        }
        std::printf("3 x 1 MB notices to 1,000 who never read: broadcast %.0f / %.0f / %.0f ms "
                    "(%.0f / %.0f / %.0f ms CPU), "
                    "next click done %.1f / %.1f / %.1f ms after both clicks; resident %.0f MB quiet, peak %.0f MB; %.0f MB queued\n",
                    broadcasts[0], broadcasts[1], broadcasts[2], cpu[0], cpu[1], cpu[2], nextClicks[0], nextClicks[1],
                    nextClicks[2], quiet, peakMb(), double(form->server->queuedBytes()) / (1 << 20));
        std::fflush(stdout);
        peers.clear();
        waitUntil([&] { return form->server->connectionCount() == 0; }, 20000);
    }

    // 6. Churn: contestants who connect, name themselves and leave.
    if (runs("churn")) {
        pump(500);
        resetPeak();
        const double quiet = residentMb();
        constexpr int kContestants = 50000;
        constexpr int kBlock = 5000;
        constexpr int kBurst = 20;   // connected together, then waited for
        int left = 0;
        const auto counted = QObject::connect(form->server, &ServerEndpoint::ClientLeft, [&] { ++left; });
        std::printf("churn of %d contestants (connect, name, leave; %d at a time): resident %.0f MB quiet\n"
                    "  contestants  rows    us each   CPU us each   resident MB\n",
                    kContestants, kBurst, quiet);
        int done = 0;
        while (done < kContestants) {
            QElapsedTimer block;
            block.start();
            const double cpuBefore = threadCpuMs();
            for (int b = 0; b < kBlock; b += kBurst) {
                std::vector<LoopbackPeer> burst(kBurst);
                for (int i = 0; i < kBurst; ++i) {
                    burst[std::size_t(i)].connectTo(port);
                    burst[std::size_t(i)].send("XS选手" + std::to_string(done + b + i));
                }
                burst.clear();
                const int until = done + b + kBurst;
                if (!waitUntil([&] { return left >= until; }, 20000)) {
                    std::printf("  (stalled at %d departures of %d)\n", left, until);
                    break;
                }
            }
            done += kBlock;
            std::printf("  %11d  %6d  %8.1f  %11.1f  %8.0f\n", done, rows(), block.nsecsElapsed() / 1e3 / kBlock,
                        (threadCpuMs() - cpuBefore) * 1e3 / kBlock, residentMb());
            std::fflush(stdout);
        }
        QObject::disconnect(counted);
        std::printf("  peak resident %.0f MB (+%.0f MB)\n", peakMb(), peakMb() - quiet);
    }
    // 3. Accepting the 1st and the 10,000th connection, last and without the
    // console, whose memory would make the connecting child's fork slow.
    console.reset();
    if (runs("accept")) {
        constexpr int kConnections = 10000;
        ServerEndpoint server(0);
        auto* startedAt = static_cast<double*>(::mmap(nullptr, sizeof(double) * kConnections,
                                                      PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
        std::vector<double> acceptedAt;
        acceptedAt.reserve(kConnections);
        // The loop waits for the system to wake it, as the console's does: a
        // polling wait would time its own naps.
        QEventLoop accepting;
        QObject::connect(&server, &ServerEndpoint::ClientConnected, [&] {
            acceptedAt.push_back(nowUs());
            if (acceptedAt.size() >= std::size_t(kConnections))
                accepting.quit();
        });
        QTimer::singleShot(600000, &accepting, &QEventLoop::quit);
        const pid_t connector = ::fork();
        if (connector == 0)
            connectOneByOne(server.localPort(), kConnections, startedAt);
        accepting.exec();
        ::kill(connector, SIGKILL);
        ::waitpid(connector, nullptr, 0);
        std::vector<double> first, last;
        const std::size_t n = acceptedAt.size();
        for (std::size_t i = 0; i < std::min<std::size_t>(100, n); ++i)
            first.push_back(acceptedAt[i] - startedAt[i]);
        for (std::size_t i = n > 100 ? n - 100 : 0; i < n; ++i)
            last.push_back(acceptedAt[i] - startedAt[i]);
        std::printf("accept: connect -> ClientConnected, median of 100: 1st %.1f us, %zuth %.1f us, "
                    "ratio %.2f\n",
                    median(first), n, median(last), median(last) / median(first));
        std::fflush(stdout);
        ::munmap(startedAt, sizeof(double) * kConnections);
    }

    return 0;
}
