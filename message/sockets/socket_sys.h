// The system calls under both endpoints, and nothing else.
//
// This seam is what a Winsock build replaces: the endpoints above it never name
// a POSIX call. socket_linux.cpp implements it on Linux, socket_win.cpp on
// Windows. One error convention throughout: a call that fails returns
// kInvalidSocket, false or a negative status, and the reason, where the caller
// shows one, is the system's own message from lastErrorText().
//
// Sockets handed out here are non-blocking, and no call here waits for the
// network: a connection attempt and a host-name lookup are started here and
// their end is awaited by the caller.
//
// Public: part of sockets's interface, for its users.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sock {

using Handle = std::intptr_t;
inline constexpr Handle kInvalidSocket = -1;

// Once per process, before the first socket: raises the soft limit of open
// files to the hard limit so a large room fits. Returns false when socket
// services cannot be used at all.
bool startup();

// The text of the last failed call's error, as the system words it.
std::string lastErrorText();

// A non-blocking IPv4 listener on 0.0.0.0:port (port 0 lets the system choose),
// with address reuse so a program restarted at once can listen again.
// On failure returns kInvalidSocket and says why in `why`.
Handle listenTcp(int port, std::string& why);

// The local port a socket is bound to, or -1.
int localPort(Handle s);

enum class AcceptResult {
    Accepted,
    NothingWaiting,     // another notification took it, or the peer gave up
    OutOfResources,     // too many open files or no memory: back off
    Failed,
};
// The system's send buffer of every accepted connection, fixed rather than
// grown by the system (to megabytes each): it bounds what a peer that stops
// reading holds in the system beside the endpoint's own queue. Linux reserves
// twice the size asked for, its bookkeeping included.
// (Restated in peer_limits.h, limits::Connection, with the other bounds.)
inline constexpr int kAcceptedSendBuffer = 128 << 10;
// Takes one waiting connection, made non-blocking, its send buffer set to
// kAcceptedSendBuffer. kInvalidSocket unless Accepted.
Handle acceptOne(Handle listener, AcceptResult& result);

// Descriptors a program keeps for itself (its window system connection, the
// pipes and timers of its event loop, message boxes) beyond its connections.
// (Restated in peer_limits.h, limits::Endpoint, with the other bounds.)
inline constexpr int kReservedDescriptors = 64;
// True when `accepted` leaves fewer than kReservedDescriptors free: a program
// that took it would run out of descriptors for itself and fail.
bool leavesTooFewDescriptors(Handle accepted);

// "a.b.c.d:port" of the remote end; false when the system cannot say.
bool peerAddress(Handle s, std::string& out);
// "a.b.c.d:port" of this end of a connection; false when the system cannot say.
bool localAddress(Handle s, std::string& out);
// This machine's host name; empty when the system cannot say.
std::string hostName();

// Read and write results besides a count of bytes (>= 0 for reads, > 0 for
// writes; a read of 0 means the peer has closed).
inline constexpr long kWouldBlock = -1;
inline constexpr long kBroken = -2;
long receiveSome(Handle s, char* buffer, std::size_t length);

// Arrival times are nanoseconds since the epoch on the system clock, the clock
// the kernel stamps received packets with; 0 means unknown.
using ArrivalNs = std::int64_t;
ArrivalNs nowNs();
// Once per process, by a program that orders by arrival: keeps the system
// stamping received packets until exit, and waits (at most about 100 ms)
// until it does, so that the first data read is stamped too.
void keepStampingArrivals();
// receiveSome, also giving the time the system received the first byte read
// (0 where it does not say). Windows keeps no such time for TCP: there it is
// the system clock just before the read. Read one byte to learn when a read's data began:
// for a longer read the system may give a later packet's time.
long receiveStamped(Handle s, char* buffer, std::size_t length, ArrivalNs& arrived);
// The smallest round trip the system has measured on a connection, in
// microseconds: its best guess of the link's own delay, untouched by the
// peer's delayed acknowledgements that inflate the smoothed one. 0 when the
// system does not say.
std::int64_t minRtt(Handle s);
// Never raises a signal when the peer has gone.
long sendSome(Handle s, const char* data, std::size_t length);

