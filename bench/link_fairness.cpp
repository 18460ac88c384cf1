// Link fairness: who wins when two contestants on different links press a
// known gap apart. The console's own code runs here in a network namespace
// of its own; each contestant is a scripted contestant page in a namespace
// of its own, joined to the console's through a link emulator of this
// program (TUN devices, TCP end to end), so the console's kernel stamps and
// measures each link as it would a real one.
//
//   build/bench/link_fairness [rounds per cell, 40] [warm-up seconds, 60]
//   LINK_FAIRNESS_DEBUG=1 ...   each buzz's errors against its real press (stderr)
//
// Needs root (namespaces, TUN devices, `ip`). Links (per direction, ms):
//   cable  0.1
//   good   3 +- 2 (uniform 1..5)
//   busy   8, and 5 % of packets 50..150 later
//   ps     up 3; down 3 + 0..100 (a phone in power saving)
// Every direction of a link is one queue: no packet overtakes an earlier one.
//
// The pages follow play.html's clock algorithm: a ping every 200 ms, the
// console's pong gives a sample of the offset between the page's clock (here
// one of its own, drifting up to 40 ppm from the console's) and the
// console's; the minute's least-delay samples fit offset and drift; a press
// is sent as {"buzz":1,"at":µs} in console time. The harness picks the press
// times on one clock and alternates who presses first.
//
// For each pair and gap G it prints how often the first presser won, twice
// from the same rounds: by arrival (the kernel stamps, as before) and as the
// console decided (its buzz order). Pairs whose losses come from the busy
// link's spikes are marked.
#include "bench_support.h"
#include "browser_peer.h"
#include "button.h"
#include "console_app.h"
#include "console_form.h"
#include "server_endpoint.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/if_tun.h>
#include <net/if.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using Json = nlohmann::json;

std::int64_t monoNs()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return std::int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// Real-time scheduling for the threads whose timing is measured, so that
// whatever else the machine runs does not come between a press and its
// send or a packet and its delivery. Best effort; false when refused.
bool realTime(int priority)
{
    sched_param sp{};
    sp.sched_priority = priority;
    return ::sched_setscheduler(0, SCHED_FIFO, &sp) == 0;
}

// Sleeps, then spins the last 300 µs: a press lands within microseconds of
// its time unless the machine is too busy to run this thread at all.
void sleepUntilMono(std::int64_t ns)
{
    const std::int64_t wake = ns - 300000;
    timespec t{time_t(wake / 1000000000), long(wake % 1000000000)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr) == EINTR) {
    }
    while (monoNs() < ns) {
    }
}

bool run(const std::string& command)
{
    const int r = std::system((command + " >/dev/null 2>&1").c_str());
    return r == 0;
}

// ------------------------------------------------------------ the links

struct Direction {
    double base, lo, hi, p = 0, spikeLo = 0, spikeHi = 0;   // ms
};
struct Profile {
    const char* name;
    Direction up, down;
};
const Profile kCable{"cable", {0.1, 0, 0}, {0.1, 0, 0}};
const Profile kGood{"good", {1, 0, 4}, {1, 0, 4}};
const Profile kBusy{"busy", {8, 0, 0, 0.05, 50, 150}, {8, 0, 0, 0.05, 50, 150}};
const Profile kPowerSaving{"ps", {3, 0, 0}, {3, 0, 100}};

const char* const kPrefix = "lf";
const char* const kConsoleAddress = "198.18.7.1";

struct Link {
    Profile profile;
    std::string ns;
    std::string address;      // the contestant's
    std::uint32_t addressNet = 0;
    int tun = -1;             // the contestant's side
    struct Queue {
        std::deque<std::pair<std::int64_t, std::string>> packets;
        std::int64_t lastDue = 0;
    } up, down;
};

class Emulator
{
public:
    explicit Emulator(unsigned seed) : random_(seed) {}
    ~Emulator() { stop(); }

    int consoleTun = -1;
    std::vector<std::unique_ptr<Link>> links;

