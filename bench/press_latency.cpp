// Press latency: from a contestant's press to the Buzz arriving at the
// console, for the real buzzer program on a virtual screen.
//
//   build/bench/press_latency [presses]              50 of each kind by default
//   PRESS_LATENCY_BUZZER=/other/build/bin/buzzer ... another build of the buzzer
//   PRESS_LATENCY_EACH=1 ...                         every press's figure too (stderr)
//   PRESS_LATENCY_NO_WM=1 ...                        no window manager (what it costs)
//
// Runs in a network namespace of its own, made at start (needs root or
// unprivileged user namespaces): a stand-in console listens on 127.0.0.1:6767
// there, where the buzzer's ip.txt points, and stamps each arrival with the
// kernel's receive time (SO_TIMESTAMPNS). Xvfb and openbox run in the same
// namespace; without them the benchmark says SKIP and succeeds.
//
// Each press is injected through XTEST: Enter, or the left mouse button over
// 按钮2, held 100 ms, the two kinds alternating, each after the stand-in has
// opened the buzzers and a random pause (so presses fall anywhere in the
// buzzer's 100 ms on-top tick). The figure is the time from the X server
// receiving the press to the Buzz's kernel stamp. The receipt is taken as the
// wall clock just before the request is flushed to the server: the server's
// own event time counts whole milliseconds only, too coarse for the figures
// wanted here. The request still has to reach the server, so the figures
// are slightly high; the table gives the flush-to-reply time of a round trip
// made right after, which bounds that error.
//
// The first press of each kind is shown apart (the program's first input
// sets things up). Then two conditions: idle (the buzzer's on-top tick alone), and under repaint,
// where a thread of the benchmark maps and unmaps windows over the backdrop
// every 20 ms, above and below the main window (so no press lands on them),
// making the buzzer repaint three quarters of the screen each time.
#include "main_layout.h"
#include "own_network.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kConsolePort = 6767;
constexpr int kScreenWidth = 1920;
constexpr int kScreenHeight = 1080;
constexpr int kHoldMs = 100;
constexpr int kRepaintPeriodMs = 20;

std::int64_t nowNs(clockid_t clock = CLOCK_REALTIME)
{
    timespec t{};
    clock_gettime(clock, &t);
    return std::int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

bool onPath(const char* tool)
{
    const char* path = std::getenv("PATH");
    std::string rest = path ? path : "/usr/bin:/bin";
    for (std::size_t at = 0; at <= rest.size();) {
        const std::size_t end = std::min(rest.find(':', at), rest.size());
        const std::string file = rest.substr(at, end - at) + "/" + tool;
        if (::access(file.c_str(), X_OK) == 0)
            return true;
        at = end + 1;
    }
    return false;
}

std::string buzzerPath()
{
    if (const char* chosen = std::getenv("PRESS_LATENCY_BUZZER"))
        return chosen;
    char self[4096];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    std::string p(self, n > 0 ? std::size_t(n) : 0);
    p = p.substr(0, p.rfind('/'));   // build/bench
    return p.substr(0, p.rfind('/')) + "/bin/buzzer";
}

// Everything this benchmark starts, ended by process id at the end.
std::vector<pid_t> started;

pid_t spawn(const std::vector<std::string>& argv, const std::string& display, int keepFd = -1)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setpgid(0, 0);
        if (!display.empty()) {
            ::setenv("DISPLAY", display.c_str(), 1);
            ::setenv("QT_QPA_PLATFORM", "xcb", 1);
            ::unsetenv("WAYLAND_DISPLAY");
        }
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::dup2(null, 2);
        if (keepFd >= 0 && keepFd != 3) {
            ::dup2(keepFd, 3);
        }
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    started.push_back(pid);
    return pid;
}

void stopAll()
{
    for (auto it = started.rbegin(); it != started.rend(); ++it) {
        ::kill(*it, SIGTERM);
        for (int i = 0; i < 30 && ::waitpid(*it, nullptr, WNOHANG) == 0; ++i)
            sleepMs(100);
        ::kill(*it, SIGKILL);
        ::waitpid(*it, nullptr, 0);
    }
    started.clear();
}

