// Lock latency: from a Buzz leaving one contestant to LockBuzzers ("ST")
// arriving at every one of N contestants, for the real console program and,
// side by side in the same run with the same client, for a bare epoll server
// that does nothing but recv-then-broadcast.
//
//   build/bench/lock_latency [rounds]
//   LOCK_LATENCY_N=10 build/bench/lock_latency 30     one room size only
//   LOCK_LATENCY_EACH_ROUND=1 ...                      every round's figures too (stderr)
//   LOCK_LATENCY_DEBUG=1 ...                           who got nothing while the mixed room is seated
//   LOCK_LATENCY_WRAPPER="strace -ttt -f -o /tmp/trace" build/bench/lock_latency 1
//       runs each console under a tracer or profiler (each round ends with a
//       SIGKILL to the whole process group)
//   LOCK_LATENCY_CONSOLE=build-win/bin/console.exe LOCK_LATENCY_WRAPPER=build-win/wine-run ...
//       the fresh rounds start the Windows console under Wine instead, beside
//       the Linux console's running rounds and the bare server
//
// Runs in a network namespace of its own (the console listens on 6767), made
// at start; needs root or unprivileged user namespaces. For N = 10, 100 and
// 1000 it prints the median over rounds of each round's slowest arrival, in
// microseconds, for a fresh console, a running one and the bare server, and
// the two consoles' ratios to the bare server; rounds of the three alternate,
// so that a busy moment of a shared machine falls on all alike.
//
// Arrival is when the system of the contestant received LockBuzzers (its
// receive stamp), which is what a contestant in a real room sees: there each
// contestant reads on a machine of its own. A second table gives when this
// one client got round to reading each of the N sockets, which also counts
// the client's own reading and whatever the server sends after the lock
// (the console's PopupNotice to every contestant) competing with it.
//
// The server runs on the first CPU and the client on the last
// (LOCK_LATENCY_UNPINNED=1: wherever the system puts them).
//
// Fresh: each round starts the console program (offscreen), connects N raw
// contestants that report their names, waits until the console lists them all
// (an unknown code makes it lock every row: once every contestant sees that,
// all are listed) and the console is idle, then sends one Buzz: the first
// Buzz of the question, which the console decides and answers with
// LockBuzzers to every row. The program's first Buzz ever, every round.
//
// Running: the console's own code in a child process (the host's box answered
// at once), one question after another: 下一轮, then after the false-start
// window and once the console is idle, one Buzz; the first question is not
// counted. A question of a night.
//
// Mixed: another running console, whose room holds N native contestants and
// N browsers (raw WebSocket clients: masked frames, as a browser sends),
// joined in turn so that the roster alternates. The Buzz comes from a native
// contestant and from a browser in turn; each round gives when the last
// native contestant's system and when the last browser's system received
// LockBuzzers (a text frame for the browsers), and their ratio.
#include "application.h"
#include "bench_support.h"
#include "browser_peer.h"
#include "button.h"
#include "console_app.h"
#include "console_form.h"
#include "message_box.h"
#include "own_network.h"
#include "program_services.h"
#include "server_endpoint.h"
#include "socket_sys.h"
#include "web_site.h"

#include <QSocketNotifier>

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sched.h>
#include <signal.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kPort = 6767;       // the console's
constexpr int kBarePort = 6770;   // the bare server's, so all of them run through a room size
constexpr int kRunningPort = 6769;   // the running console's
constexpr int kMixedPort = 6771;     // the mixed room's console: native contestants
constexpr int kMixedWebPort = 6772;  // ... and browsers, unless the console listens for them already

// The server under test on the first CPU, the contestants' client on the
// last, so that neither measures the other's work (a real room has them on
// different machines). Threads the server starts inherit its CPU.
void pinToCpu(bool server)
{
    const long cpus = ::sysconf(_SC_NPROCESSORS_ONLN);
    if (cpus < 2 || std::getenv("LOCK_LATENCY_UNPINNED"))
        return;
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(server ? 0 : int(cpus - 1), &set);
    ::sched_setaffinity(0, sizeof set, &set);
}