    void start()
    {
        running_ = true;
        thread_ = std::thread([this] { loop(); });
    }
    void stop()
    {
        running_ = false;
        if (thread_.joinable())
            thread_.join();
    }
    std::int64_t lateOver1ms() const { return late_; }

private:
    std::int64_t delayNs(const Direction& d)
    {
        std::uniform_real_distribution<double> u(0, 1);
        double ms = d.base + d.lo + (d.hi - d.lo) * u(random_);
        if (d.p > 0 && u(random_) < d.p)
            ms += d.spikeLo + (d.spikeHi - d.spikeLo) * u(random_);
        return std::int64_t(ms * 1e6);
    }
    void push(Link::Queue& q, const Direction& d, std::string packet)
    {
        const std::int64_t due = std::max(monoNs() + delayNs(d), q.lastDue);
        q.lastDue = due;
        q.packets.emplace_back(due, std::move(packet));
    }
    // Writes what is due; the earliest still waiting, or 0.
    std::int64_t flush(Link::Queue& q, int fd, std::int64_t now)
    {
        while (!q.packets.empty() && q.packets.front().first <= now) {
            if (now - q.packets.front().first > 1000000)
                ++late_;
            const std::string& p = q.packets.front().second;
            if (::write(fd, p.data(), p.size()) < 0) {
                // a full TUN queue drops, as a radio would
            }
            q.packets.pop_front();
        }
        return q.packets.empty() ? 0 : q.packets.front().first;
    }
    void loop()
    {
        realTime(10);
        std::vector<pollfd> fds;
        fds.push_back({consoleTun, POLLIN, 0});
        for (auto& l : links)
            fds.push_back({l->tun, POLLIN, 0});
        char buffer[65536];
        while (running_) {
            std::int64_t now = monoNs();
            std::int64_t next = now + 20000000;
            for (auto& l : links) {
                for (const std::int64_t due : {flush(l->up, consoleTun, now), flush(l->down, l->tun, now)})
                    if (due)
                        next = std::min(next, due);
            }
            const std::int64_t wait = std::max<std::int64_t>(0, next - monoNs());
            timespec t{time_t(wait / 1000000000), long(wait % 1000000000)};
            if (::ppoll(fds.data(), fds.size(), &t, nullptr) <= 0)
                continue;
            for (std::size_t i = 0; i < fds.size(); ++i) {
                if (!(fds[i].revents & POLLIN))
                    continue;
                for (;;) {
                    const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
                    if (n <= 0)
                        break;
                    if (std::size_t(n) < sizeof(iphdr) || (buffer[0] >> 4) != 4)
                        continue;
                    std::string packet(buffer, std::size_t(n));
                    if (i == 0) {
                        std::uint32_t dst;
                        std::memcpy(&dst, buffer + 16, 4);
                        for (auto& l : links)
                            if (l->addressNet == dst)
                                push(l->down, l->profile.down, std::move(packet));
                    } else {
                        Link& l = *links[i - 1];
                        push(l.up, l.profile.up, std::move(packet));
                    }
                }
            }
        }
    }

    std::mt19937_64 random_;
    std::atomic<bool> running_{false};
    std::thread thread_;
    std::atomic<std::int64_t> late_{0};
};

int openNamespace(const std::string& ns)
{
    return ::open(("/var/run/netns/" + ns).c_str(), O_RDONLY | O_CLOEXEC);
}

// A TUN device named `name` made inside namespace `ns` (this thread goes
// there and back); non-blocking.
int tunIn(const std::string& ns, const char* name)
{
    const int home = ::open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
    const int there = openNamespace(ns);
    if (home < 0 || there < 0 || ::setns(there, CLONE_NEWNET) != 0)
        return -1;
    int fd = ::open("/dev/net/tun", O_RDWR | O_CLOEXEC | O_NONBLOCK);
    ifreq r{};
    r.ifr_flags = IFF_TUN | IFF_NO_PI;
    std::strncpy(r.ifr_name, name, IFNAMSIZ - 1);
    if (fd >= 0 && ::ioctl(fd, TUNSETIFF, &r) != 0) {
        ::close(fd);
        fd = -1;
    }
    ::setns(home, CLONE_NEWNET);
    ::close(home);
    ::close(there);
    return fd;
}

