// The console under abuse, each figure beside its calm baseline, in one run:
//
//   build/bench/abuse [flood seconds]      (default 30; offscreen)
//
// 1. Host click to LockBuzzers sent to every contestant (按钮4 全员禁止抢答),
//    clicked as a queued event so it waits for whatever the loop is doing:
//    with the room quiet, then while one peer floods the console with
//    printable text.
// 2. The console's memory (resident set) with 1,000 contestants that never
//    read, after the host sends 80 board notices of 50 KB, against its memory
//    before they came.
// 3. Accepting: from a contestant's connect to the console's ClientConnected,
//    for the first 100 and the last 100 of 10,000 connections opened one
//    after another (a separate process holds the contestants' ends).
//
// The console runs in this process on a loopback port of its choosing, with
// its boxes answered and its browser start dropped; contestants are raw
// sockets. Nothing listens on 6767.
#include "application.h"
#include "bench_support.h"
#include "button.h"
#include "console_app.h"
#include "console_form.h"
#include "edit_box.h"
#include "form_name.h"
#include "loopback_peer.h"
#include "message_box.h"
#include "program_services.h"
#include "wait_until.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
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

double residentMb()
{
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmRSS:") {
            double kb = 0;
            status >> kb;
            return kb / 1024;
        }
        status.ignore(1 << 20, '\n');
    }
    return -1;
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

}  // namespace

int main(int argc, char** argv)
{
    offscreenUnlessChosen();
    const int floodSeconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 30;
    ::signal(SIGPIPE, SIG_IGN);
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
    auto* notice = form->findChild<ui::EditBox*>(ui::formName("编辑框3"));
    auto rows = [&] { return form->roster->rowCount(); };

    // 1. Click latency, quiet and under a text flood.
    const double rssAtStart = residentMb();
    LoopbackPeer contestant(port);
    waitUntil([&] { return rows() == 1; }, 5000);
    std::vector<double> quiet, flooded;
    for (int i = 0; i < 20; ++i) {
        quiet.push_back(clickToLock(lockAll));
        pump(100);
    }
    const pid_t flooder = ::fork();
    if (flooder == 0)
        flood(port);
    waitUntil([&] { return rows() == 2; }, 5000);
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
    pump(500);

    // 2. Memory with 1,000 contestants that never read.
    const double rssBefore = residentMb();
    std::vector<LoopbackPeer> sleepers(1000);
    for (LoopbackPeer& sleeper : sleepers)
        sleeper.connectTo(port, 4096);
    waitUntil([&] { return rows() >= 1002; }, 20000);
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
    waitUntil([&] { return form->server->connectionCount() <= 2; }, 20000);
    console.reset();

    // 3. Accepting the 1st and the 10,000th connection.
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
    return 0;
}
