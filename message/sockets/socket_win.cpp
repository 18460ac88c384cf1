// Winsock 2 implementation of the socket seam.
//
// What differs from the POSIX one, and why:
// - Handles are SOCKETs: kernel handles, not the lowest free small numbers,
//   and a process has no open-file limit to run into (the system runs out of
//   memory first, which accept reports). Every socket is made not inheritable,
//   so a browser or guide the program starts never keeps a port open.
// - No kernel arrival stamp exists for TCP: a read is stamped with the system
//   clock at its finest just before the read (docs/architecture.md says what
//   the order then means).
// - Ports are bound exclusively: Windows would otherwise let a second program
//   that asks for reuse take over a port this one listens on.
// - The ReadySet has no handle the event loop could watch; it asks WSAPoll.
#ifndef _WIN32_WINNT
#define _WIN32_WINNT 0x0A00
#endif
#ifndef NTDDI_VERSION
#define NTDDI_VERSION 0x0A000003  // Windows 10 1703: TCP_INFO_v0
#endif
#include "socket_sys.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <mstcpip.h>
#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <atomic>
#include <climits>
#include <string>
#include <thread>
#include <vector>

namespace sock {
namespace {

// Options newer than the MinGW headers.
#ifndef TCP_KEEPCNT
constexpr int TCP_KEEPCNT = 16;
#endif
#ifndef TCP_MAXRT
constexpr int TCP_MAXRT = 5;
#endif
#ifndef SIO_UDP_CONNRESET
constexpr DWORD SIO_UDP_CONNRESET = _WSAIOW(IOC_VENDOR, 12);
#endif

SOCKET sk(Handle s) { return static_cast<SOCKET>(s); }

// Windows writes "socket error" into one per-thread slot; every failure
// below leaves its reason there for lastErrorText().
int lastError() { return ::WSAGetLastError(); }

bool wouldBlock(int error) { return error == WSAEWOULDBLOCK; }

SOCKET openSocket(int type, int protocol)
{
    return ::WSASocketW(AF_INET, type, protocol, nullptr, 0,
                        WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
}

bool makeNonBlocking(SOCKET s)
{
    u_long on = 1;
    return ::ioctlsocket(s, FIONBIO, &on) == 0;
}

void setInt(SOCKET s, int level, int name, int value)
{
    ::setsockopt(s, level, name, reinterpret_cast<const char*>(&value), sizeof value);
}

// Messages are a few bytes and every one is urgent: no waiting for the
// previous one's acknowledgement.
void sendPromptly(SOCKET s)
{
    setInt(s, IPPROTO_TCP, TCP_NODELAY, 1);
}

// As on Linux: idle connections probed after 10 s, every 5 s, given up after 3
// unanswered probes; unacknowledged data given up after 20 s. Windows before
// 10 (1703) knows no probe count and uses its own (10); the departure then
// shows later, but it shows.
void noticeDeadPeers(SOCKET s)
{
    tcp_keepalive k{};
    k.onoff = 1;
    k.keepalivetime = 10000;
    k.keepaliveinterval = 5000;
    DWORD returned = 0;
    ::WSAIoctl(s, SIO_KEEPALIVE_VALS, &k, sizeof k, nullptr, 0, &returned, nullptr, nullptr);
    setInt(s, IPPROTO_TCP, TCP_KEEPCNT, 3);
    setInt(s, IPPROTO_TCP, TCP_MAXRT, 20);
}

// An address nobody else may bind while this program holds it.
void bindExclusively(SOCKET s)
{
    setInt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, 1);
}

sockaddr_in ipv4(std::uint32_t networkOrderAddress, int port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = networkOrderAddress;
    a.sin_port = htons(static_cast<u_short>(port));
    return a;
}

int clampLength(std::size_t length)
{
    return static_cast<int>(std::min<std::size_t>(length, INT_MAX));
}

// inet_aton's grammar, which the POSIX build takes addresses with: one to
// four parts, each decimal, octal (leading 0) or hexadecimal (0x), the last
// filling the bytes left; after it the end of the text or white space.
bool parseDottedAddress(const char* p, std::uint32_t& networkOrder)
{
    std::uint32_t parts[4] = {};
    int count = 0;
    for (;;) {
        if (*p < '0' || *p > '9')
            return false;
        unsigned base = 10;
        if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
            base = 16;
            p += 2;
        } else if (p[0] == '0') {
            base = 8;
        }
        std::uint64_t value = 0;
        int digits = 0;
        for (;; ++p, ++digits) {
            unsigned digit;
            if (*p >= '0' && *p <= '9')
                digit = unsigned(*p - '0');
            else if (base == 16 && *p >= 'a' && *p <= 'f')
                digit = unsigned(*p - 'a' + 10);
            else if (base == 16 && *p >= 'A' && *p <= 'F')
                digit = unsigned(*p - 'A' + 10);
            else
                break;
            if (digit >= base)
                return false;   // an 8 or 9 in an octal part
            value = value * base + digit;
            if (value > 0xFFFFFFFFu)
                return false;
        }
        if (digits == 0)
            return false;       // "0x" with nothing after it
        if (*p != '.') {
            parts[count++] = static_cast<std::uint32_t>(value);
            break;
        }
        if (count == 3 || value > 0xFF)
            return false;
        parts[count++] = static_cast<std::uint32_t>(value);
        ++p;
    }
    const char c = *p;
    if (c != '\0' && c != ' ' && c != '\t' && c != '\n' && c != '\v' && c != '\f' && c != '\r')
        return false;
    static constexpr std::uint32_t kLastPartMax[] = {0xFFFFFFFFu, 0xFFFFFFu, 0xFFFFu, 0xFFu};
    if (parts[count - 1] > kLastPartMax[count - 1])
        return false;
    std::uint32_t hostOrder = parts[count - 1];
    for (int i = 0; i < count - 1; ++i)
        hostOrder |= parts[i] << (24 - 8 * i);
    networkOrder = htonl(hostOrder);
    return true;
}

// The system clock's finest reading, in nanoseconds since the Unix epoch.
ArrivalNs preciseNowNs()
{
    FILETIME t{};
    ::GetSystemTimePreciseAsFileTime(&t);
    const std::uint64_t ticks = (std::uint64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime;
    constexpr std::uint64_t kUnixEpochTicks = 116444736000000000ull;  // 1601 to 1970, in 100 ns
    return ArrivalNs(ticks - kUnixEpochTicks) * 100;
}

}  // namespace

bool startup()
{
    static const int failure = [] {
        WSADATA data{};
        return ::WSAStartup(MAKEWORD(2, 2), &data);
    }();
    if (failure != 0)
        ::WSASetLastError(failure);
    return failure == 0;
}

void keepStampingArrivals()
{
    // Nothing to keep: reads are stamped by the clock, which never stops.
}

std::string lastErrorText()
{
    // The system's own wording, in the language of its installation, as GBK
    // like every other text (what GBK cannot hold shows as "?"). Code page 936
    // is GBK on Windows; the seam converts here so it needs no layer above.
    const DWORD error = static_cast<DWORD>(lastError());
    wchar_t* message = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<wchar_t*>(&message), 0, nullptr);
    std::wstring wide = length > 0 ? std::wstring(message, length) : std::wstring();
    if (message)
        ::LocalFree(message);
    const auto blank = [](wchar_t c) { return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n'; };
    while (!wide.empty() && blank(wide.back()))
        wide.pop_back();
    std::size_t first = 0;
    while (first < wide.size() && blank(wide[first]))
        ++first;
    wide.erase(0, first);
    if (wide.empty())
        return "error " + std::to_string(error);
    const int size = ::WideCharToMultiByte(936, 0, wide.data(), int(wide.size()), nullptr, 0, "?", nullptr);
    std::string text(std::size_t(size > 0 ? size : 0), '\0');
    if (size > 0)
        ::WideCharToMultiByte(936, 0, wide.data(), int(wide.size()), text.data(), size, "?", nullptr);
    return text;
}

Handle listenTcp(int port, std::string& why)
{
    const SOCKET s = openSocket(SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) {
        why = lastErrorText();
        return kInvalidSocket;
    }
    // A console closed and started again at once binds while its old
    // connections linger in TIME_WAIT without asking for reuse on Windows;
    // exclusive use keeps a second program from taking the port.
    bindExclusively(s);
    const sockaddr_in addr = ipv4(htonl(INADDR_ANY), port);
    if (::bind(s, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0
        || ::listen(s, SOMAXCONN) != 0 || !makeNonBlocking(s)) {
        why = lastErrorText();
        ::closesocket(s);
        return kInvalidSocket;
    }
    why.clear();
    return static_cast<Handle>(s);
}

int localPort(Handle s)
{
    sockaddr_in addr{};
    int len = sizeof addr;
    if (::getsockname(sk(s), reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        return -1;
    return ntohs(addr.sin_port);
}

Handle acceptOne(Handle listener, AcceptResult& result)
{
    const SOCKET s = ::accept(sk(listener), nullptr, nullptr);
    if (s != INVALID_SOCKET) {
        // An accepted socket takes its listener's properties, but not
        // reliably its inheritance: say it again.
        ::SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
        makeNonBlocking(s);
        sendPromptly(s);
        noticeDeadPeers(s);
        setInt(s, SOL_SOCKET, SO_SNDBUF, kAcceptedSendBuffer);
        result = AcceptResult::Accepted;
        return static_cast<Handle>(s);
    }
    switch (lastError()) {
    case WSAEWOULDBLOCK:
    case WSAEINTR:
    case WSAECONNRESET:   // the peer gave up before it was taken
    case WSAECONNABORTED:
        result = AcceptResult::NothingWaiting;
        break;
    case WSAEMFILE:
    case WSAENOBUFS:
        result = AcceptResult::OutOfResources;
        break;
    default:
        result = AcceptResult::Failed;
        break;
    }
    return kInvalidSocket;
}

bool leavesTooFewDescriptors(Handle)
{
    // Sockets are kernel handles with no per-process limit below the
    // system's memory, which accept() reports as OutOfResources; the
    // program's own handles never compete with them for numbers.
    return false;
}

bool peerAddress(Handle s, std::string& out)
{
    sockaddr_in addr{};
    int len = sizeof addr;
    if (::getpeername(sk(s), reinterpret_cast<sockaddr*>(&addr), &len) != 0
        || addr.sin_family != AF_INET)
        return false;
    out = dottedIPv4(addr.sin_addr.s_addr);
    out += ':';
    out += std::to_string(ntohs(addr.sin_port));
    return true;
}

bool localAddress(Handle s, std::string& out)
{
    sockaddr_in addr{};
    int len = sizeof addr;
    if (::getsockname(sk(s), reinterpret_cast<sockaddr*>(&addr), &len) != 0 || addr.sin_family != AF_INET)
        return false;
    out = dottedIPv4(addr.sin_addr.s_addr);
    out += ':';
    out += std::to_string(ntohs(addr.sin_port));
    return true;
}

std::string hostName()
{
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0)
        return {};
    return name;
}

std::int64_t minRtt(Handle s)
{
    // TCP_INFO_v0's layout, spelled out: MinGW declares it only for builds
    // aimed at Windows 10 1703 and later, and older systems (and Wine) refuse
    // SIO_TCP_INFO, which leaves the figure unknown.
    struct TcpInfoV0 {
        int state;
        ULONG mss;
        ULONG64 connectionTimeMs;
        BOOLEAN timestampsEnabled;
        ULONG rttUs, minRttUs, bytesInFlight, cwnd, sndWnd, rcvWnd, rcvBuf;
        ULONG64 bytesOut, bytesIn;
        ULONG bytesReordered, bytesRetrans, fastRetrans, dupAcksIn, timeoutEpisodes;
        UCHAR synRetrans;
    } info{};
#ifndef SIO_TCP_INFO
    constexpr DWORD SIO_TCP_INFO = _WSAIORW(IOC_VENDOR, 39);
#endif
    DWORD version = 0, returned = 0;
    if (::WSAIoctl(sk(s), SIO_TCP_INFO, &version, sizeof version, &info, sizeof info, &returned, nullptr, nullptr)
            != 0
        || returned < offsetof(TcpInfoV0, minRttUs) + sizeof info.minRttUs)
        return 0;
    return info.minRttUs == ~ULONG(0) ? 0 : std::int64_t(info.minRttUs);
}

long receiveSome(Handle s, char* buffer, std::size_t length)
{
    const int n = ::recv(sk(s), buffer, clampLength(length), 0);
    if (n >= 0)
        return n;
    return wouldBlock(lastError()) ? kWouldBlock : kBroken;
}

ArrivalNs nowNs()
{
    return preciseNowNs();
}

long receiveStamped(Handle s, char* buffer, std::size_t length, ArrivalNs& arrived)
{
    // Windows keeps no arrival time for TCP. The data read was there before
    // the read began, so the clock is read just before it: the nearest this
    // side of the system can come to when the data arrived.
    const ArrivalNs before = preciseNowNs();
    const long n = receiveSome(s, buffer, length);
    arrived = n > 0 ? before : 0;
    return n;
}

long sendSome(Handle s, const char* data, std::size_t length)
{
    // Windows raises no signal for a peer that has gone.
    const int n = ::send(sk(s), data, clampLength(length), 0);
    if (n >= 0)
        return n;
    return wouldBlock(lastError()) ? kWouldBlock : kBroken;
}

bool parseIPv4(std::string_view host, std::uint32_t& address)
{
    const std::string text(host);   // a zero byte ends it, as in C
    std::uint32_t parsed = 0;
    if (!parseDottedAddress(text.c_str(), parsed))
        return false;
    address = parsed;
    return true;
}

// A lookup runs on a thread of its own (getaddrinfo blocks); the thread owns
// nothing but writes its answer here and then says it is done.
struct NameLookup::Request {
    std::string name;
    std::uint32_t address = 0;
    std::atomic<int> state{int(State::Running)};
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
                                   if (r->state.load(std::memory_order_acquire) == int(State::Running))
                                       return false;
                                   delete r;
                                   return true;
                               }),
                given.end());