bool addNamespace(const std::string& ns)
{
    run("ip netns del " + ns);
    return run("ip netns add " + ns) && run("ip -n " + ns + " link set lo up")
           && run("ip netns exec " + ns + " sysctl -qw net.ipv4.conf.all.rp_filter=0");
}

// ------------------------------------------------------------ a page

// The page's clock algorithm (play.html): samples of the offset from the
// console's pongs; the least-delay sample of each 5 s of the last minute,
// weighted by how close its delay is to the least of all, fit offset and
// drift; with under 10 s of them, the least-delay sample alone.
class ClockFit
{
public:
    void add(double sentMs, double receivedMs, double rxUs, double txUs)
    {
        const double delayUs = (receivedMs - sentMs) * 1000 - (txUs - rxUs);
        const double midMs = (sentMs + receivedMs) / 2;
        const double offsetUs = (rxUs + txUs) / 2 - midMs * 1000;
        samples_.push_back({midMs, offsetUs, std::max(0.0, delayUs)});
        while (!samples_.empty() && samples_.front().midMs < midMs - kWindowMs)
            samples_.pop_front();
        fit();
    }
    bool ready() const { return fitted_; }
    // Console µs for a page time.
    double toConsole(double pageMs) const { return pageMs * 1000 + offsetUs_ + driftPpm_ * (pageMs - refMs_) / 1000; }

private:
    static constexpr double kWindowMs = 60000, kBucketMs = 5000;
    struct Sample {
        double midMs, offsetUs, delayUs;
    };
    void fit()
    {
        std::map<long, Sample> best;
        double least = 1e18;
        for (const Sample& s : samples_) {
            const long b = long(std::floor(s.midMs / kBucketMs));
            const auto it = best.find(b);
            if (it == best.end() || s.delayUs < it->second.delayUs)
                best[b] = s;
            least = std::min(least, s.delayUs);
        }
        if (best.empty())
            return;
        fitted_ = true;
        const Sample* min = nullptr;
        for (const auto& [b, s] : best)
            if (!min || s.delayUs < min->delayUs)
                min = &s;
        const double span = best.rbegin()->second.midMs - best.begin()->second.midMs;
        refMs_ = min->midMs;
        offsetUs_ = min->offsetUs;
        driftPpm_ = 0;
        if (best.size() < 3 || span < 10000)
            return;
        double sw = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
        for (const auto& [b, s] : best) {
            const double w = 1 / std::pow((s.delayUs - least) + 300, 2);
            const double x = s.midMs - refMs_;
            sw += w, sx += w * x, sy += w * s.offsetUs, sxx += w * x * x, sxy += w * x * s.offsetUs;
        }
        const double d = sw * sxx - sx * sx;
        if (d <= 0)
            return;
        const double slope = (sw * sxy - sx * sy) / d;   // µs per ms
        offsetUs_ = (sy - slope * sx) / sw;
        driftPpm_ = slope * 1000;
    }
    std::deque<Sample> samples_;
    bool fitted_ = false;
    double refMs_ = 0, offsetUs_ = 0, driftPpm_ = 0;
};

class Page
{
public:
    Page(std::string ns, std::string name, double driftPpm, double originMs)
        : ns_(std::move(ns)), name_(std::move(name)), drift_(driftPpm), origin_(originMs)
    {
    }
    ~Page() { stop(); }

    // The page's own clock (performance.now()), ms.
    double pageNow() const { return (double(monoNs()) / 1e6 - origin_) * (1 + drift_ * 1e-6); }