// A dotted IPv4 address (trailing white space allowed, as inet_aton takes
// it) in network byte order; false when the text is not one.
bool parseIPv4(std::string_view host, std::uint32_t& address);

// A host-name lookup for an IPv4 address that runs beside the calling thread.
// Abandoning one that is still running (destroying it) costs nothing: the
// system finishes it in the background and its memory is reclaimed later.
class NameLookup
{
public:
    enum class State { Running, Found, Failed };

    explicit NameLookup(std::string_view name);
    ~NameLookup();
    NameLookup(const NameLookup&) = delete;
    NameLookup& operator=(const NameLookup&) = delete;

    // The first IPv4 address found, in network byte order, once Found.
    State poll(std::uint32_t& address);

private:
    struct Request;
    // Lookups given up while still running; freed once the system is done.
    static std::vector<Request*>& abandoned();
    Request* request_;
};

// Starts a connection attempt to address:port on a new non-blocking socket.
// `inProgress` tells whether the system is still waiting for the other side;
// then the socket becomes writable when the attempt ends and
// connectOutcome() says how. kInvalidSocket when the attempt failed at once
// (a refused port on this machine may).
Handle beginConnect(std::uint32_t address, int port, bool& inProgress);
// After the socket of a begun attempt became writable: true when connected.
bool connectOutcome(Handle s);

void closeSocket(Handle s);

// Datagrams (finding the console on the LAN).
//
// A non-blocking IPv4 UDP socket bound to 0.0.0.0:port (0: the system
// chooses), allowed to send to broadcast addresses. No address reuse: a
// second program on the same port fails, as its TCP listener does.
// On failure returns kInvalidSocket and says why in `why`.
Handle openUdp(int port, std::string& why);
// One waiting datagram: at most `length` bytes are copied; the result is the
// datagram's whole size (larger than `length` when it did not fit), or
// kWouldBlock when none waits, or kBroken. (Windows does not tell the size of
// a datagram that did not fit: there it is length + 1.) `address` (network byte order) and
// `port` name the sender.
long receiveDatagram(Handle s, char* buffer, std::size_t length,
                     std::uint32_t& address, int& port);
// True when the system took the whole datagram.
bool sendDatagram(Handle s, std::string_view bytes, std::uint32_t address, int port);
// Dotted decimal of an address in network byte order.
std::string dottedIPv4(std::uint32_t address);
// Monotonic nanoseconds, for rates.
std::int64_t steadyNs();

// The readiness of many sockets, taken in one call.
//
// Epoll, where the system has it: one descriptor (handle()) that is readable
// while any watched socket is ready, so the event loop watches that one alone
// and a wake costs what is ready, not what is open. Poll: no such
// descriptor; the owner watches each socket itself and calls take() when any
// is ready, and take() asks about every watched socket. Windows has only
// Poll (WSAPoll).
class ReadySet
{
public:
    enum class Kind { Best, Poll };
    explicit ReadySet(Kind kind = Kind::Best);
    ~ReadySet();
    ReadySet(const ReadySet&) = delete;
    ReadySet& operator=(const ReadySet&) = delete;

    // kInvalidSocket with Kind::Poll, or where the system has no such set.
    Handle handle() const { return handle_; }
    // Readability (which includes the peer closing or the connection failing).
    bool watch(Handle s);
    // Writability besides, while `on`: for a socket with bytes waiting to go.
    void watchWrites(Handle s, bool on);
    void unwatch(Handle s);

    struct Ready {
        Handle socket;
        bool readable;
        bool writable;
        // The peer may have closed or the connection failed: true unless the
        // system says otherwise (it can on Linux), so that the reader looks
        // for the end when it cannot know.
        bool mayHaveEnded;
    };
    // The watched sockets that are ready now, without waiting.
    void take(std::vector<Ready>& ready);

private:
    Handle handle_ = kInvalidSocket;
    std::size_t count_ = 0;
    struct Polled {
        Handle socket;
        bool writes;
    };
    std::vector<Polled> polled_;  // Kind::Poll: what take() asks about
    std::vector<char> scratch_;   // the system's result records, reused
};

}  // namespace sock
