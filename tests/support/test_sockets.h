// The few socket calls test peers make that Winsock spells differently: each
// is the POSIX call itself on POSIX systems.
//
// Public: part of test_support's interface, for its users.
#pragma once

#ifdef _WIN32
#include "socket_sys.h"
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <cstddef>
#ifdef _WIN32
#include <set>
#endif

namespace testsock {

#ifdef _WIN32
inline constexpr int kNoSignal = 0;   // Windows raises none

// Winsock must be started before a test's first socket.
inline int openSocket(int type)
{
    sock::startup();
    return static_cast<int>(::socket(AF_INET, type, 0));
}

inline std::set<int>& nonBlockingSockets();

inline void closeSocket(int fd)
{
    nonBlockingSockets().erase(fd);
    ::closesocket(static_cast<SOCKET>(fd));
}

inline void setBlocking(int fd, bool blocking)
{
    u_long nonBlocking = blocking ? 0 : 1;
    ::ioctlsocket(static_cast<SOCKET>(fd), FIONBIO, &nonBlocking);
}

// Sockets made non-blocking here stay so through receiveNow and sendNow,
// which Windows cannot ask about.
inline std::set<int>& nonBlockingSockets()
{
    static std::set<int> sockets;
    return sockets;
}

inline void setNonBlocking(int fd)
{
    setBlocking(fd, false);
    nonBlockingSockets().insert(fd);
}

inline int openNonBlocking(int type)
{
    const int fd = openSocket(type);
    setNonBlocking(fd);
    return fd;
}

// Two connected non-blocking stream sockets; a loopback TCP connection,
// Windows having no socket pairs.
inline bool streamPair(int fds[2])
{
    const SOCKET listener = static_cast<SOCKET>(openSocket(SOCK_STREAM));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int len = sizeof a;
    bool ok = ::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(listener, 1) == 0
              && ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len) == 0;
    const SOCKET nearEnd = static_cast<SOCKET>(openSocket(SOCK_STREAM));
    ok = ok && ::connect(nearEnd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    const SOCKET farEnd = ok ? ::accept(listener, nullptr, nullptr) : INVALID_SOCKET;
    ::closesocket(listener);
    if (farEnd == INVALID_SOCKET) {
        ::closesocket(nearEnd);
        return false;
    }
    const int on = 1;
    ::setsockopt(nearEnd, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
    ::setsockopt(farEnd, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
    fds[0] = static_cast<int>(nearEnd);
    fds[1] = static_cast<int>(farEnd);
    setNonBlocking(fds[0]);
    setNonBlocking(fds[1]);
    return true;
}

inline bool connectionPending() { return ::WSAGetLastError() == WSAEWOULDBLOCK; }

// events: POLLIN or POLLOUT; WSAPoll takes only their normal-data parts.
inline int pollOne(int fd, short events, int timeoutMs)
{
    WSAPOLLFD p{static_cast<SOCKET>(fd),
                short((events & POLLIN ? POLLRDNORM : 0) | (events & POLLOUT ? POLLWRNORM : 0)), 0};
    return ::WSAPoll(&p, 1, timeoutMs);
}

// The events of `events` (POLLIN, POLLOUT) that hold now or within the time,
// with POLLHUP and POLLERR; 0 for none.
inline short pollEvents(int fd, short events, int timeoutMs)
{
    WSAPOLLFD p{static_cast<SOCKET>(fd),
                short((events & POLLIN ? POLLRDNORM : 0) | (events & POLLOUT ? POLLWRNORM : 0)), 0};
    if (::WSAPoll(&p, 1, timeoutMs) <= 0)
        return 0;
    return short((p.revents & POLLRDNORM ? POLLIN : 0) | (p.revents & POLLWRNORM ? POLLOUT : 0)
                 | (p.revents & (POLLHUP | POLLERR)));
}

// The peers' sockets block; these calls make one exception, keeping the
// call's own error for wouldBlock().
inline long receiveNow(int fd, char* buffer, std::size_t length)
{
    setBlocking(fd, false);
    const int n = ::recv(static_cast<SOCKET>(fd), buffer, int(length), 0);
    const int error = ::WSAGetLastError();
    if (nonBlockingSockets().count(fd) == 0)
        setBlocking(fd, true);
    ::WSASetLastError(error);
    return n;
}

inline long sendNow(int fd, const char* data, std::size_t length)
{
    setBlocking(fd, false);
    const int n = ::send(static_cast<SOCKET>(fd), data, int(length), 0);
    const int error = ::WSAGetLastError();
    if (nonBlockingSockets().count(fd) == 0)
        setBlocking(fd, true);
    ::WSASetLastError(error);
    return n;
}

// After a failed call: only that nothing was ready.
inline bool wouldBlock() { return ::WSAGetLastError() == WSAEWOULDBLOCK; }
#else
inline constexpr int kNoSignal = MSG_NOSIGNAL;

inline int openSocket(int type) { return ::socket(AF_INET, type, 0); }
inline void closeSocket(int fd) { ::close(fd); }
inline int openNonBlocking(int type) { return ::socket(AF_INET, type | SOCK_NONBLOCK, 0); }

inline void setNonBlocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

// Two connected non-blocking stream sockets.
inline bool streamPair(int fds[2]) { return ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, fds) == 0; }
inline bool connectionPending() { return errno == EINPROGRESS; }

inline int pollOne(int fd, short events, int timeoutMs)
{
    pollfd p{fd, events, 0};
    return ::poll(&p, 1, timeoutMs);
}

inline short pollEvents(int fd, short events, int timeoutMs)
{
    pollfd p{fd, events, 0};
    return ::poll(&p, 1, timeoutMs) > 0 ? p.revents : 0;
}

inline long receiveNow(int fd, char* buffer, std::size_t length)
{
    return ::recv(fd, buffer, length, MSG_DONTWAIT);
}

inline long sendNow(int fd, const char* data, std::size_t length)
{
    return ::send(fd, data, length, MSG_NOSIGNAL | MSG_DONTWAIT);
}

inline bool wouldBlock() { return errno == EAGAIN || errno == EWOULDBLOCK; }
#endif

}  // namespace testsock