// Xvfb picks a free display and writes its number on fd 3 when ready.
std::optional<std::string> startXvfb()
{
    int fds[2];
    if (::pipe(fds) != 0)
        return std::nullopt;
    const std::string size = std::to_string(kScreenWidth) + "x" + std::to_string(kScreenHeight) + "x24";
    spawn({"Xvfb", "-displayfd", "3", "-screen", "0", size, "-nolisten", "tcp"}, "", fds[1]);
    ::close(fds[1]);
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    while (::poll(&p, 1, 10'000) > 0) {
        char c;
        if (::read(fds[0], &c, 1) != 1 || c == '\n')
            break;
        number += c;
    }
    ::close(fds[0]);
    if (number.empty())
        return std::nullopt;
    return ":" + number;
}

std::vector<unsigned long> windowList(Display* dpy, Window w, const char* property, Atom type)
{
    Atom actual;
    int format;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned long> out;
    if (XGetWindowProperty(dpy, w, XInternAtom(dpy, property, False), 0, 4096, False, type,
                           &actual, &format, &count, &after, &data)
            == Success
        && data && format == 32) {
        const auto* values = reinterpret_cast<const unsigned long*>(data);
        out.assign(values, values + count);
    }
    if (data)
        XFree(data);
    return out;
}

bool windowManagerRunning(Display* dpy)
{
    return !windowList(dpy, DefaultRootWindow(dpy), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW).empty();
}

// The buzzer's viewable windows: top-level, or held by a window manager's
// frame.
void findWindows(Display* dpy, Window under, pid_t pid, int depth, std::vector<XWindowAttributes>& out,
                 std::vector<Window>& ids)
{
    Window root, parent, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(dpy, under, &root, &parent, &children, &count))
        return;
    for (unsigned i = 0; i < count; ++i) {
        const Window w = children[i];
        const auto owner = windowList(dpy, w, "_NET_WM_PID", XA_CARDINAL);
        XWindowAttributes a;
        if (!owner.empty() && pid_t(owner[0]) == pid) {
            if (XGetWindowAttributes(dpy, w, &a) && a.map_state == IsViewable) {
                out.push_back(a);
                ids.push_back(w);
            }
        } else if (depth > 1) {
            findWindows(dpy, w, pid, depth - 1, out, ids);
        }
    }
    if (children)
        XFree(children);
}

// The buzzer's main window, once the backdrop covers the screen (it starts
// small, as the main window is).
std::optional<Window> findMainWindow(Display* dpy, pid_t pid)
{
    std::vector<XWindowAttributes> shown;
    std::vector<Window> ids;
    findWindows(dpy, DefaultRootWindow(dpy), pid, 2, shown, ids);
    std::optional<Window> main;
    bool backdrop = false;
    for (std::size_t i = 0; i < shown.size(); ++i) {
        if (shown[i].width >= kScreenWidth)
            backdrop = true;
        else if (shown[i].width < kScreenWidth / 2)
            main = ids[i];
    }
    return backdrop ? main : std::nullopt;
}

struct Point
{
    int x, y;
};

// The centre of a control of the main window, on the screen.
Point controlCentre(Display* dpy, Window main, const char* name)
{
    const ui::ControlRow* row = ui::findRow(buzzer::kMainLayout, name);
    const ui::Rect r = ui::rectInWindow(buzzer::kMainLayout, *row);
    int x = 0, y = 0;
    Window child;
    XTranslateCoordinates(dpy, main, DefaultRootWindow(dpy), r.left + r.width / 2,
                          r.top + r.height / 2, &x, &y, &child);
    return {x, y};
}

void clickAt(Display* dpy, Point p)
{
    XTestFakeMotionEvent(dpy, -1, p.x, p.y, CurrentTime);
    XSync(dpy, False);
    sleepMs(50);
    XTestFakeButtonEvent(dpy, 1, True, CurrentTime);
    XTestFakeButtonEvent(dpy, 1, False, CurrentTime);
    XSync(dpy, False);
}