    void start(int webPort)
    {
        running_ = true;
        thread_ = std::thread([this, webPort] { loop(webPort); });
    }
    void stop()
    {
        running_ = false;
        if (thread_.joinable())
            thread_.join();
    }
    bool joined() const { return joined_; }
    std::string peer() const
    {
        std::lock_guard<std::mutex> l(m_);
        return peer_;
    }
    bool clockReady() const { return ready_; }
    // Presses at monotonic `atNs`.
    void pressAt(std::int64_t atNs)
    {
        std::lock_guard<std::mutex> l(m_);
        pressAt_ = atNs;
        pressed_ = 0;
    }
    // When it really pressed (its thread may wake late on a busy machine).
    std::int64_t pressed() const
    {
        std::lock_guard<std::mutex> l(m_);
        return pressed_;
    }

private:
    void loop(int webPort)
    {
        const int there = openNamespace(ns_);
        if (there < 0 || ::setns(there, CLONE_NEWNET) != 0)
            return;
        ::close(there);
        realTime(5);
        const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(std::uint16_t(webPort));
        ::inet_pton(AF_INET, kConsoleAddress, &a.sin_addr);
        if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
            return;
        sockaddr_in local{};
        socklen_t len = sizeof local;
        ::getsockname(s, reinterpret_cast<sockaddr*>(&local), &len);
        char dotted[32];
        ::inet_ntop(AF_INET, &local.sin_addr, dotted, sizeof dotted);
        {
            std::lock_guard<std::mutex> l(m_);
            peer_ = std::string(dotted) + ":" + std::to_string(ntohs(local.sin_port));
        }
        const std::string host = std::string(kConsoleAddress) + ":" + std::to_string(webPort);
        std::string head = BrowserPeer::request("GET", "/play", host, "http://" + host, true);
        sendAll(s, head);
        std::string in;
        char buffer[65536];
        while (in.find("\r\n\r\n") == std::string::npos) {
            const ssize_t n = ::recv(s, buffer, sizeof buffer, 0);
            if (n <= 0)
                return;
            in.append(buffer, std::size_t(n));
        }
        if (in.rfind("HTTP/1.1 101", 0) != 0)
            return;
        in.erase(0, in.find("\r\n\r\n") + 4);
        sendAll(s, BrowserPeer::frame(BrowserPeer::kText, "XS" + name_));
        joined_ = true;
        ::fcntl(s, F_SETFL, O_NONBLOCK);
        int n = 0;
        std::int64_t nextPing = monoNs();
        while (running_) {
            const std::int64_t now = monoNs();
            std::int64_t press;
            {
                std::lock_guard<std::mutex> l(m_);
                press = pressAt_;
            }
            if (press && press - now < 2000000) {
                sleepUntilMono(press);
                // The press's own time, as the input event stamps it.
                const std::int64_t pressed = monoNs();
                const double at = clock_.toConsole(pageNow());
                char text[96];
                std::snprintf(text, sizeof text, "{\"buzz\":1,\"at\":%.0f}", at);
                sendAll(s, BrowserPeer::frame(BrowserPeer::kText, text));
                std::lock_guard<std::mutex> l(m_);
                pressAt_ = 0;
                pressed_ = pressed;
                continue;
            }
            if (now >= nextPing) {
                char text[96];
                std::snprintf(text, sizeof text, "{\"ping\":%d,\"t\":%.3f}", ++n, pageNow());
                sendAll(s, BrowserPeer::frame(BrowserPeer::kText, text));
                nextPing = now + 200000000;
            }
            std::int64_t until = nextPing;
            if (press)
                until = std::min(until, press - 2000000);
            pollfd p{s, POLLIN, 0};
            const int waitMs = int(std::max<std::int64_t>(0, until - monoNs()) / 1000000);
            if (::poll(&p, 1, std::min(waitMs, 50)) > 0) {
                const ssize_t got = ::recv(s, buffer, sizeof buffer, 0);
                if (got == 0)
                    return;
                if (got > 0) {
                    const double receivedMs = pageNow();
                    in.append(buffer, std::size_t(got));
                    frames(s, in, receivedMs);
                }
            }
        }
        ::close(s);
    }
    void frames(int s, std::string& in, double receivedMs)
    {
        for (;;) {
            if (in.size() < 2)
                return;
            std::size_t length = std::uint8_t(in[1]) & 0x7f, at = 2;
            if (length == 126) {
                if (in.size() < 4)
                    return;
                length = (std::uint8_t(in[2]) << 8) | std::uint8_t(in[3]);
                at = 4;
            } else if (length == 127) {
                if (in.size() < 10)
                    return;
                length = 0;
                for (int i = 0; i < 8; ++i)
                    length = (length << 8) | std::uint8_t(in[2 + i]);
                at = 10;
            }
            if (in.size() < at + length)
                return;
            const int opcode = std::uint8_t(in[0]) & 0x0f;
            const std::string payload = in.substr(at, length);
            in.erase(0, at + length);
            if (opcode == BrowserPeer::kPing)
                sendAll(s, BrowserPeer::frame(BrowserPeer::kPong, payload));
            if (opcode != BrowserPeer::kText || payload.empty() || payload[0] != '{')
                continue;
            const Json j = Json::parse(payload, nullptr, false);
            if (!j.is_object() || !j.contains("pong"))
                continue;
            clock_.add(j.value("t", 0.0), receivedMs, j.value("rx", 0.0), j.value("tx", 0.0));
            ready_ = clock_.ready();
        }
    }
    static void sendAll(int s, const std::string& bytes)
    {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::send(s, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n > 0)
                done += std::size_t(n);
            else if (n < 0 && errno != EAGAIN && errno != EINTR)
                return;
            else
                std::this_thread::yield();
        }
    }

    std::string ns_, name_;
    double drift_, origin_;
    ClockFit clock_;
    std::thread thread_;
    std::atomic<bool> running_{false}, joined_{false}, ready_{false};
    mutable std::mutex m_;
    std::string peer_;
    std::int64_t pressAt_ = 0;
    std::int64_t pressed_ = 0;
};

