// Everything a peer can make the console hold or do, bounded: one row per
// peer class, each figure with the reason it is what it is. A guest on the
// quiz network (or a broken buzzer) can then neither freeze the host's window,
// take the machine's memory, nor silence the room.
//
// Public (used outside protocol/): the server endpoint and its connections
// (net/), the web session (web/), the console's dispatch. The names those
// declared before stay as aliases of these (ServerEndpoint::kQueueBudget,
// StreamConnection::kMaxQueuedBytes, web::kMaxHeadBytes, ...). Owned by
// nobody: constants only.
//
// Two figures belong to the socket seam, which includes nothing of ours:
// sock::kAcceptedSendBuffer and sock::kReservedDescriptors stay in
// socket_sys.h, restated here; net static_asserts that the two agree.
//
// The console's own bounds stay beside their code: the roster's 10,000 rows
// (console/room/roster.h, RowCap), the log's 512 bytes a message and ~5,000
// lines (console/room/log_line.h), the big screen's state under 256 KiB
// (console/web/screen_model.h, big_screen.cpp). Discovery's answers per
// sender and in all are part of the datagrams' own rules (wire.h,
// net/answer_rate.h).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace limits {

// The endpoint as a whole, whatever the peers.
struct Endpoint {
    // Bytes read in one wake over all connections: a room of flooding peers
    // cannot make one batch hold gigabytes; the rest is read next wake.
    static constexpr std::size_t kBytesPerWake = std::size_t(8) << 20;
    // Accepts per wake and listener: a crowd connecting at once still lets
    // the window paint between wakes.
    static constexpr int kAcceptsPerWake = 64;
    // Accepting pauses this long after the system ran out of resources: long
    // enough not to spin, short enough that a contestant barely notices.
    static constexpr std::chrono::milliseconds kAcceptPause{200};
    // Descriptors kept for the program itself (window system, event loop,
    // message boxes): the console never fails for want of one. Restates
    // sock::kReservedDescriptors.
    static constexpr int kReservedDescriptors = 64;
};

// Every connection the endpoint holds, native or browser.
struct Connection {
    // One read, one event, at most this: a flooding peer holds the GUI thread
    // for a moment, not seconds; far above any message a contestant sends.
    static constexpr std::size_t kMaxReadBytes = std::size_t(64) << 10;
    // Bytes that may wait for a slow reader (one larger message alone):
    // a peer that stops reading costs a bounded amount.
    static constexpr std::size_t kMaxQueuedBytes = std::size_t(1) << 20;
    // A message this small to a queue shorter than kSmallBacklog is taken
    // whatever the send budget says: a lock, an opening or an announcement
    // reaches everyone who reads, whoever else stopped. Costs at most
    // kSmallBacklog + kSmallMessage per connection beyond the budget.
    static constexpr std::size_t kSmallMessage = std::size_t(4) << 10;
    static constexpr std::size_t kSmallBacklog = std::size_t(64) << 10;
    // The system's send buffer of every accepted socket, fixed: what a peer
    // that stops reading holds in the system is known, so the worst case is.
    // Restates sock::kAcceptedSendBuffer.
    static constexpr int kAcceptedSendBuffer = 128 << 10;
};

// A contestant: a native buzzer or a page joined at wire::kPlayPath.
struct Contestant {
    // Bytes queued for all contestants together. Worst case for N that stop
    // reading: this in queues plus N x 2 x kAcceptedSendBuffer in the system.
    static constexpr std::size_t kSendBudget = std::size_t(64) << 20;
    // Locks of the room one contestant may cause a second; the rest are
    // dropped: each lock is a message to every row.
    static constexpr int kLocksPerSecond = 10;
    // Whole messages one read of a page may carry: a page sends a ping, its
    // name and a Buzz between reads (a few more pings after a busy moment);
    // each costs a handler run, so more is a flood and the page is closed.
    static constexpr std::size_t kMessagesPerRead = 8;
    // How far before its arrival a page's stamped Buzz may be placed, at
    // most: a client that inflates its own round trip gains no more.
    static constexpr std::int64_t kMaxPressLeadNs = 10'000'000;
    // A stamp claiming more than this beyond its link's bound is marked: a
    // real page's own delay from the press to its send stays under it.
    static constexpr std::int64_t kClampSlackNs = 10'000'000;
};

// A browser on the web port before it is a contestant or a screen: its
// request head, its page or its refusal.
struct Page {
    // Bytes queued for pages being answered: pages that are never read
    // cannot take the contestants' room.
    static constexpr std::size_t kSendBudget = std::size_t(8) << 20;
    // A request head longer than this is refused (431): huge heads cost nothing.
    static constexpr std::size_t kMaxHeadBytes = std::size_t(8) << 10;
    // ...and one not whole within this of its accept is closed: slow ones neither.
    static constexpr std::chrono::milliseconds kHeadTimeout{5000};
    // Handshakes in progress, in all and from one address (any port): one
    // guest cannot hold the door against the room's phones.
    static constexpr std::size_t kMaxPending = 256;
    static constexpr std::size_t kMaxPendingPerAddress = 16;
};

// A big screen: a WebSocket at wire::kScreenPath that only listens.
struct Screen {
    // Bytes queued for big screens: screens that never read cannot take the
    // contestants' room. Each holds at most one state beside the one being written.
    static constexpr std::size_t kSendBudget = std::size_t(8) << 20;
    // Screens at once: each costs a state per change. One on this machine
    // takes the place of one from elsewhere.
    static constexpr std::size_t kMaxScreens = 16;
    // One that took no state for this long is let go: a stopped screen costs nothing.
    static constexpr std::chrono::milliseconds kStallLimit{10000};
};

// Every WebSocket, a contestant's page or a big screen.
struct WebSocket {
    // A message larger than this closes it (1009): a browser's messages are short.
    static constexpr std::size_t kMaxMessageBytes = std::size_t(4) << 10;
    // Pinged this often, and gone after this long without a byte: a vanished
    // phone leaves the roster.
    static constexpr std::chrono::milliseconds kPingInterval{10000};
    static constexpr std::chrono::milliseconds kSilenceLimit{30000};
};

}  // namespace limits
