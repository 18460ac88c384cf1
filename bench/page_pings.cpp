// Page pings: what a room of contestant pages that ping every 200 ms (to
// keep a phone's Wi-Fi awake and its clock fitted) costs the console. The
// console's own code runs on this process's main thread in a network
// namespace of its own; one client thread holds N pages (raw WebSockets, as
// a page sends them). The console's thread CPU time is measured over the
// same span twice, with the pages joined and silent (the baseline) and with
// them pinging, and the pongs' round trips as the client saw them.
//
//   build/bench/page_pings [pages, 1000] [seconds, 10]
#include "bench_support.h"
#include "browser_peer.h"
#include "console_app.h"
#include "console_form.h"
#include "own_network.h"
#include "server_endpoint.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

std::int64_t monoNs()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return std::int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

std::int64_t threadCpuNs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return std::int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// Runs the loop for `ms`, waiting as the program's own loop does, so that
// the thread's CPU time is the console's work alone.
void pumpFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// N pages on one thread: joined, then silent or pinging every 200 ms each,
// spread evenly. Round trips of the pongs (µs), as seen here.
class Pages
{
public:
    Pages(int n, int port) : n_(n), port_(port) {}
    ~Pages() { stop(); }

    void start()
    {
        thread_ = std::thread([this] { loop(); });
    }
    void stop()
    {
        running_ = false;
        if (thread_.joinable())
            thread_.join();
    }
    std::atomic<int> joined{0};
    std::atomic<bool> pinging{false};
    std::vector<std::int64_t> takeRoundTrips()
    {
        collect_ = true;
        while (collect_)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return std::move(taken_);
    }
    std::atomic<long> pongs{0};

private:
    void loop()
    {
        std::vector<int> fds;
        const std::string host = "127.0.0.1:" + std::to_string(port_);
        const std::string head = BrowserPeer::request("GET", "/play", host, "http://" + host, true);
        for (int i = 0; i < n_; ++i) {
            const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            const int on = 1;
            ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(std::uint16_t(port_));
            a.sin_addr.s_addr = htonl(0x7f000001);
            if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::send(s, head.data(), head.size(), 0) < 0) {
                ::close(s);
                continue;
            }
            // The answer's head, read whole before the next (blocking, short).
            std::string in;
            char c;
            while (in.size() < 4 || in.compare(in.size() - 4, 4, "\r\n\r\n") != 0) {
                if (::recv(s, &c, 1, 0) != 1)
                    break;
                in += c;
            }
            const std::string name = BrowserPeer::frame(BrowserPeer::kText, "XSp" + std::to_string(i));
            ::send(s, name.data(), name.size(), 0);
            ::fcntl(s, F_SETFL, O_NONBLOCK);
            fds.push_back(s);
            ++joined;
        }
        const int ep = ::epoll_create1(EPOLL_CLOEXEC);
        for (std::size_t i = 0; i < fds.size(); ++i) {
            epoll_event e{};
            e.events = EPOLLIN;
            e.data.u64 = i;
            ::epoll_ctl(ep, EPOLL_CTL_ADD, fds[i], &e);
        }
        std::vector<std::int64_t> sentAt(fds.size(), 0);
        std::vector<std::int64_t> trips;
        const std::int64_t period = 200000000;
        std::int64_t next = monoNs();
        std::size_t turn = 0;
        epoll_event events[256];
        char buffer[65536];
        while (running_) {
            const std::int64_t now = monoNs();
            if (pinging && now >= next && !fds.empty()) {
                // One page's ping each period / N, so the load is even.
                const std::string ping = BrowserPeer::frame(
                    BrowserPeer::kText, "{\"ping\":" + std::to_string(turn) + ",\"t\":" + std::to_string(now / 1e6) + "}");
                ::send(fds[turn % fds.size()], ping.data(), ping.size(), MSG_NOSIGNAL);
                sentAt[turn % fds.size()] = now;
                ++turn;
                next += period / std::int64_t(fds.size());
                if (next < now - period)
                    next = now;
                continue;
            }
            const int waitMs = pinging ? 0 : 5;
            const int k = ::epoll_wait(ep, events, 256, waitMs);
            for (int i = 0; i < k; ++i) {
                const std::size_t at = events[i].data.u64;
                const ssize_t got = ::recv(fds[at], buffer, sizeof buffer, 0);
                if (got > 0 && std::string_view(buffer, std::size_t(got)).find("\"pong\"") != std::string_view::npos
                    && sentAt[at]) {
                    trips.push_back((monoNs() - sentAt[at]) / 1000);
                    sentAt[at] = 0;
                    ++pongs;
                }
            }
            if (collect_) {
                taken_ = std::move(trips);
                trips.clear();
                collect_ = false;
            }
        }
        for (int s : fds)
            ::close(s);
        ::close(ep);
    }

    int n_, port_;
    std::thread thread_;
    std::atomic<bool> running_{true};
    std::atomic<bool> collect_{false};
    std::vector<std::int64_t> taken_;
};

std::int64_t percentile(std::vector<std::int64_t> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, std::size_t(p * double(v.size())))];
}

}  // namespace

int main(int argc, char** argv)
{
    const int n = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1000;
    const int seconds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 10;
    if (!own_network::enter()) {
        std::printf("page_pings: SKIP (no network namespace of its own)\n");
        return 0;
    }
    rlimit l{};
    ::getrlimit(RLIMIT_NOFILE, &l);
    l.rlim_cur = l.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &l);
    const auto app = unattendedApplication();
    console::Console console;
    console.start();
    ServerEndpoint& server = *console.form()->server;
    Pages pages(n, console.webPort());
    pages.start();
    QElapsedTimer t;
    t.start();
    while ((pages.joined < n || server.connectionCount() < std::size_t(n)) && t.elapsed() < 120000)
        pumpFor(50);
    pumpFor(2000);
    std::printf("page_pings: %zu pages joined; console thread CPU over %d s (%% of one core)\n",
                server.connectionCount(), seconds);

    const auto measure = [&](bool pinging) {
        pages.pinging = pinging;
        pumpFor(1000);
        pages.takeRoundTrips();
        const long pongsBefore = pages.pongs;
        const std::int64_t cpu0 = threadCpuNs(), wall0 = monoNs();
        pumpFor(seconds * 1000);
        const double cpu = double(threadCpuNs() - cpu0) / double(monoNs() - wall0) * 100;
        const std::vector<std::int64_t> trips = pages.takeRoundTrips();
        std::printf("  %-28s %6.1f%%  pongs/s %7.0f  round trip us median %lld p99 %lld\n",
                    pinging ? "pinging every 200 ms:" : "silent (baseline):", cpu,
                    double(pages.pongs - pongsBefore) / seconds, (long long)percentile(trips, 0.5),
                    (long long)percentile(trips, 0.99));
    };
    measure(false);
    measure(true);
    measure(false);
    pages.stop();
    return 0;
}