// ------------------------------------------------------------ the run

// Runs the loop (waiting, not spinning: this thread may run before every
// other on the machine) until `cond` holds or `ms` passed.
template <class Cond>
bool pumpUntil(Cond cond, int ms)
{
    QElapsedTimer t;
    t.start();
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, [&] {
        if (cond() || t.elapsed() >= ms)
            loop.quit();
    });
    check.start(1);
    if (!cond())
        loop.exec();
    return cond();
}

void pumpFor(int ms)
{
    pumpUntil([] { return false; }, ms);
}


struct Buzz {
    std::string peer;
    std::int64_t arrived, pressed, stamp;   // system clock, ns
    bool clamped;
};

// The system clock less the monotonic one, to put a page's real press on
// the console's clock.
std::int64_t realtimeLessMono()
{
    timespec r{}, m{};
    clock_gettime(CLOCK_REALTIME, &r);
    clock_gettime(CLOCK_MONOTONIC, &m);
    return (std::int64_t(r.tv_sec) - m.tv_sec) * 1000000000 + (r.tv_nsec - m.tv_nsec);
}

}  // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(2, std::atoi(argv[1])) : 40;
    const int warmUp = argc > 2 ? std::max(1, std::atoi(argv[2])) : 60;
    const bool debug = std::getenv("LINK_FAIRNESS_DEBUG") != nullptr;
    if (::geteuid() != 0) {
        std::printf("link_fairness: SKIP (needs root: namespaces and TUN devices)\n");
        return 0;
    }
    const std::vector<const Profile*> profiles{&kCable, &kCable, &kGood, &kBusy, &kPowerSaving};
    const std::string conNs = std::string(kPrefix) + "-con";
    Emulator emu(std::random_device{}());
    bool ok = addNamespace(conNs);
    for (std::size_t i = 0; ok && i < profiles.size(); ++i) {
        auto l = std::make_unique<Link>();
        l->profile = *profiles[i];
        l->ns = std::string(kPrefix) + "-" + std::to_string(i);
        l->address = "198.18.7." + std::to_string(11 + i);
        ::inet_pton(AF_INET, l->address.c_str(), &l->addressNet);
        ok = addNamespace(l->ns) && (l->tun = tunIn(l->ns, "lft0")) >= 0
             && run("ip -n " + l->ns + " addr add " + l->address + "/24 dev lft0")
             && run("ip -n " + l->ns + " link set lft0 up");
        emu.links.push_back(std::move(l));
    }
    ok = ok && (emu.consoleTun = tunIn(conNs, "lft0")) >= 0
         && run("ip -n " + conNs + " addr add " + kConsoleAddress + "/24 dev lft0")
         && run("ip -n " + conNs + " link set lft0 up");
    const auto cleanup = [&] {
        emu.stop();
        run("ip netns del " + conNs);
        for (auto& l : emu.links)
            run("ip netns del " + l->ns);
    };
    if (!ok) {
        std::printf("link_fairness: could not build the links (ip, /dev/net/tun)\n");
        cleanup();
        return 1;
    }
    emu.start();

    // The console, in its namespace, on this thread.
    const int there = openNamespace(conNs);
    if (there < 0 || ::setns(there, CLONE_NEWNET) != 0) {
        cleanup();
        return 1;
    }
    const bool rt = realTime(5);
    const auto app = unattendedApplication();
    auto console = std::make_unique<console::Console>();
    console->start();
    ServerEndpoint& server = *console->form()->server;
    const int webPort = console->webPort();
    std::vector<Buzz> buzzes;
    QObject::connect(&server, &ServerEndpoint::DataArrived, [&] {
        if (server.GetData() == "QD")
            buzzes.push_back({server.GetClient(), server.arrivalTime().time_since_epoch().count(),
                              server.pressTime().time_since_epoch().count(),
                              server.pressStamp().time_since_epoch().count(), server.pressClamped()});
    });

    std::mt19937 random(std::random_device{}());
    std::uniform_real_distribution<double> drift(-40, 40);
    std::vector<std::unique_ptr<Page>> pages;
    for (std::size_t i = 0; i < emu.links.size(); ++i) {
        pages.push_back(std::make_unique<Page>(emu.links[i]->ns, "p" + std::to_string(i), drift(random),
                                               double(monoNs()) / 1e6 - 1000.0 * (i + 1)));
        pages.back()->start(webPort);
    }
    if (!pumpUntil([&] { return std::all_of(pages.begin(), pages.end(), [](auto& p) { return p->joined(); })
                                && server.connectionCount() == pages.size(); }, 10000)) {
        std::printf("link_fairness: the pages did not join\n");
        pages.clear();
        console.reset();
        cleanup();
        return 1;
    }
    std::fprintf(stderr, "link_fairness: %d s for the pages' clocks%s...\n", warmUp,
                 rt ? "" : " (real-time scheduling refused: timings share the machine)");
    pumpFor(warmUp * 1000);

    struct Pair {
        int a, b;
        std::vector<int> gaps;
        bool spikes;
    };
    const std::vector<int> allGaps{1, 5, 10, 20, 50};
    const std::vector<Pair> pairs{{0, 1, {1}, false}, {0, 2, allGaps, false}, {0, 3, allGaps, true},
                                  {2, 3, allGaps, true}, {3, 4, allGaps, true}};
    std::printf("link_fairness: %d rounds per cell; %% of rounds the first presser won (arrival order -> "
                "estimated press)\n\n",
                rounds);
    std::printf("| pair | G = 1 ms | 5 ms | 10 ms | 20 ms | 50 ms |\n|---|---|---|---|---|---|\n");
    int totalRounds = 0, arrivalWins = 0, pressWins = 0, lost = 0, swaps = 0;
    std::map<int, std::pair<int, int>> byGapArrival, byGapPress;   // gap: wins, rounds
    bool goalsMet = true;
    std::string misses;
    for (const Pair& pair : pairs) {
        std::string line = std::string("| ") + emu.links[pair.a]->profile.name + "-"
                           + emu.links[pair.b]->profile.name + (pair.spikes ? " *" : "") + " |";
        for (int gap : allGaps) {
            if (std::find(pair.gaps.begin(), pair.gaps.end(), gap) == pair.gaps.end()) {
                line += " |";
                continue;
            }
            int byArrival = 0, byPress = 0, counted = 0;
            for (int r = 0; r < rounds; ++r) {
                const bool aFirst = r % 2 == 0;
                Page& first = *pages[aFirst ? pair.a : pair.b];
                Page& second = *pages[aFirst ? pair.b : pair.a];
                console->form()->nextRound->click();
                buzzes.clear();
                pumpFor(20);
                const std::int64_t t = monoNs() + 150000000 + std::int64_t(random() % 50) * 1000000;
                first.pressAt(t);
                second.pressAt(t + std::int64_t(gap) * 1000000);
                if (!pumpUntil([&] { return buzzes.size() >= 2 && console->buzzOrder().size() >= 2; }, 2000)) {
                    ++lost;
                    continue;
                }
                ++counted;
                // Judged by when each really pressed: the one scheduled
                // first may have been woken late.
                const bool swapped = second.pressed() < first.pressed();
                swaps += swapped;
                const std::string firstPeer = swapped ? second.peer() : first.peer();
                const Buzz& earliest = buzzes[0].arrived <= buzzes[1].arrived ? buzzes[0] : buzzes[1];
                byArrival += earliest.peer == firstPeer;
                byPress += console->buzzOrder().front() == firstPeer;
                if (debug) {
                    // Each buzz: its stamp's error, its arrival after the press, its estimate's error (ms).
                    const std::int64_t shift = realtimeLessMono();
                    for (const Buzz& b : buzzes) {
                        const Page& p = b.peer == first.peer() ? first : second;
                        const double truth = double(p.pressed() + shift);
                        std::fprintf(stderr, "%s G=%d %s stamp%+.2f arrival%+.2f estimate%+.2f%s%s\n",
                                     line.c_str(), gap, b.peer.c_str(), (double(b.stamp) - truth) / 1e6,
                                     (double(b.arrived) - truth) / 1e6, (double(b.pressed) - truth) / 1e6,
                                     b.clamped ? " clamped" : "",
                                     console->buzzOrder().front() == firstPeer ? "" : "  LOST");
                    }
                }
                pumpFor(30);
            }
            const auto pct = [&](int wins) { return counted ? 100.0 * wins / counted : 0.0; };
            char cell[64];
            std::snprintf(cell, sizeof cell, " %.0f%% -> %.1f%% |", pct(byArrival), pct(byPress));
            line += cell;
            totalRounds += counted;
            arrivalWins += byArrival;
            pressWins += byPress;
            byGapArrival[gap].first += byArrival;
            byGapArrival[gap].second += counted;
            byGapPress[gap].first += byPress;
            byGapPress[gap].second += counted;
            const bool cableGood = pair.a == 0 && pair.b == 2 && gap == 1;
            if ((cableGood && pct(byPress) < 95) || (!pair.spikes && gap >= 5 && pct(byPress) < 97)) {
                goalsMet = false;
                misses += std::string(" ") + emu.links[pair.a]->profile.name + "-" + emu.links[pair.b]->profile.name
                          + "@" + std::to_string(gap);
            }
        }
        std::printf("%s\n", line.c_str());
        std::fflush(stdout);
    }
    const auto pct = [](int wins, int of) { return of ? 100.0 * wins / of : 0.0; };
    std::printf("\n* busy Wi-Fi: 5%% of its packets come 50..150 ms late; a Buzz caught in one loses.\n");
    for (const auto& [gap, a] : byGapArrival)
        std::printf("G = %d ms: %.1f%% -> %.1f%%\n", gap, pct(a.first, a.second),
                    pct(byGapPress[gap].first, byGapPress[gap].second));
    const double overall = pct(pressWins, totalRounds);
    std::printf("overall: arrival order %.1f%%, estimated press %.1f%% (%d rounds; %d lost; %d pressed in the "
                "other order than scheduled; emulator late >1 ms: %lld packets)\n",
                pct(arrivalWins, totalRounds), overall, totalRounds, lost, swaps, (long long)emu.lateOver1ms());
    if (overall < 96)
        goalsMet = false;
    std::printf("goals (cable-good at 1 ms >= 95%%, pairs without spikes at >= 5 ms >= 97%%, overall >= 96%%): "
                "%s%s\n",
                goalsMet ? "met" : "missed:", misses.c_str());

    pages.clear();
    console.reset();
    cleanup();
    return 0;
}
