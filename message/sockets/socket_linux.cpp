// Linux implementation of the socket seam (internal to sockets/; callers
// include socket_sys.h). POSIX sockets, plus what only Linux (and glibc)
// has, which a backend for another system must replace: epoll for the ready
// set, SO_TIMESTAMPNS for the kernel's arrival stamps, getaddrinfo_a for name
// lookups that never block the loop, and TCP_INFO's least round trip
// (socket_linux_tcp_info.cpp, apart because of a header clash).
#include "socket_sys.h"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <locale.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#ifdef __linux__
#include <sys/epoll.h>
#endif
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <string>
#include <vector>

namespace sock {
namespace {

int fd(Handle s) { return static_cast<int>(s); }

bool makeNonBlocking(int f)
{
    const int flags = fcntl(f, F_GETFL, 0);
    return flags >= 0 && fcntl(f, F_SETFL, flags | O_NONBLOCK) == 0;
}

// Messages are a few bytes and every one is urgent (a buzz, a lock): send each
// at once instead of waiting for the previous one to be acknowledged.
void sendPromptly(int f)
{
    const int on = 1;
    setsockopt(f, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

// A peer whose cable is pulled or whose machine dies sends nothing more, and
// TCP alone would wait for ever on an idle connection (or some fifteen
// minutes on unacknowledged data). Idle connections are probed after 10 s,
// every 5 s, and given up after 3 unanswered probes; data unacknowledged for
// 20 s gives up too. Either way the socket reports an error and the
// departure, or the broken connection, shows within about 30 s.
void noticeDeadPeers(int f)
{
    const int on = 1;
    const int idleSeconds = 10;
    const int probeSeconds = 5;
    const int probes = 3;
    const unsigned unacknowledgedMs = 20000;
    setsockopt(f, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    setsockopt(f, IPPROTO_TCP, TCP_KEEPIDLE, &idleSeconds, sizeof idleSeconds);
    setsockopt(f, IPPROTO_TCP, TCP_KEEPINTVL, &probeSeconds, sizeof probeSeconds);
    setsockopt(f, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes);
    setsockopt(f, IPPROTO_TCP, TCP_USER_TIMEOUT, &unacknowledgedMs, sizeof unacknowledgedMs);
}

void raiseOpenFileLimit()
{
    rlimit lim{};
    if (getrlimit(RLIMIT_NOFILE, &lim) == 0 && lim.rlim_cur < lim.rlim_max) {
        lim.rlim_cur = lim.rlim_max;
        setrlimit(RLIMIT_NOFILE, &lim);
    }
}

// Asks the system to stamp every packet the socket receives with the time
// it reached the machine; a listener passes it on to what it accepts.
void stampArrivals(int s)
{
#ifdef SO_TIMESTAMPNS
    const int on = 1;
    setsockopt(s, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
#else
    (void)s;
#endif
}

sockaddr_in ipv4(std::uint32_t networkOrderAddress, int port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = networkOrderAddress;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    return a;
}

// Sends itself a datagram over loopback until the system stamps it, for at
// most about 100 ms, so that the first buzz of the night is stamped too.
void waitUntilStamping(int keeper)
{
    sockaddr_in self = ipv4(htonl(INADDR_LOOPBACK), 0);
    socklen_t len = sizeof self;
    if (::bind(keeper, reinterpret_cast<sockaddr*>(&self), sizeof self) != 0
        || ::getsockname(keeper, reinterpret_cast<sockaddr*>(&self), &len) != 0)
        return;
    for (int attempt = 0; attempt < 50; ++attempt) {
        const char probe = 0;
        if (::sendto(keeper, &probe, 1, 0, reinterpret_cast<sockaddr*>(&self), sizeof self) != 1)
            return;
        pollfd p{keeper, POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0)
            return;
        char c;
        ArrivalNs arrived = 0;
        if (receiveStamped(keeper, &c, 1, arrived) == 1 && arrived != 0)
            return;
        timespec pause{0, 2000000};
        ::nanosleep(&pause, nullptr);
    }
}

}  // namespace

bool startup()
{
    static const bool started = [] {
        raiseOpenFileLimit();
        return true;
    }();
    return started;
}

void keepStampingArrivals()
{
    // The system stamps received packets only while some socket asks for it,
    // and turns stamping on and off a moment late as the first such socket
    // opens and the last closes; data read in that moment has no stamp. One
    // socket asking from now to exit keeps it on.
    static const bool kept = [] {
        const int keeper = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (keeper < 0)
            return false;
        stampArrivals(keeper);
        waitUntilStamping(keeper);
        return true;
    }();
    (void)kept;
}

std::string lastErrorText()
{
    // The C locale's wording: plain ASCII, so it is valid GBK whatever locale
    // the GUI toolkit switched the process to (a Chinese UTF-8 locale would
    // give UTF-8 bytes that show as garbage in a GBK control).
    const int error = errno;
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t{});
    if (cLocale == locale_t{})
        return "error " + std::to_string(error);
    return strerror_l(error, cLocale);
}

Handle listenTcp(int port, std::string& why)
{
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) {
        why = lastErrorText();
        return kInvalidSocket;
    }
    // Lets a console closed and started again at once bind while its old
    // connections linger in TIME_WAIT; a second live listener still fails.
    const int on = 1;
    setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);

    const sockaddr_in addr = ipv4(htonl(INADDR_ANY), port);
    stampArrivals(s);
    if (::bind(s, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0
        || ::listen(s, SOMAXCONN) != 0 || !makeNonBlocking(s)) {
        why = lastErrorText();
        ::close(s);
        return kInvalidSocket;
    }
    why.clear();
    return s;
}

int localPort(Handle s)
{
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    if (::getsockname(fd(s), reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        return -1;
    return ntohs(addr.sin_port);
}

Handle acceptOne(Handle listener, AcceptResult& result)
{
    const int s = ::accept4(fd(listener), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (s >= 0) {
        sendPromptly(s);
        noticeDeadPeers(s);
        setsockopt(s, SOL_SOCKET, SO_SNDBUF, &kAcceptedSendBuffer, sizeof kAcceptedSendBuffer);
        result = AcceptResult::Accepted;
        return s;
    }
    switch (errno) {
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK:
#endif
    case EINTR:
    case ECONNABORTED:
    case EPROTO:
        result = AcceptResult::NothingWaiting;
        break;
    case EMFILE:
    case ENFILE:
    case ENOBUFS:
    case ENOMEM:
        result = AcceptResult::OutOfResources;
        break;
    default:
        result = AcceptResult::Failed;
        break;
    }
    return kInvalidSocket;
}

bool leavesTooFewDescriptors(Handle accepted)
{
    // Descriptors are handed out lowest first, so every one below the new
    // one is in use and at most (limit - accepted) are left.
    rlimit lim{};
    if (::getrlimit(RLIMIT_NOFILE, &lim) != 0 || lim.rlim_cur == RLIM_INFINITY)
        return false;
    return accepted + kReservedDescriptors >= static_cast<Handle>(lim.rlim_cur);
}

namespace {
bool addressText(const sockaddr_in& addr, std::string& out)
{
    if (addr.sin_family != AF_INET)
        return false;
    char ip[INET_ADDRSTRLEN];
    if (!::inet_ntop(AF_INET, &addr.sin_addr, ip, sizeof ip))
        return false;
    out = ip;
    out += ':';
    out += std::to_string(ntohs(addr.sin_port));
    return true;
}
}  // namespace

bool peerAddress(Handle s, std::string& out)
{
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    return ::getpeername(fd(s), reinterpret_cast<sockaddr*>(&addr), &len) == 0 && addressText(addr, out);
}

bool localAddress(Handle s, std::string& out)
{
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    return ::getsockname(fd(s), reinterpret_cast<sockaddr*>(&addr), &len) == 0 && addressText(addr, out);
}

std::string hostName()
{
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0)
        return {};
    return name;
}

long receiveSome(Handle s, char* buffer, std::size_t length)
{
    for (;;) {
        const ssize_t n = ::recv(fd(s), buffer, length, 0);
        if (n >= 0)
            return static_cast<long>(n);
        if (errno == EINTR)
            continue;
        return (errno == EAGAIN || errno == EWOULDBLOCK) ? kWouldBlock : kBroken;
    }
}

ArrivalNs nowNs()
{
    timespec t{};
    ::clock_gettime(CLOCK_REALTIME, &t);
    return ArrivalNs(t.tv_sec) * 1000000000 + t.tv_nsec;
}


long receiveStamped(Handle s, char* buffer, std::size_t length, ArrivalNs& arrived)
{
    arrived = 0;
#ifdef SO_TIMESTAMPNS
    iovec io{buffer, length};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timespec)) * 2];
    msghdr m{};
    m.msg_iov = &io;
    m.msg_iovlen = 1;
    m.msg_control = control;
    m.msg_controllen = sizeof control;
    for (;;) {
        const ssize_t n = ::recvmsg(fd(s), &m, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return (errno == EAGAIN || errno == EWOULDBLOCK) ? kWouldBlock : kBroken;
        for (cmsghdr* c = CMSG_FIRSTHDR(&m); c; c = CMSG_NXTHDR(&m, c)) {
            if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS) {
                timespec t{};
                std::memcpy(&t, CMSG_DATA(c), sizeof t);
                arrived = ArrivalNs(t.tv_sec) * 1000000000 + t.tv_nsec;
            }
        }
        return static_cast<long>(n);
    }
#else
    return receiveSome(s, buffer, length);
#endif
}

long sendSome(Handle s, const char* data, std::size_t length)
{
    for (;;) {
        const ssize_t n = ::send(fd(s), data, length, MSG_NOSIGNAL);
        if (n >= 0)
            return static_cast<long>(n);
        if (errno == EINTR)
            continue;
        return (errno == EAGAIN || errno == EWOULDBLOCK) ? kWouldBlock : kBroken;
    }
}

bool parseIPv4(std::string_view host, std::uint32_t& address)
{
    // inet_aton, unlike inet_pton, accepts the address followed by white space.
    const std::string text(host);
    in_addr parsed{};
    if (::inet_aton(text.c_str(), &parsed) == 0)
        return false;
    address = parsed.s_addr;
    return true;
}

// One getaddrinfo_a request and everything it points into, which must stay put
// until the system has finished with it.
struct NameLookup::Request {
    std::string name;
    addrinfo hints{};
    gaicb block{};
    gaicb* list[1] = {&block};
};

std::vector<NameLookup::Request*>& NameLookup::abandoned()
{
    static std::vector<Request*> requests;
    return requests;
}

NameLookup::NameLookup(std::string_view name) : request_(new Request)
{
    auto& given = abandoned();
    given.erase(std::remove_if(given.begin(), given.end(),
                                   [](Request* r) {
                                       if (::gai_error(&r->block) == EAI_INPROGRESS)
                                           return false;
                                       if (r->block.ar_result)
                                           ::freeaddrinfo(r->block.ar_result);
                                       delete r;
                                       return true;
                                   }),
                given.end());

    request_->name = std::string(name);
    request_->hints.ai_family = AF_INET;
    request_->hints.ai_socktype = SOCK_STREAM;
    request_->block.ar_name = request_->name.c_str();
    request_->block.ar_request = &request_->hints;
    sigevent none{};
    none.sigev_notify = SIGEV_NONE;
    if (::getaddrinfo_a(GAI_NOWAIT, request_->list, 1, &none) != 0) {
        delete request_;
        request_ = nullptr;
    }
}

NameLookup::~NameLookup()
{
    if (!request_)
        return;
    if (::gai_error(&request_->block) == EAI_INPROGRESS
        && ::gai_cancel(&request_->block) != EAI_CANCELED) {
        abandoned().push_back(request_);
        return;
    }
    if (request_->block.ar_result)
        ::freeaddrinfo(request_->block.ar_result);
    delete request_;
}

NameLookup::State NameLookup::poll(std::uint32_t& address)
{
    if (!request_)
        return State::Failed;
    const int status = ::gai_error(&request_->block);
    if (status == EAI_INPROGRESS)
        return State::Running;
    if (status != 0)
        return State::Failed;
    for (const addrinfo* a = request_->block.ar_result; a; a = a->ai_next) {
        if (a->ai_family == AF_INET) {
            address = reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr.s_addr;
            return State::Found;
        }
    }
    return State::Failed;
}

Handle beginConnect(std::uint32_t address, int port, bool& inProgress)
{
    inProgress = false;
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (s < 0)
        return kInvalidSocket;
    const sockaddr_in addr = ipv4(address, port);
    int r;
    do {
        r = ::connect(s, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
    } while (r != 0 && errno == EINTR);
    if (r != 0) {
        if (errno != EINPROGRESS) {
            ::close(s);
            return kInvalidSocket;
        }
        inProgress = true;
    }
    sendPromptly(s);
    noticeDeadPeers(s);
    return s;
}

bool connectOutcome(Handle s)
{
    int err = 0;
    socklen_t len = sizeof err;
    return ::getsockopt(fd(s), SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0;
}

Handle openUdp(int port, std::string& why)
{
    const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (s < 0) {
        why = lastErrorText();
        return kInvalidSocket;
    }
    const int on = 1;
    setsockopt(s, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    const sockaddr_in addr = ipv4(htonl(INADDR_ANY), port);
    if (::bind(s, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        why = lastErrorText();
        ::close(s);
        return kInvalidSocket;
    }
    why.clear();
    return s;
}

long receiveDatagram(Handle s, char* buffer, std::size_t length, std::uint32_t& address, int& port)
{
    sockaddr_in from{};
    for (;;) {
        socklen_t len = sizeof from;
        // MSG_TRUNC: the datagram's real size, so an oversized one is known as such.
        const ssize_t n = ::recvfrom(fd(s), buffer, length, MSG_TRUNC,
                                     reinterpret_cast<sockaddr*>(&from), &len);
        if (n >= 0) {
            address = from.sin_addr.s_addr;
            port = ntohs(from.sin_port);
            return static_cast<long>(n);
        }
        if (errno == EINTR)
            continue;
        return (errno == EAGAIN || errno == EWOULDBLOCK) ? kWouldBlock : kBroken;
    }
}

bool sendDatagram(Handle s, std::string_view bytes, std::uint32_t address, int port)
{
    const sockaddr_in to = ipv4(address, port);
    ssize_t n;
    do {
        n = ::sendto(fd(s), bytes.data(), bytes.size(), MSG_NOSIGNAL,
                     reinterpret_cast<const sockaddr*>(&to), sizeof to);
    } while (n < 0 && errno == EINTR);
    return n == static_cast<ssize_t>(bytes.size());
}

std::string dottedIPv4(std::uint32_t address)
{
    in_addr a{};
    a.s_addr = address;
    char ip[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &a, ip, sizeof ip);
    return ip;
}

std::int64_t steadyNs()
{
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return std::int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

void closeSocket(Handle s)
{
    if (s != kInvalidSocket)
        ::close(fd(s));
}

#ifdef __linux__
namespace {
// Readability, and the peer's close told apart from it.
constexpr std::uint32_t kEpollWatched = EPOLLIN | EPOLLRDHUP;
constexpr std::uint32_t kEpollEnded = EPOLLRDHUP | EPOLLHUP | EPOLLERR;
}  // namespace
#endif

ReadySet::ReadySet(Kind kind)
{
#ifdef __linux__
    if (kind == Kind::Best) {
        const int e = ::epoll_create1(EPOLL_CLOEXEC);
        if (e >= 0)
            handle_ = e;
    }
#else
    (void)kind;
#endif
}

ReadySet::~ReadySet()
{
    closeSocket(handle_);
}

bool ReadySet::watch(Handle s)
{
#ifdef __linux__
    if (handle_ != kInvalidSocket) {
        epoll_event e{};
        e.events = kEpollWatched;
        e.data.fd = fd(s);
        if (::epoll_ctl(fd(handle_), EPOLL_CTL_ADD, fd(s), &e) != 0)
            return false;
        ++count_;
        return true;
    }
#endif
    polled_.push_back({s, false});
    ++count_;
    return true;
}

void ReadySet::watchWrites(Handle s, bool on)
{
#ifdef __linux__
    if (handle_ != kInvalidSocket) {
        epoll_event e{};
        e.events = kEpollWatched | (on ? EPOLLOUT : 0u);
        e.data.fd = fd(s);
        ::epoll_ctl(fd(handle_), EPOLL_CTL_MOD, fd(s), &e);
        return;
    }
#endif
    for (Polled& p : polled_) {
        if (p.socket == s)
            p.writes = on;
    }
}

void ReadySet::unwatch(Handle s)
{
#ifdef __linux__
    if (handle_ != kInvalidSocket) {
        if (::epoll_ctl(fd(handle_), EPOLL_CTL_DEL, fd(s), nullptr) == 0)
            --count_;
        return;
    }
#endif
    const auto it = std::find_if(polled_.begin(), polled_.end(),
                                 [s](const Polled& p) { return p.socket == s; });
    if (it != polled_.end()) {
        polled_.erase(it);
        --count_;
    }
}

void ReadySet::take(std::vector<Ready>& ready)
{
    ready.clear();
    if (count_ == 0)
        return;
#ifdef __linux__
    if (handle_ != kInvalidSocket) {
        // Room for every watched socket, so one call takes the whole ready set
        // (level-triggered: asking again would only repeat what is unread).
        scratch_.resize(count_ * sizeof(epoll_event));
        auto* events = reinterpret_cast<epoll_event*>(scratch_.data());
        int n;
        do {
            n = ::epoll_wait(fd(handle_), events, static_cast<int>(count_), 0);
        } while (n < 0 && errno == EINTR);
        for (int i = 0; i < n; ++i) {
            const std::uint32_t e = events[i].events;
            ready.push_back({events[i].data.fd, (e & (EPOLLIN | kEpollEnded)) != 0,
                             (e & EPOLLOUT) != 0, (e & kEpollEnded) != 0});
        }
        return;
    }
#endif
    scratch_.resize(polled_.size() * sizeof(pollfd));
    auto* p = reinterpret_cast<pollfd*>(scratch_.data());
#ifdef POLLRDHUP
    constexpr short kPeerClosed = POLLRDHUP;
#else
    constexpr short kPeerClosed = 0;   // not told: every reader looks for the end
#endif
    constexpr short kEnded = kPeerClosed | POLLHUP | POLLERR;
    for (std::size_t i = 0; i < polled_.size(); ++i)
        p[i] = pollfd{fd(polled_[i].socket),
                      short(POLLIN | kPeerClosed | (polled_[i].writes ? POLLOUT : 0)), 0};
    int n;
    do {
        n = ::poll(p, polled_.size(), 0);
    } while (n < 0 && errno == EINTR);
    for (std::size_t i = 0; n > 0 && i < polled_.size(); ++i) {
        if (p[i].revents != 0) {
            ready.push_back({polled_[i].socket, (p[i].revents & (POLLIN | kEnded)) != 0,
                             (p[i].revents & POLLOUT) != 0,
                             kPeerClosed == 0 || (p[i].revents & kEnded) != 0});
            --n;
        }
    }
}

}  // namespace sock