// The stand-in console: one listener, one buzzer.
class StandIn
{
public:
    bool listen()
    {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(kConsolePort);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0
               && ::listen(listener_, 4) == 0;
    }
    bool accept(int timeoutMs)
    {
        pollfd p{listener_, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) <= 0)
            return false;
        peer_ = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        const int on = 1;
        ::setsockopt(peer_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        ::setsockopt(peer_, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
        return peer_ >= 0;
    }
    void send(const std::string& bytes) { ::send(peer_, bytes.data(), bytes.size(), MSG_NOSIGNAL); }

    // Reads what arrives within timeoutMs; the kernel stamp of the first
    // piece that holds `code`, if one did.
    std::optional<std::int64_t> awaitCode(const std::string& code, int timeoutMs)
    {
        const std::int64_t end = nowNs(CLOCK_MONOTONIC) + std::int64_t(timeoutMs) * 1'000'000;
        for (;;) {
            const std::int64_t left = (end - nowNs(CLOCK_MONOTONIC)) / 1'000'000;
            pollfd p{peer_, POLLIN, 0};
            if (left <= 0 || ::poll(&p, 1, int(left)) <= 0)
                return std::nullopt;
            char buffer[4096];
            char control[CMSG_SPACE(sizeof(timespec))];
            iovec io{buffer, sizeof buffer};
            msghdr m{};
            m.msg_iov = &io;
            m.msg_iovlen = 1;
            m.msg_control = control;
            m.msg_controllen = sizeof control;
            const ssize_t n = ::recvmsg(peer_, &m, 0);
            if (n <= 0)
                return std::nullopt;
            std::int64_t stamp = 0;
            for (cmsghdr* c = CMSG_FIRSTHDR(&m); c; c = CMSG_NXTHDR(&m, c)) {
                if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS) {
                    timespec t;
                    std::memcpy(&t, CMSG_DATA(c), sizeof t);
                    stamp = std::int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
                }
            }
            if (std::string(buffer, std::size_t(n)).find(code) != std::string::npos)
                return stamp;
        }
    }
    // Drops whatever waits unread.
    void drain()
    {
        char buffer[4096];
        while (::recv(peer_, buffer, sizeof buffer, MSG_DONTWAIT) > 0) {
        }
    }

private:
    int listener_ = -1;
    int peer_ = -1;
};

// Maps and unmaps two windows over the backdrop, above and below the main
// window, every period, until told to stop.
void repaintBackdrop(const std::string& display, Window mainWindow, std::atomic<bool>& stop)
{
    Display* dpy = XOpenDisplay(display.c_str());
    if (!dpy)
        return;
    XWindowAttributes a;
    XGetWindowAttributes(dpy, mainWindow, &a);
    int x = 0, y = 0;
    Window child;
    XTranslateCoordinates(dpy, mainWindow, DefaultRootWindow(dpy), 0, 0, &x, &y, &child);
    const int gapTop = std::max(1, y - 40);                    // the frame's caption above
    const int gapBottom = std::min(kScreenHeight - 1, y + a.height + 10);
    XSetWindowAttributes s{};
    s.override_redirect = True;
    s.background_pixel = WhitePixel(dpy, DefaultScreen(dpy));
    const unsigned long mask = CWOverrideRedirect | CWBackPixel;
    Window covers[2] = {
        XCreateWindow(dpy, DefaultRootWindow(dpy), 0, 0, kScreenWidth, unsigned(gapTop), 0,
                      CopyFromParent, InputOutput, CopyFromParent, mask, &s),
        XCreateWindow(dpy, DefaultRootWindow(dpy), 0, gapBottom, kScreenWidth,
                      unsigned(kScreenHeight - gapBottom), 0, CopyFromParent, InputOutput,
                      CopyFromParent, mask, &s),
    };
    while (!stop.load()) {
        for (Window w : covers)
            XMapRaised(dpy, w);
        XSync(dpy, False);
        sleepMs(kRepaintPeriodMs / 2);
        for (Window w : covers)
            XUnmapWindow(dpy, w);
        XSync(dpy, False);
        sleepMs(kRepaintPeriodMs / 2);
    }
    for (Window w : covers)
        XDestroyWindow(dpy, w);
    XCloseDisplay(dpy);
}