void raiseFileLimit()
{
    rlimit l{};
    ::getrlimit(RLIMIT_NOFILE, &l);
    l.rlim_cur = l.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &l);
}

int connectLoopback(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    ::setsockopt(fd, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
    return fd;
}

void drain(const std::vector<int>& clients)
{
    char buf[65536];
    for (int fd : clients)
        while (::recv(fd, buf, sizeof buf, MSG_DONTWAIT) > 0) {
        }
}

struct Latency
{
    double arrivedUs = -1;   // until the last client's system received the answer
    double readUs = -1;      // until this client had read the last of them
    sock::ArrivalNs sent = 0;   // when the message left
    bool ok() const { return readUs >= 0; }
};

// Sends `message` from clients[from] (none: empty) and waits until every client
// has read something; -1s on timeout. `arrivals`: when each client's system
// received its first byte (0: unknown).
Latency roundTrip(const std::vector<int>& clients, std::size_t from, std::string_view message,
                  int timeoutMs = 5000, std::vector<sock::ArrivalNs>* arrivals = nullptr)
{
    if (arrivals)
        arrivals->assign(clients.size(), 0);
    const int ep = ::epoll_create1(EPOLL_CLOEXEC);
    for (std::size_t i = 0; i < clients.size(); ++i) {
        epoll_event e{};
        e.events = EPOLLIN;
        e.data.u64 = i;
        ::epoll_ctl(ep, EPOLL_CTL_ADD, clients[i], &e);
    }
    std::vector<epoll_event> events(clients.size());
    std::size_t pending = clients.size();
    const auto start = Clock::now();
    const sock::ArrivalNs sent = sock::nowNs();
    sock::ArrivalNs lastArrival = 0;
    if (!message.empty())
        ::send(clients[from], message.data(), message.size(), MSG_NOSIGNAL);
    auto last = start;
    char buf[65536];
    while (pending > 0) {
        const int left = timeoutMs - int(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
        if (left <= 0)
            break;
        const int n = ::epoll_wait(ep, events.data(), int(events.size()), left);
        const auto now = Clock::now();
        for (int k = 0; k < n; ++k) {
            const int fd = clients[events[k].data.u64];
            sock::ArrivalNs arrived = 0;
            if (sock::receiveStamped(fd, buf, 1, arrived) == 1) {
                lastArrival = std::max(lastArrival, arrived);
                if (arrivals)
                    (*arrivals)[events[k].data.u64] = arrived;
            }
            while (::recv(fd, buf, sizeof buf, MSG_DONTWAIT) > 0) {
            }
            ::epoll_ctl(ep, EPOLL_CTL_DEL, fd, nullptr);
            --pending;
            last = now;
        }
    }
    ::close(ep);
    Latency l;
    l.sent = sent;
    if (pending > 0)
        return l;
    l.readUs = std::chrono::duration<double, std::micro>(last - start).count();
    l.arrivedUs = lastArrival > 0 ? double(lastArrival - sent) / 1000 : -1;
    return l;
}

std::vector<int> connectAll(int n, int port)
{
    std::vector<int> clients;
    for (int i = 0; i < n; ++i) {
        const int fd = connectLoopback(port);
        if (fd < 0) {
            for (int c : clients)
                ::close(c);
            return {};
        }
        clients.push_back(fd);
    }
    return clients;
}

void closeAll(std::vector<int>& clients)
{
    for (int c : clients)
        ::close(c);
    clients.clear();
}

// The baseline: accept everything, broadcast "ST" to all on every read.
[[noreturn]] void bareServer()
{
    const int l = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    const int on = 1;
    ::setsockopt(l, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(kBarePort);
    ::bind(l, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(l, SOMAXCONN);
    const int ep = ::epoll_create1(0);
    epoll_event e{};
    e.events = EPOLLIN;
    e.data.fd = l;
    ::epoll_ctl(ep, EPOLL_CTL_ADD, l, &e);
    std::vector<int> conns;
    std::vector<epoll_event> events(4096);
    char buf[65536];
    for (;;) {
        const int n = ::epoll_wait(ep, events.data(), int(events.size()), -1);
        for (int k = 0; k < n; ++k) {
            const int fd = events[k].data.fd;
            if (fd == l) {
                int c;
                while ((c = ::accept4(l, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC)) >= 0) {
                    ::setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
                    epoll_event ce{};
                    ce.events = EPOLLIN;
                    ce.data.fd = c;
                    ::epoll_ctl(ep, EPOLL_CTL_ADD, c, &ce);
                    conns.push_back(c);
                }
                continue;
            }
            const ssize_t got = ::recv(fd, buf, sizeof buf, 0);
            if (got <= 0) {
                ::epoll_ctl(ep, EPOLL_CTL_DEL, fd, nullptr);
                ::close(fd);
                conns.erase(std::find(conns.begin(), conns.end(), fd));
                continue;
            }
            for (int c : conns)
                ::send(c, "ST", 2, MSG_NOSIGNAL);
        }
    }
}

// A site with no pages: the mixed room's browsers only need /play.
class NoPages : public WebSite
{
public:
    std::optional<Page> page(std::string_view, std::string_view) override { return std::nullopt; }
    std::string screenGreeting() override { return {}; }
};

// The console's own code running in a child process of this program, as the
// program runs it (offscreen), for a night of questions: each byte on
// `commands` presses 下一轮; the host's box is answered at once. With
// `webPort`, it also takes browsers, and writes the port they reach it at
// to `portOut` (where the console listens for browsers already, that one).
[[noreturn]] void runningConsole(int commands, int port, int webPort = 0, int portOut = -1)
{
    pinToCpu(true);
    offscreenUnlessChosen();
    const int null = ::open("/dev/null", O_RDWR);   // Qt's warnings would cut into the table
    ::dup2(null, 2);
    int argc = 1;
    char name[] = "console";
    char* argv[] = {name, nullptr};
    ui::Application app(argc, argv);   // as the program makes it
    ui::installBoxAnswerer([](const ui::BoxRequest&) { return int(ui::kOk); });
    ui::installProgramStarter([](const text::Text&, bool) { return true; });
    console::Console console(port);
    console.start();
    NoPages site;
    if (webPort > 0) {
        ServerEndpoint& server = *console.form()->server;
        if (!server.isListeningWeb())
            server.listenWeb(webPort, site);
        // The raw browsers answer no ping, as a browser does by itself, and a
        // ping read in a measured round would count as the lock's arrival:
        // none is sent during the run.
        ServerEndpoint::WebTimings timings;
        timings.pingInterval = std::chrono::hours(1);
        timings.silenceLimit = std::chrono::hours(2);
        server.setWebTimings(timings);
        const int listening = server.webPort();
        if (::write(portOut, &listening, sizeof listening) != sizeof listening)
            ::_exit(1);
    }
    QSocketNotifier next(commands, QSocketNotifier::Read);
    QObject::connect(&next, &QSocketNotifier::activated, [&] {
        char command = 0;
        if (::read(commands, &command, 1) != 1)
            ::_exit(0);
        console.form()->nextRound->click();
    });
    app.exec();
    ::_exit(0);
}

std::string consolePath()
{
    // Another build of the console for the fresh rounds: the Windows program
    // under Wine, with LOCK_LATENCY_WRAPPER naming the runner.
    if (const char* other = std::getenv("LOCK_LATENCY_CONSOLE"))
        return other;
    char self[4096];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    std::string p(self, n > 0 ? std::size_t(n) : 0);
    p = p.substr(0, p.rfind('/'));           // build/bench
    return p.substr(0, p.rfind('/')) + "/bin/console";
}

pid_t startConsole(const std::string& path)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        pinToCpu(true);
        ::setpgid(0, 0);   // stopped as a group, wrapper and all
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        ::unsetenv("DISPLAY");
        ::unsetenv("WAYLAND_DISPLAY");
        ::setenv("BROWSER", "true", 1);   // the guide opens nowhere
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 1);
        ::dup2(null, 2);
        // A profiler or tracer to run the console under, e.g. "strace -ttt -o /tmp/t".
        if (const char* wrapper = std::getenv("LOCK_LATENCY_WRAPPER")) {
            const std::string command = std::string("exec ") + wrapper + " " + path;
            ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        }
        ::execl(path.c_str(), path.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    return pid;
}

void stop(pid_t pid)
{
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

// Connected, named and listed by the console; empty on failure.
std::vector<int> joinConsole(int n, int port)
{
    std::vector<int> clients;
    // A console under Wine takes seconds to listen.
    const int attempts = std::getenv("LOCK_LATENCY_CONSOLE") ? 6000 : 500;
    for (int attempt = 0; attempt < attempts && clients.empty(); ++attempt) {
        clients = connectAll(n, port);
        if (clients.empty())
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (clients.empty())
        return clients;
    for (int i = 0; i < n; ++i) {
        const std::string name = "XS\xd1\xa1\xca\xd6" + std::to_string(i);   // 选手i
        ::send(clients[i], name.data(), name.size(), MSG_NOSIGNAL);
    }
    for (int attempt = 0; attempt < 200; ++attempt) {
        drain(clients);
        if (roundTrip(clients, clients.size() - 1, "AB", 200).ok()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            drain(clients);
            return clients;
        }
    }
    closeAll(clients);
    return clients;
}

// A browser's WebSocket to the console at `port`, played raw: the upgrade
// a page of the console sends, then frames by hand. -1 on failure.
int connectBrowser(int port)
{
    // From 127.0.0.2, as from a device of its own: from 127.0.0.1 a browser
    // could take the port a native contestant has, and the console refuses a
    // second peer of the same name.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    from.sin_addr.s_addr = htonl(INADDR_LOOPBACK + 1);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0
        || ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        ::close(fd);
        return -1;
    }
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    ::setsockopt(fd, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
    const std::string host = BrowserPeer::hostOf(port);
    const std::string request = BrowserPeer::request("GET", "/play", host, "http://" + host, true);
    std::string head;
    if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == ssize_t(request.size())) {
        // Byte by byte, so that nothing behind the head is taken with it.
        pollfd p{fd, POLLIN, 0};
        char c;
        while (head.size() < 4096 && (head.size() < 4 || head.compare(head.size() - 4, 4, "\r\n\r\n") != 0)
               && ::poll(&p, 1, 5000) == 1 && ::recv(fd, &c, 1, 0) == 1)
            head += c;
    }
    if (head.rfind("HTTP/1.1 101 ", 0) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// N native contestants (even places) and N browsers (odd places), joined
// in turn, named and listed by the console; empty on failure.
std::vector<int> joinMixed(int n, int port, int webPort)
{
    std::vector<int> clients;
    for (int i = 0; i < n; ++i) {
        const int native = connectLoopback(port);
        const int browser = native < 0 ? -1 : connectBrowser(webPort);
        if (browser < 0) {
            std::fprintf(stderr, "lock_latency: contestant %d of the mixed room could not connect (%s)\n", i,
                         native < 0 ? "native" : "browser");
            if (native >= 0)
                ::close(native);
            closeAll(clients);
            return clients;
        }
        clients.push_back(native);
        clients.push_back(browser);
    }
    for (std::size_t i = 0; i < clients.size(); ++i) {
        // 选手i: GBK from a buzzer, UTF-8 in a text frame from a browser.
        const std::string name = i % 2 == 0
            ? "XS\xd1\xa1\xca\xd6" + std::to_string(i)
            : BrowserPeer::frame(BrowserPeer::kText, "XS\xe9\x80\x89\xe6\x89\x8b" + std::to_string(i));
        ::send(clients[i], name.data(), name.size(), MSG_NOSIGNAL);
    }
    for (int attempt = 0; attempt < 200; ++attempt) {
        drain(clients);
        std::vector<sock::ArrivalNs> got;
        const bool ok = roundTrip(clients, clients.size() - 2, "AB", 1000, &got).ok();
        if (!ok && std::getenv("LOCK_LATENCY_DEBUG")) {
            int missing[2] = {0, 0};
            for (std::size_t i = 0; i < got.size(); ++i)
                missing[i % 2] += got[i] == 0;
            std::fprintf(stderr, "attempt %d: %d native, %d browsers got nothing\n", attempt, missing[0], missing[1]);
        }
        if (ok) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            drain(clients);
            return clients;
        }
    }
    closeAll(clients);
    return clients;
}

// CPU time used so far by every thread of a process, in nanoseconds.
long long cpuNs(pid_t pid)
{
    long long total = 0;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    if (DIR* d = ::opendir(tasks.c_str())) {
        while (const dirent* e = ::readdir(d)) {
            if (e->d_name[0] == '.')
                continue;
            std::ifstream in(tasks + "/" + e->d_name + "/schedstat");
            long long ns = 0;
            if (in >> ns)
                total += ns;
        }
        ::closedir(d);
    }
    return total;
}

// Until the process has used under 0.2 ms of CPU in each of three 50 ms
// spans in a row (at most 5 s).
void waitUntilIdle(pid_t pid)
{
    long long last = cpuNs(pid);
    for (int quiet = 0, step = 0; quiet < 3 && step < 100; ++step) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const long long now = cpuNs(pid);
        quiet = now - last < 200'000 ? quiet + 1 : 0;
        last = now;
    }
}

double median(std::vector<double> v)
{
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

}  // namespace

namespace {

// Per round, in round order; NaN where the round failed, so that rounds of the
// three stay side by side.
struct Column
{
    std::vector<double> arrived, read;
    void add(const Latency& l)
    {
        const double missing = std::nan("");
        read.push_back(l.ok() ? l.readUs : missing);
        arrived.push_back(l.ok() && l.arrivedUs >= 0 ? l.arrivedUs : missing);
    }
};

double medianOf(const std::vector<double>& v)
{
    std::vector<double> known;
    for (double x : v)
        if (!std::isnan(x))
            known.push_back(x);
    return median(known);
}

// The median over rounds of this round's figure less the bare server's in the
// same round: the two ran a moment apart, so a busy spell of the machine
// weighs on both.
double medianGap(const std::vector<double>& server, const std::vector<double>& bare)
{
    std::vector<double> gaps;
    for (std::size_t r = 0; r < server.size() && r < bare.size(); ++r)
        if (!std::isnan(server[r]) && !std::isnan(bare[r]))
            gaps.push_back(server[r] - bare[r]);
    return gaps.empty() ? std::nan("") : median(gaps);
}

void printRow(int n, const std::vector<double>& fresh, const std::vector<double>& running,
              const std::vector<double>& bare)
{
    const double c = medianOf(fresh), w = medianOf(running), b = medianOf(bare);
    std::printf("%6d %12.1f %12.1f %12.1f %8.2f %8.2f %10.1f %10.1f\n", n, c, w, b,
                b > 0 ? c / b : 0.0, b > 0 ? w / b : 0.0, medianGap(fresh, bare),
                medianGap(running, bare));
}

void printHeader(const char* what, int rounds)
{
    std::printf("%s (medians over %d rounds of each round's slowest; gap: of each round's"
                " difference to the bare server's)\n%6s %12s %12s %12s %8s %8s %10s %10s\n",
                what, rounds, "N", "fresh us", "running us", "bare us", "fresh", "running",
                "gap us", "gap us");
}

}  // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
    if (!own_network::enter()) {
        std::fprintf(stderr, "lock_latency: cannot make a network namespace of its own\n");
        return 77;
    }
    raiseFileLimit();
    pinToCpu(false);
    ::signal(SIGPIPE, SIG_IGN);
    sock::keepStampingArrivals();
    const std::string console = consolePath();
    if (::access(console.c_str(), X_OK) != 0) {
        std::fprintf(stderr, "lock_latency: no console at %s\n", console.c_str());
        return 1;
    }

    std::vector<int> sizes{10, 100, 1000};
    if (const char* only = std::getenv("LOCK_LATENCY_N"))
        sizes = {std::max(1, std::atoi(only))};
    struct Row
    {
        int n;
        Column fresh, running, bare;
        std::vector<double> mixedNative, mixedBrowser;   // µs; NaN where the round failed
    };
    std::vector<Row> rows;
    for (const int n : sizes) {
        Row row{n, {}, {}, {}, {}, {}};
        const pid_t bare = ::fork();
        if (bare == 0) {
            pinToCpu(true);
            bareServer();
        }
        std::vector<int> bareClients;
        for (int attempt = 0; attempt < 500 && bareClients.empty(); ++attempt) {
            bareClients = connectAll(n, kBarePort);
            if (bareClients.empty())
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // A console that runs one question after another, on a port of its own.
        int commands[2];
        if (::pipe(commands) != 0)
            return 1;
        const pid_t running = ::fork();
        if (running == 0) {
            ::close(commands[1]);
            runningConsole(commands[0], kRunningPort);
        }
        ::close(commands[0]);
        std::vector<int> runningClients = joinConsole(n, kRunningPort);
        // The mixed room: its own running console, taking browsers too.
        int mixedCommands[2], mixedPorts[2];
        if (::pipe(mixedCommands) != 0 || ::pipe(mixedPorts) != 0)
            return 1;
        const pid_t mixed = ::fork();
        if (mixed == 0) {
            ::close(commands[1]);
            ::close(mixedCommands[1]);
            ::close(mixedPorts[0]);
            runningConsole(mixedCommands[0], kMixedPort, kMixedWebPort, mixedPorts[1]);
        }
        ::close(mixedCommands[0]);
        ::close(mixedPorts[1]);
        int mixedWebPort = -1;
        if (::read(mixedPorts[0], &mixedWebPort, sizeof mixedWebPort) != sizeof mixedWebPort)
            mixedWebPort = -1;
        ::close(mixedPorts[0]);
        std::vector<int> mixedClients = mixedWebPort > 0 ? joinMixed(n, kMixedPort, mixedWebPort) : std::vector<int>{};
        if (runningClients.empty() || bareClients.empty() || mixedClients.empty()) {
            std::fprintf(stderr, "lock_latency: could not seat %d contestants (%s)\n", n,
                         runningClients.empty() ? "running console"
                         : bareClients.empty()  ? "bare server"
                         : mixedWebPort <= 0    ? "mixed room: no web port"
                                                : "mixed room");
            stop(bare);
            stop(running);
            stop(mixed);
            return 1;
        }
        // One question of the night: 下一轮 opens the buzzers, and the Buzz
        // comes after the false-start window, once the console is idle again.
        const auto questionIn = [&](std::vector<int>& room, int next, pid_t pid, std::size_t from,
                                    std::string_view buzz, std::vector<sock::ArrivalNs>* arrivals) {
            drain(room);
            if (::write(next, "n", 1) != 1 || !roundTrip(room, 0, {}).ok())
                return Latency{};
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
            waitUntilIdle(pid);
            drain(room);
            const Latency l = roundTrip(room, from, buzz, 5000, arrivals);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            return l;
        };
        const auto question = [&](std::size_t from) {
            return questionIn(runningClients, commands[1], running, from, "QD", nullptr);
        };
        const std::string browserBuzz = BrowserPeer::frame(BrowserPeer::kText, "QD");
        // A native contestant's Buzz on even rounds, a browser's on odd ones.
        const auto mixedQuestion = [&](int r) {
            const bool fromBrowser = r % 2 == 1;
            const std::size_t from = 2 * (std::size_t(r) % std::size_t(n)) + (fromBrowser ? 1 : 0);
            std::vector<sock::ArrivalNs> arrivals;
            const Latency l = questionIn(mixedClients, mixedCommands[1], mixed, from,
                                         fromBrowser ? std::string_view(browserBuzz) : std::string_view("QD"),
                                         &arrivals);
            sock::ArrivalNs last[2] = {0, 0};
            bool known = l.ok();
            for (std::size_t i = 0; known && i < arrivals.size(); ++i) {
                known = arrivals[i] != 0;
                last[i % 2] = std::max(last[i % 2], arrivals[i]);
            }
            const double missing = std::nan("");
            row.mixedNative.push_back(known ? double(last[0] - l.sent) / 1000 : missing);
            row.mixedBrowser.push_back(known ? double(last[1] - l.sent) / 1000 : missing);
        };
        question(0);   // the first question warms it up; not counted
        questionIn(mixedClients, mixedCommands[1], mixed, 0, "QD", nullptr);

        for (int r = 0; r < rounds; ++r) {
            const pid_t pid = startConsole(console);
            std::vector<int> clients = joinConsole(n, kPort);
            if (clients.empty()) {
                stop(pid);
                stop(bare);
                stop(running);
                std::fprintf(stderr, "lock_latency: the console did not list %d contestants\n", n);
                return 1;
            }
            // Let the console finish what the joins caused (its first paint
            // can take longer than any fixed pause): the Buzz should find it
            // idle, as the bare server is.
            waitUntilIdle(pid);
            drain(clients);
            row.fresh.add(roundTrip(clients, std::size_t(r) % clients.size(), "QD"));
            stop(pid);
            closeAll(clients);

            drain(bareClients);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            row.bare.add(roundTrip(bareClients, std::size_t(r) % bareClients.size(), "QD"));

            row.running.add(question(std::size_t(r) % runningClients.size()));

            mixedQuestion(r);
        }
        closeAll(runningClients);
        ::close(commands[1]);
        stop(running);
        closeAll(mixedClients);
        ::close(mixedCommands[1]);
        stop(mixed);
        closeAll(bareClients);
        stop(bare);
        if (std::getenv("LOCK_LATENCY_EACH_ROUND")) {
            // Arrivals, round by round: fresh / running / bare.
            for (int r = 0; r < rounds; ++r)
                std::fprintf(stderr, "N=%d round %d: %.0f / %.0f / %.0f us; mixed %.0f / %.0f us\n", n, r,
                             row.fresh.arrived[r], row.running.arrived[r], row.bare.arrived[r],
                             row.mixedNative[r], row.mixedBrowser[r]);
        }
        rows.push_back(std::move(row));
    }

    printHeader("LockBuzzers received by every contestant's system", rounds);
    for (const Row& row : rows)
        printRow(row.n, row.fresh.arrived, row.running.arrived, row.bare.arrived);
    std::printf("\n");
    printHeader("... and read by this one client from all N sockets", rounds);
    for (const Row& row : rows)
        printRow(row.n, row.fresh.read, row.running.read, row.bare.read);

    std::printf("\nMixed room of N native contestants and N browsers, a running console: LockBuzzers"
                " received by the last of each\n(medians over %d rounds; ratio: browsers' to native"
                " contestants', of the medians and the median of each round's)\n"
                "%6s %12s %12s %8s %8s %12s\n",
                rounds, "N", "native us", "browser us", "ratio", "rounds", "bare us");
    for (const Row& row : rows) {
        std::vector<double> ratios;
        for (std::size_t r = 0; r < row.mixedNative.size(); ++r)
            if (!std::isnan(row.mixedNative[r]) && !std::isnan(row.mixedBrowser[r]) && row.mixedNative[r] > 0)
                ratios.push_back(row.mixedBrowser[r] / row.mixedNative[r]);
        const double native = medianOf(row.mixedNative), browser = medianOf(row.mixedBrowser);
        std::printf("%6d %12.1f %12.1f %8.2f %8.2f %12.1f\n", row.n, native, browser,
                    native > 0 ? browser / native : 0.0, median(ratios), medianOf(row.bare.arrived));
    }
    return 0;
}
