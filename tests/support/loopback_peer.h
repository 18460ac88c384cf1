// A plain blocking TCP peer on 127.0.0.1 for endpoint tests: the far end of a
// connection, driven step by step by the test.
//
// Public: part of test_support's interface, for its users.
#pragma once

#include "test_sockets.h"

#include <cerrno>

#include <algorithm>
#include <chrono>
#include <string>
#include <string_view>

// A socket bound to 127.0.0.1 on a port the system chooses, not yet
// listening: until listen() a connection to `port` is refused.
inline int bindLoopbackPort(int& port)
{
    const int fd = testsock::openSocket(SOCK_STREAM);
    int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&on), sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    return fd;
}

class LoopbackPeer
{
public:
    LoopbackPeer() = default;
    explicit LoopbackPeer(int port) { connectTo(port); }
    // Takes over an accepted connection, for tests that play the listening side.
    static LoopbackPeer adopt(int fd)
    {
        LoopbackPeer peer;
        peer.fd_ = fd;
        return peer;
    }
    ~LoopbackPeer() { close(); }
    LoopbackPeer(const LoopbackPeer&) = delete;
    LoopbackPeer& operator=(const LoopbackPeer&) = delete;
    LoopbackPeer(LoopbackPeer&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
    LoopbackPeer& operator=(LoopbackPeer&& o) noexcept
    {
        if (this != &o) {
            close();
            fd_ = o.fd_;
            o.fd_ = -1;
        }
        return *this;
    }

    // receiveBuffer > 0 shrinks the window before connecting, to play a slow
    // reader. `from`: another loopback address to come from ("127.0.0.2"),
    // to play a second machine.
    bool connectTo(int port, int receiveBuffer = 0, const char* from = nullptr)
    {
        close();
        fd_ = testsock::openSocket(SOCK_STREAM);
        if (receiveBuffer > 0)
            ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&receiveBuffer),
                         sizeof receiveBuffer);
        if (from) {
            sockaddr_in self{};
            self.sin_family = AF_INET;
            ::inet_pton(AF_INET, from, &self.sin_addr);
            ::bind(fd_, reinterpret_cast<sockaddr*>(&self), sizeof self);
        }
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            close();
            return false;
        }
        // Each send leaves at once, as a buzzer's does: with Nagle on, sends
        // behind an unacknowledged one wait for the other side's delayed ACK
        // and reach it tens of milliseconds after the test sent them.
        const int on = 1;
        ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
        return true;
    }

    bool isOpen() const { return fd_ >= 0; }
    int fd() const { return fd_; }

    // "127.0.0.1:port" as the server names this peer.
    std::string address() const
    {
        sockaddr_in a{};
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        char ip[INET_ADDRSTRLEN] = "127.0.0.1";
        ::inet_ntop(AF_INET, &a.sin_addr, ip, sizeof ip);
        return std::string(ip) + ":" + std::to_string(ntohs(a.sin_port));
    }

    bool send(std::string_view bytes)
    {
        size_t off = 0;
        while (off < bytes.size()) {
            const ssize_t n = ::send(fd_, bytes.data() + off, bytes.size() - off, testsock::kNoSignal);
            if (n <= 0)
                return false;
            off += static_cast<size_t>(n);
        }
        return true;
    }

    // Reads until `count` bytes came, the peer closed, or `timeoutMs` passed.
    std::string receive(size_t count, int timeoutMs = 5000)
    {
        std::string out;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (out.size() < count) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now()).count();
            if (left <= 0 || !waitReadable(static_cast<int>(left)))
                break;
            char buf[65536];
            const ssize_t n = ::recv(fd_, buf, std::min(sizeof buf, count - out.size()), 0);
            if (n <= 0)
                break;
            out.append(buf, static_cast<size_t>(n));
        }
        return out;
    }

    // True when the other end has closed (a read returns 0) within timeoutMs.
    bool seesClose(int timeoutMs = 5000)
    {
        char c;
        return waitReadable(timeoutMs) && ::recv(fd_, &c, 1, 0) == 0;
    }

    // Whatever is readable right now, without waiting.
    std::string receiveNow()
    {
        std::string out;
        char buf[65536];
        for (;;) {
            const ssize_t n = testsock::receiveNow(fd_, buf, sizeof buf);
            if (n <= 0)
                break;
            out.append(buf, static_cast<size_t>(n));
        }
        return out;
    }

    // Writes what the system takes now, without waiting; the count taken.
    size_t sendNow(std::string_view bytes)
    {
        const ssize_t n = testsock::sendNow(fd_, bytes.data(), bytes.size());
        return n > 0 ? static_cast<size_t>(n) : 0;
    }

    void close()
    {
        if (fd_ >= 0)
            testsock::closeSocket(fd_);
        fd_ = -1;
    }

private:
    bool waitReadable(int timeoutMs)
    {
        return testsock::pollOne(fd_, POLLIN, timeoutMs) > 0;
    }

    int fd_ = -1;
};

// A port on 127.0.0.1 that never answers a connection attempt, as a machine
// that drops packets: a listener whose queue of one is already taken by a
// connection nobody accepts, so the system drops further SYNs and the
// attempt only ends when the connecting side gives up. isSilent() is false
// where the system answers anyway; tests skip then.
class SilentPort
{
public:
    SilentPort()
    {
        listener_ = bindLoopbackPort(port_);
        if (::listen(listener_, 0) != 0)
            return;
        filler_.connectTo(port_);
        // The filler's handshake completes at once on loopback; a probe that
        // does not connect within 200 ms shows the queue is full.
        const int probe = testsock::openNonBlocking(SOCK_STREAM);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port_));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(probe, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 && testsock::connectionPending())
            silent_ = testsock::pollOne(probe, POLLOUT, 200) == 0;
        testsock::closeSocket(probe);
    }
    ~SilentPort() { testsock::closeSocket(listener_); }
    SilentPort(const SilentPort&) = delete;
    SilentPort& operator=(const SilentPort&) = delete;

    int port() const { return port_; }
    bool isSilent() const { return silent_ && filler_.isOpen(); }

private:
    int port_ = 0;
    int listener_ = -1;
    LoopbackPeer filler_;
    bool silent_ = false;
};