struct Sample
{
    double latencyMs;   // press flushed to the Buzz's kernel stamp
    double flushMs;     // press flushed to the round trip's reply
};

struct Figures
{
    std::vector<Sample> key, mouse;
    int missed = 0;
};

double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const std::size_t i = std::min(v.size() - 1, std::size_t(p * double(v.size() - 1) + 0.5));
    return v[i];
}

// One press held kHoldMs: its sample, or nothing when no Buzz came.
std::optional<Sample> press(Display* dpy, StandIn& console, bool mouse, KeyCode enter)
{
    if (mouse)
        XTestFakeButtonEvent(dpy, 1, True, CurrentTime);
    else
        XTestFakeKeyEvent(dpy, enter, True, CurrentTime);
    const std::int64_t flushed = nowNs();
    XFlush(dpy);
    XSync(dpy, False);
    const std::int64_t replied = nowNs();
    const std::int64_t releaseAt = nowNs(CLOCK_MONOTONIC) + std::int64_t(kHoldMs) * 1'000'000;
    // Watch for the Buzz while the press is held, then after the release.
    std::optional<std::int64_t> stamp = console.awaitCode("QD", kHoldMs);
    while (nowNs(CLOCK_MONOTONIC) < releaseAt)
        sleepMs(1);
    if (mouse)
        XTestFakeButtonEvent(dpy, 1, False, CurrentTime);
    else
        XTestFakeKeyEvent(dpy, enter, False, CurrentTime);
    XSync(dpy, False);
    if (!stamp)
        stamp = console.awaitCode("QD", 500);
    if (!stamp)
        return std::nullopt;
    return Sample{double(*stamp - flushed) / 1e6, double(replied - flushed) / 1e6};
}

Figures measure(Display* dpy, StandIn& console, Point buzzButton, int presses, std::mt19937& random)
{
    Figures f;
    const KeyCode enter = XKeysymToKeycode(dpy, XK_Return);
    XTestFakeMotionEvent(dpy, -1, buzzButton.x, buzzButton.y, CurrentTime);
    XSync(dpy, False);
    std::uniform_int_distribution<int> pause(30, 130);
    for (int i = 0; i < 2 * presses; ++i) {
        const bool mouse = i % 2 == 1;
        std::vector<Sample>& samples = mouse ? f.mouse : f.key;
        console.send("SD");
        sleepMs(pause(random));
        console.drain();
        const auto sample = press(dpy, console, mouse, enter);
        if (std::getenv("PRESS_LATENCY_EACH") && sample)
            std::fprintf(stderr, "%s %.3f\n", mouse ? "mouse" : "key", sample->latencyMs);
        if (!sample)
            ++f.missed;
        else
            samples.push_back(*sample);
        console.send("ST");
        sleepMs(20);
        console.drain();
    }
    return f;
}

void printRow(const char* condition, const char* kind, const std::vector<Sample>& samples)
{
    std::vector<double> latency, flush;
    for (const Sample& s : samples) {
        latency.push_back(s.latencyMs);
        flush.push_back(s.flushMs);
    }
    std::printf("%-16s %-6s %5zu %10.3f %10.3f %10.3f %14.3f\n", condition, kind, samples.size(),
                percentile(latency, 0.5), percentile(latency, 0.99),
                latency.empty() ? 0.0 : *std::max_element(latency.begin(), latency.end()),
                percentile(flush, 0.5));
}

}  // namespace

