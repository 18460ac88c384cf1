// The few socket calls test peers make that Winsock spells differently: each
// is the POSIX call itself on POSIX systems.
#pragma once

#ifdef _WIN32
#include "socket_sys.h"
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <cstddef>

namespace testsock {

#ifdef _WIN32
inline constexpr int kNoSignal = 0;   // Windows raises none

// Winsock must be started before a test's first socket.
inline int openSocket(int type)
{
    sock::startup();
    return static_cast<int>(::socket(AF_INET, type, 0));
}

inline void closeSocket(int fd) { ::closesocket(static_cast<SOCKET>(fd)); }

inline void setBlocking(int fd, bool blocking)
{
    u_long nonBlocking = blocking ? 0 : 1;
    ::ioctlsocket(static_cast<SOCKET>(fd), FIONBIO, &nonBlocking);
}

inline int openNonBlocking(int type)
{
    const int fd = openSocket(type);
    setBlocking(fd, false);
    return fd;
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
    setBlocking(fd, true);
    ::WSASetLastError(error);
    return n;
}

inline long sendNow(int fd, const char* data, std::size_t length)
{
    setBlocking(fd, false);
    const int n = ::send(static_cast<SOCKET>(fd), data, int(length), 0);
    const int error = ::WSAGetLastError();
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
