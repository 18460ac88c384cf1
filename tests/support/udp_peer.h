// A plain UDP socket on a loopback address for tests of finding the console:
// sends raw datagrams and reads what comes back, without the event loop.
//
// Public: part of test_support's interface, for its users.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <string_view>

class UdpPeer
{
public:
    // Bound to `address`:`port` (port 0: the system chooses).
    explicit UdpPeer(const char* address = "127.0.0.1", int port = 0)
    {
        fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        ::inet_pton(AF_INET, address, &a.sin_addr);
        a.sin_port = htons(static_cast<uint16_t>(port));
        bound_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
    }
    ~UdpPeer() { ::close(fd_); }
    UdpPeer(const UdpPeer&) = delete;
    UdpPeer& operator=(const UdpPeer&) = delete;

    bool isBound() const { return bound_; }
    int port() const { return port_; }
    int fd() const { return fd_; }

    bool sendTo(std::string_view bytes, int port, const char* address = "127.0.0.1")
    {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        ::inet_pton(AF_INET, address, &a.sin_addr);
        a.sin_port = htons(static_cast<uint16_t>(port));
        return ::sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a)
               == static_cast<ssize_t>(bytes.size());
    }

    // The next datagram within timeoutMs, or nothing; `from` and `fromPort`
    // get its sender.
    bool receive(std::string& datagram, int timeoutMs, std::string* from = nullptr, int* fromPort = nullptr)
    {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) <= 0)
            return false;
        char buffer[2048];
        sockaddr_in a{};
        socklen_t len = sizeof a;
        const ssize_t n = ::recvfrom(fd_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&a), &len);
        if (n < 0)
            return false;
        datagram.assign(buffer, static_cast<size_t>(n));
        if (from) {
            char ip[INET_ADDRSTRLEN] = {};
            ::inet_ntop(AF_INET, &a.sin_addr, ip, sizeof ip);
            *from = ip;
        }
        if (fromPort)
            *fromPort = ntohs(a.sin_port);
        return true;
    }

    // Datagrams waiting now, read and counted.
    int drain()
    {
        int n = 0;
        std::string d;
        while (receive(d, 0))
            ++n;
        return n;
    }

private:
    int fd_ = -1;
    int port_ = 0;
    bool bound_ = false;
};