int main(int argc, char** argv)
{
    const int presses = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;
    for (const char* tool : {"Xvfb", "openbox"}) {
        if (!onPath(tool)) {
            std::printf("SKIP: %s is not installed\n", tool);
            return 0;
        }
    }
    const std::string buzzer = buzzerPath();
    if (::access(buzzer.c_str(), X_OK) != 0) {
        std::printf("SKIP: no buzzer program at %s\n", buzzer.c_str());
        return 0;
    }
    if (!own_network::enter()) {
        std::printf("SKIP: no network namespace can be made here\n");
        return 0;
    }
    XInitThreads();
    StandIn console;
    if (!console.listen()) {
        std::fprintf(stderr, "cannot listen on 127.0.0.1:%d\n", kConsolePort);
        return 1;
    }
    const auto display = startXvfb();
    if (!display) {
        std::fprintf(stderr, "Xvfb did not start\n");
        stopAll();
        return 1;
    }
    Display* dpy = nullptr;
    for (int i = 0; i < 100 && !dpy; ++i, sleepMs(100))
        dpy = XOpenDisplay(display->c_str());
    int event, error, major, minor;
    if (!dpy || !XTestQueryExtension(dpy, &event, &error, &major, &minor)) {
        std::fprintf(stderr, "no display or no XTEST on %s\n", display->c_str());
        stopAll();
        return 1;
    }
    if (!std::getenv("PRESS_LATENCY_NO_WM")) {
        spawn({"openbox", "--sm-disable"}, *display);
        for (int i = 0; i < 100 && !windowManagerRunning(dpy); ++i)
            sleepMs(100);
    }

    const pid_t buzzerPid = spawn({buzzer}, *display);
    std::optional<Window> main;
    for (int i = 0; i < 150 && !main; ++i, sleepMs(100))
        main = findMainWindow(dpy, buzzerPid);
    if (!main) {
        std::fprintf(stderr, "the buzzer's window did not show\n");
        stopAll();
        return 1;
    }
    // Clicked until it connects: the first click may come before the window
    // manager has placed the window or the backdrop has handed it the focus.
    bool connected = false;
    for (int attempt = 0; attempt < 10 && !connected; ++attempt) {
        sleepMs(500);
        const Point at = controlCentre(dpy, *main, "按钮1");
        clickAt(dpy, at);
        connected = console.accept(2000);
        if (!connected)
            std::fprintf(stderr, "no connection after a click at %d, %d of window 0x%lx\n", at.x, at.y, *main);
    }
    if (!connected) {
        std::fprintf(stderr, "the buzzer did not connect\n");
        stopAll();
        return 1;
    }
    sleepMs(200);
    console.drain();   // the name report
    const Point buzzButton = controlCentre(dpy, *main, "按钮2");

    // The program's first press of each kind pays for what Qt sets up on
    // first use; shown apart, as the first buzz of a night.
    std::mt19937 random(12345);
    const Figures first = measure(dpy, console, buzzButton, 1, random);
    const Figures idle = measure(dpy, console, buzzButton, presses, random);
    std::atomic<bool> stop{false};
    std::thread repainter(repaintBackdrop, *display, *main, std::ref(stop));
    sleepMs(200);
    const Figures busy = measure(dpy, console, buzzButton, presses, random);
    stop = true;
    repainter.join();

    std::printf("press to Buzz stamp, ms; presses held %d ms; buzzer %s\n", kHoldMs, buzzer.c_str());
    std::printf("%-16s %-6s %5s %10s %10s %10s %14s\n", "condition", "press", "n", "median", "p99",
                "max", "flush+reply");
    printRow("first press", "key", first.key);
    printRow("first press", "mouse", first.mouse);
    printRow("idle", "key", idle.key);
    printRow("idle", "mouse", idle.mouse);
    printRow("repaint 20 ms", "key", busy.key);
    printRow("repaint 20 ms", "mouse", busy.mouse);
    if (const int missed = first.missed + idle.missed + busy.missed)
        std::printf("presses with no Buzz: %d\n", missed);
    XCloseDisplay(dpy);
    stopAll();
    return 0;
}