    request_->name = std::string(name);
    Request* const r = request_;
    try {
        std::thread([r] {
            addrinfo hints{};
            hints.ai_family = AF_INET;
            hints.ai_socktype = SOCK_STREAM;
            addrinfo* found = nullptr;
            State outcome = State::Failed;
            if (::getaddrinfo(r->name.c_str(), nullptr, &hints, &found) == 0) {
                for (const addrinfo* a = found; a; a = a->ai_next) {
                    if (a->ai_family == AF_INET) {
                        r->address = reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr.s_addr;
                        outcome = State::Found;
                        break;
                    }
                }
                ::freeaddrinfo(found);
            }
            r->state.store(int(outcome), std::memory_order_release);
        }).detach();
    } catch (...) {
        delete request_;
        request_ = nullptr;
    }
}

NameLookup::~NameLookup()
{
    if (!request_)
        return;
    if (request_->state.load(std::memory_order_acquire) == int(State::Running)) {
        abandoned().push_back(request_);
        return;
    }
    delete request_;
}

NameLookup::State NameLookup::poll(std::uint32_t& address)
{
    if (!request_)
        return State::Failed;
    const auto state = State(request_->state.load(std::memory_order_acquire));
    if (state == State::Found)
        address = request_->address;
    return state;
}

Handle beginConnect(std::uint32_t address, int port, bool& inProgress)
{
    inProgress = false;
    const SOCKET s = openSocket(SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET)
        return kInvalidSocket;
    if (!makeNonBlocking(s)) {
        ::closesocket(s);
        return kInvalidSocket;
    }
    const sockaddr_in addr = ipv4(address, port);
    if (::connect(s, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        // Windows says "would block" where POSIX says "in progress".
        const int error = lastError();
        if (error != WSAEWOULDBLOCK && error != WSAEINPROGRESS) {
            ::closesocket(s);
            ::WSASetLastError(error);
            return kInvalidSocket;
        }
        inProgress = true;
    }
    sendPromptly(s);
    noticeDeadPeers(s);
    return static_cast<Handle>(s);
}

bool connectOutcome(Handle s)
{
    int err = 0;
    int len = sizeof err;
    if (::getsockopt(sk(s), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&err), &len) != 0 || err != 0)
        return false;
    // A failed attempt also wakes a write watcher on Windows; only a
    // connected socket has a peer.
    sockaddr_in peer{};
    int peerLength = sizeof peer;
    return ::getpeername(sk(s), reinterpret_cast<sockaddr*>(&peer), &peerLength) == 0;
}

