// The system calls under both endpoints, and nothing else.
//
// This seam is what a Winsock build replaces: the endpoints above it never name
// a POSIX call. One error convention throughout: a call that fails returns
// kInvalidSocket, false or a negative status, and the reason, where the caller
// shows one, is the system's own message from errorText().
//
// Sockets handed out here are non-blocking, and no call here waits for the
// network: a connection attempt and a host-name lookup are started here and
// their end is awaited by the caller.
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
// Takes one waiting connection, made non-blocking. kInvalidSocket unless Accepted.
Handle acceptOne(Handle listener, AcceptResult& result);

// "a.b.c.d:port" of the remote end; false when the system cannot say.
bool peerAddress(Handle s, std::string& out);

// Bytes waiting to be read, or -1 when the system cannot say.
long bytesWaiting(Handle s);

// Read and write results besides a count of bytes (>= 0 for reads, > 0 for
// writes; a read of 0 means the peer has closed).
inline constexpr long kWouldBlock = -1;
inline constexpr long kBroken = -2;
long receiveSome(Handle s, char* buffer, std::size_t length);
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

}  // namespace sock
