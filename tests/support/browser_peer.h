// A browser played by hand for the web endpoint's tests and the lock
// benchmark: a raw loopback peer that writes HTTP requests and WebSocket
// client frames itself (so it can also break their rules) and reads the
// console's answers. Its reads run the event loop while they wait, since
// the endpoint that answers usually runs on the same thread. Header-only.
//
// Public: part of test_support's interface, for its users.
#pragma once

#include "loopback_peer.h"
#include "wait_until.h"

#include "test_sockets.h"

#include <cerrno>

#include <cstdint>
#include <string>
#include <string_view>

class BrowserPeer
{
public:
    // The protocol's own example key; its accept is "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=".
    static constexpr std::string_view kKey = "dGhlIHNhbXBsZSBub25jZQ==";

    BrowserPeer() = default;
    explicit BrowserPeer(int port) { tcp.connectTo(port); }

    // "127.0.0.1:port", as the console's pages are reached in tests.
    static std::string hostOf(int port) { return "127.0.0.1:" + std::to_string(port); }

    // A request head; `origin` empty: no Origin header.
    static std::string request(std::string_view method, std::string_view path, std::string_view host,
                               std::string_view origin, bool upgrade, std::string_view version = "13")
    {
        std::string r = std::string(method) + " " + std::string(path) + " HTTP/1.1\r\nHost: " + std::string(host)
                        + "\r\nUser-Agent: test\r\n";
        if (!origin.empty())
            r += "Origin: " + std::string(origin) + "\r\n";
        if (upgrade)
            r += "Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: " + std::string(kKey)
                 + "\r\nSec-WebSocket-Version: " + std::string(version) + "\r\n";
        return r + "\r\n";
    }

    // Sends the upgrade a page of this console sends and reads the answer's
    // head; true on 101.
    bool upgrade(int port, std::string_view path = "/play")
    {
        const std::string host = hostOf(port);
        if (!tcp.send(request("GET", path, host, "http://" + host, true)))
            return false;
        answerHead = readHead();
        return answerHead.rfind("HTTP/1.1 101", 0) == 0;
    }

    // The answer's head, up to and including the blank line.
    std::string readHead(int timeoutMs = 5000)
    {
        std::string head;
        while (head.size() < 16384 && (head.size() < 4 || head.compare(head.size() - 4, 4, "\r\n\r\n") != 0)) {
            const std::string c = receive(1, timeoutMs);
            if (c.empty())
                break;
            head += c;
        }
        return head;
    }

    // Everything until the console closes the connection.
    std::string readUntilClosed(int timeoutMs = 5000)
    {
        return receive(std::size_t(1) << 20, timeoutMs);
    }

    // Up to `count` bytes: until they came, the console closed, or time ran out.
    std::string receive(std::size_t count, int timeoutMs = 5000)
    {
        std::string out;
        bool closed = false;
        waitUntil([&] {
            char buf[65536];
            while (out.size() < count) {
                const ssize_t n = testsock::receiveNow(tcp.fd(), buf, std::min(sizeof buf, count - out.size()));
                if (n <= 0) {
                    closed = n == 0 || !testsock::wouldBlock();
                    break;
                }
                out.append(buf, std::size_t(n));
            }
            return out.size() >= count || closed;
        }, timeoutMs);
        return out;
    }

    // True when the console closes the connection within the time, with
    // nothing more to read before.
    bool seesClose(int timeoutMs = 5000)
    {
        int seen = 1;
        waitUntil([&] {
            char c;
            seen = int(testsock::receiveNow(tcp.fd(), &c, 1));
            return seen >= 0;
        }, timeoutMs);
        return seen == 0;
    }

    // One client frame: masked unless told otherwise, as browsers must.
    static std::string frame(int opcode, std::string_view payload, bool fin = true, bool masked = true)
    {
        std::string f;
        f += char((fin ? 0x80 : 0) | opcode);
        const std::uint8_t maskBit = masked ? 0x80 : 0;
        if (payload.size() < 126) {
            f += char(maskBit | payload.size());
        } else if (payload.size() < 65536) {
            f += char(maskBit | 126);
            f += char(payload.size() >> 8);
            f += char(payload.size() & 0xff);
        } else {
            f += char(maskBit | 127);
            for (int i = 7; i >= 0; --i)
                f += char((std::uint64_t(payload.size()) >> (8 * i)) & 0xff);
        }
        const unsigned char mask[4] = {0x37, 0xfa, 0x21, 0x3d};
        if (masked)
            f.append(reinterpret_cast<const char*>(mask), 4);
        for (std::size_t i = 0; i < payload.size(); ++i)
            f += masked ? char(payload[i] ^ mask[i % 4]) : payload[i];
        return f;
    }
    static constexpr int kText = 1, kBinary = 2, kClose = 8, kPing = 9, kPong = 10;

    bool sendText(std::string_view utf8) { return tcp.send(frame(kText, utf8)); }

    struct Frame {
        int opcode = -1;      // -1: none came (closed or timed out)
        std::string payload;
        // A close frame's code.
        int closeCode() const
        {
            return payload.size() >= 2 ? (std::uint8_t(payload[0]) << 8) | std::uint8_t(payload[1]) : 0;
        }
    };
    // One frame from the console (never masked).
    Frame receiveFrame(int timeoutMs = 5000)
    {
        Frame f;
        const std::string h = receive(2, timeoutMs);
        if (h.size() < 2)
            return f;
        std::uint64_t length = std::uint8_t(h[1]) & 0x7f;
        if (length >= 126) {
            const std::string ext = receive(length == 126 ? 2 : 8, timeoutMs);
            length = 0;
            for (char c : ext)
                length = (length << 8) | std::uint8_t(c);
        }
        f.payload = receive(std::size_t(length), timeoutMs);
        if (f.payload.size() == length)
            f.opcode = std::uint8_t(h[0]) & 0x0f;
        return f;
    }
    // The next frame that is not a ping.
    Frame receiveMessage(int timeoutMs = 5000)
    {
        for (;;) {
            Frame f = receiveFrame(timeoutMs);
            if (f.opcode != kPing)
                return f;
        }
    }

    // Answers every ping waiting now, without waiting; how many.
    int answerPings()
    {
        int answered = 0;
        while (testsock::pollEvents(tcp.fd(), POLLIN, 0) & POLLIN) {
            const Frame f = receiveFrame(1000);
            if (f.opcode != kPing)
                break;
            tcp.send(frame(kPong, f.payload));
            ++answered;
        }
        return answered;
    }

    LoopbackPeer tcp;
    std::string answerHead;
};