Handle openUdp(int port, std::string& why)
{
    const SOCKET s = openSocket(SOCK_DGRAM, IPPROTO_UDP);
    if (s == INVALID_SOCKET) {
        why = lastErrorText();
        return kInvalidSocket;
    }
    setInt(s, SOL_SOCKET, SO_BROADCAST, 1);
    bindExclusively(s);
    // Windows reports a port-unreachable answer to an earlier datagram as a
    // reset on the next receive; a finder that has gone must not stop the
    // responder from hearing the next one.
    BOOL report = FALSE;
    DWORD returned = 0;
    ::WSAIoctl(s, SIO_UDP_CONNRESET, &report, sizeof report, nullptr, 0, &returned, nullptr, nullptr);
    const sockaddr_in addr = ipv4(htonl(INADDR_ANY), port);
    if (::bind(s, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 || !makeNonBlocking(s)) {
        why = lastErrorText();
        ::closesocket(s);
        return kInvalidSocket;
    }
    why.clear();
    return static_cast<Handle>(s);
}

long receiveDatagram(Handle s, char* buffer, std::size_t length, std::uint32_t& address, int& port)
{
    for (;;) {
        sockaddr_in from{};
        int len = sizeof from;
        const int n = ::recvfrom(sk(s), buffer, clampLength(length), 0,
                                 reinterpret_cast<sockaddr*>(&from), &len);
        const int error = n >= 0 ? 0 : lastError();
        if (n >= 0 || error == WSAEMSGSIZE) {
            address = from.sin_addr.s_addr;
            port = ntohs(from.sin_port);
            // Windows does not say how large a datagram that did not fit was;
            // one more than fitted marks it as too large all the same.
            return n >= 0 ? n : static_cast<long>(std::min<std::size_t>(length, LONG_MAX - 1)) + 1;
        }
        if (error == WSAECONNRESET)
            continue;   // an old datagram's unreachable answer, not this socket's failure
        return wouldBlock(error) ? kWouldBlock : kBroken;
    }
}

bool sendDatagram(Handle s, std::string_view bytes, std::uint32_t address, int port)
{
    const sockaddr_in to = ipv4(address, port);
    const int n = ::sendto(sk(s), bytes.data(), clampLength(bytes.size()), 0,
                           reinterpret_cast<const sockaddr*>(&to), sizeof to);
    return n >= 0 && static_cast<std::size_t>(n) == bytes.size();
}

std::string dottedIPv4(std::uint32_t address)
{
    const std::uint32_t h = ntohl(address);
    return std::to_string(h >> 24) + '.' + std::to_string((h >> 16) & 0xFF) + '.'
           + std::to_string((h >> 8) & 0xFF) + '.' + std::to_string(h & 0xFF);
}

std::int64_t steadyNs()
{
    static const LONGLONG frequency = [] {
        LARGE_INTEGER f{};
        ::QueryPerformanceFrequency(&f);
        return f.QuadPart;
    }();
    LARGE_INTEGER c{};
    ::QueryPerformanceCounter(&c);
    const LONGLONG seconds = c.QuadPart / frequency;
    const LONGLONG rest = c.QuadPart % frequency;
    return std::int64_t(seconds) * 1000000000 + std::int64_t(rest) * 1000000000 / frequency;
}

void closeSocket(Handle s)
{
    if (s != kInvalidSocket)
        ::closesocket(sk(s));
}

// Windows has no set of sockets the event loop could wait on as one handle:
// every ReadySet works as Kind::Poll, its owner watching each socket.
ReadySet::ReadySet(Kind)
{
}

ReadySet::~ReadySet() = default;

bool ReadySet::watch(Handle s)
{
    polled_.push_back({s, false});
    ++count_;
    return true;
}

void ReadySet::watchWrites(Handle s, bool on)
{
    for (Polled& p : polled_) {
        if (p.socket == s)
            p.writes = on;
    }
}

void ReadySet::unwatch(Handle s)
{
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
    if (polled_.empty())
        return;
    scratch_.resize(polled_.size() * sizeof(WSAPOLLFD));
    auto* p = reinterpret_cast<WSAPOLLFD*>(scratch_.data());
    // WSAPoll refuses requests beyond normal data; hang-ups and errors are
    // reported without being asked for.
    for (std::size_t i = 0; i < polled_.size(); ++i)
        p[i] = WSAPOLLFD{sk(polled_[i].socket),
                         short(POLLRDNORM | (polled_[i].writes ? POLLWRNORM : 0)), 0};
    int n = ::WSAPoll(p, ULONG(polled_.size()), 0);
    constexpr short kEnded = POLLHUP | POLLERR | POLLNVAL;
    // Reads are stamped in the order given here, so sockets that were ready
    // together are ordered by where the list starts: it starts one further on
    // at every call, so that no contestant wins such ties for having
    // connected first.
    static std::size_t rotation = 0;
    const std::size_t start = rotation++ % polled_.size();
    for (std::size_t k = 0; n > 0 && k < polled_.size(); ++k) {
        const std::size_t i = (start + k) % polled_.size();
        if (p[i].revents != 0) {
            // Windows never tells a peer's close apart from data: each reader
            // looks for the end.
            ready.push_back({polled_[i].socket, (p[i].revents & (POLLRDNORM | kEnded)) != 0,
                             (p[i].revents & POLLWRNORM) != 0, true});
            --n;
        }
    }
}

}  // namespace sock
