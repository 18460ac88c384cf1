// The console's TCP server: listens, accepts any number of contestants, names
// each connection by its peer address ("a.b.c.d:port") and sends to a peer by
// that name. ServerEndpoint, SendData, GetData, GetClient and the three events
// keep the names the system is described in.
//
// Owned by the console's main window from creation to destruction; it listens
// from construction on and closes every connection, raising nothing, when
// destroyed. All events are raised on the GUI thread, synchronously.
//
// Connections are refused (accepted and closed at once, with no event) while
// taking them would leave the program too few descriptors for itself, so it
// never fails for want of one and nobody is left waiting unaccepted.
//
// Arrival order. Each wake takes every connection that has become readable
// (and every waiting accept), reads each once (one read, at most
// kMaxReadBytes, is one DataArrived), and stamps each read with the time the
// system received its first byte. The events wait in one batch ordered by
// that time, earliest first, and are raised from its front; so who buzzed
// first is decided by when the buzz reached this machine, not by which
// socket the loop looked at first. A ClientConnected is stamped with the time
// of its accept; a connection's events keep their own order, and its
// ClientLeft comes right after its last data.
//
// Nested loops. A handler may run a nested event loop (a message box). The
// batch goes on inside it: what is still waiting is raised there, and what
// arrives meanwhile joins the same batch in its place by time. No event is
// raised while an earlier-stamped one still waits in the batch, and each is
// raised exactly once, taken off the batch before its handler runs. Each
// event replaces the data that GetData, GetClient and arrivalTime return and
// clears it when its handler returns. A connection that left while handlers
// further up the stack still use it is freed once they have all returned
// (RetiredConnections).
//
// The web side. listenWeb() opens a second listener, for browsers, in the
// same ready set, so a browser's events join the same batch by the same
// kernel stamps. A connection accepted there is no contestant until its
// request head (web::Session) is a WebSocket upgrade at a path the WebSite
// names a contestant's (WebSite::liveSocketAt; by default wire::kPlayPath)
// from the console's own page (Origin equal to "http://" + Host); then it
// is answered 101 and raises ClientConnected like an accept, stamped when
// the upgrade arrived, and is named by its address like any other peer (a connection
// whose name a peer already has, native or browser, is refused). Each text
// message it sends is one DataArrived, converted from UTF-8 to GBK, stamped
// by the read that carried its first byte; SendData to it sends one text
// frame, converted from GBK, through the same queues and budget. Its close,
// a broken frame rule, a message over 4 KiB, more messages in one read than
// any page sends, or silence past WebTimings::silenceLimit (it is pinged
// meanwhile) is its ClientLeft. Heads are bounded in size (8 KiB), time
// (WebTimings::headTimeout) and number (kMaxPendingWeb), and the descriptor
// reserve holds for web accepts too.
// Everything else a browser asks is answered from the WebSite (pages: 200
// or 404) and closed, raising nothing; a WebSocket at a screen's path
// (by default wire::kScreenPath) is a big screen, fed by sendToScreens()
// and never a roster row. Web handling runs while a wake collects its batch
// and in the web timers, never inside a handler, so the rules above hold for
// browsers as they are.
//
// Press time. A page may send its Buzz as {"buzz":1,"at":µs}, the press in
// this clock as the page estimates it from its pings' pongs: it is raised as
// "QD" and placed in the batch by the press it claims, held within
// [arrival - min(2 x the connection's least round trip, 10 ms), arrival].
// Every other event is placed by its arrival. While browsers are connected,
// the batch's front waits until no later read could still be placed before
// it (its place plus the largest such bound of the connected browsers); with
// none connected nothing waits and the order is the arrival order above. A
// connection's events keep their own order.
//
// A hostile guest on the LAN. A request whose Host names anything but this
// machine (localhost, its host name, the address it was reached at) is
// answered 403: a page of another site whose name was made to resolve here
// would pass the Origin check. A native connection whose first bytes are an
// HTTP request line (a page of another site sending to the contestants'
// port) is closed before its data is raised; it leaves like any other.
// Contestants, big screens and pages each have a send budget of their own,
// so none waits behind another's backlog; big screens are capped, each holds
// only the newest state it has not been sent, and one that takes none for
// WebTimings::screenStallLimit is closed. Handshakes are bounded per address
// as well as in all. Every such bound is in peer_limits.h, with its reason.
//
// Public (used outside net/): the console's form owns one; tests, benchmarks
// and tools use it. Its four jobs (transport, web port, screen feed, press
// clock) are classes of their own in server_endpoint_private.h, internal to
// net/; this class holds them and forwards to them.
#pragma once

#include "peer_limits.h"
#include "retired_connections.h"
#include "socket_sys.h"
#include "text.h"
#include "web_site.h"

#include <QObject>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// Its jobs, one class each (server_endpoint_private.h, internal to net/).
namespace endpoint {
class Transport;
class WebPort;
class ScreenFeed;
class PressClock;
}

class ServerEndpoint : public QObject
{
    Q_OBJECT

public:
    // Bytes queued for slow readers over all connections, every byte that
    // waits counted; a send that could go past it is refused whole, as one
    // past a connection's own queue is. Worst case for N peers that stop
    // reading: each holds at most StreamConnection::kMaxQueuedBytes here (or
    // one larger message alone) and sock::kAcceptedSendBuffer in the system
    // (which Linux doubles), so N x (1 MiB + 256 KiB), and never more than
    // this budget in queues plus N x 256 KiB. Small messages to short queues
    // (StreamConnection::kSmallMessage) pass the budget, by at most
    // N x 68 KiB. A broadcast's message is held once however many queues
    // wait with it; the budget counts it for each.
    // (The figures live in peer_limits.h, with every other bound.)
    static constexpr std::size_t kQueueBudget = limits::Contestant::kSendBudget;
    // The same for big screens (each holds at most one state beside the one
    // being written) and for pages being answered.
    static constexpr std::size_t kScreenBudget = limits::Screen::kSendBudget;
    static constexpr std::size_t kPageBudget = limits::Page::kSendBudget;

    // Starts listening on every local IPv4 address at `port` (0: a port the
    // system chooses, see localPort()). `readiness`: Poll takes the portable
    // path that other systems use, for tests.
    explicit ServerEndpoint(int port, QObject* parent = nullptr,
                            sock::ReadySet::Kind readiness = sock::ReadySet::Kind::Best);
    ~ServerEndpoint() override;

    bool isListening() const;
    // Why listening failed, in the system's words; empty while listening.
    const std::string& listenError() const;
    int localPort() const;

    // The bytes of the DataArrived event being handled; empty elsewhere.
    text::Bytes GetData() const;
    // The peer address of the event being handled; empty elsewhere.
    text::Text GetClient() const;
    // When the event being handled reached this machine (its first byte, or
    // its accept); the epoch elsewhere.
    std::chrono::system_clock::time_point arrivalTime() const;
    // The clock arrivalTime() is read on, now.
    static std::chrono::system_clock::time_point now();
    // When the Buzz being handled was pressed, as well as this side can
    // tell: a browser's stamp held within its link's bounds (see the top of
    // this file), else arrivalTime(). The epoch outside a handler.
    std::chrono::system_clock::time_point pressTime() const;
    // The stamp the page sent with it, as sent (the epoch when none), and
    // whether it claimed a press more than kClampSlackNs earlier than its
    // link allows: pressTime() is then plainly not the page's word. (A page's
    // own delay from the press to its send, a few ms on a slow phone, is
    // held back too, and not marked.)
    static constexpr std::int64_t kClampSlackNs = limits::Contestant::kClampSlackNs;
    std::chrono::system_clock::time_point pressStamp() const;
    bool pressClamped() const;
    // Where a browser's stamp is held: the window before its arrival that a
    // connection whose least round trip is `minRttUs` (0: unknown) may claim.
    static constexpr std::int64_t kMaxPressLeadNs = limits::Contestant::kMaxPressLeadNs;
    static std::int64_t pressLeadNs(std::int64_t minRttUs);
    // Tests stand in for the system's round-trip figure (sock::minRtt).
    void setRoundTripSource(std::function<std::int64_t(sock::Handle)> minRttUs);

    // True when all of `data` was written or queued for the connection named
    // `peer` (byte for byte); false when there is no such connection or the
    // data cannot be taken whole. Never waits.
    bool SendData(std::string_view peer, std::string_view data);
    // The same for one message sent to many peers: what has to wait refers
    // to `data` instead of being copied for each.
    bool SendData(std::string_view peer, const std::shared_ptr<const std::string>& data);

    // Open connections, in the order they were accepted.
    std::vector<std::string> peers() const;
    std::size_t connectionCount() const;
    // The connection's socket, for benchmarks that compare against bare sends.
    sock::Handle socketOf(std::string_view peer) const;
    // Accepting is paused for a moment after the system ran out of resources.
    bool isAcceptPaused() const;
    // Bytes now queued for slow readers, over all connections.
    std::size_t queuedBytes() const;

    // --- The web side (see the top of this file).
    // Web connections still before their answer (or with it unsent); past
    // this many, a new one is closed at once.
    static constexpr std::size_t kMaxPendingWeb = limits::Page::kMaxPending;
    // ...and past this many from one address (the address alone, any port).
    static constexpr std::size_t kMaxPendingPerAddress = limits::Page::kMaxPendingPerAddress;
    // Big screens at once. A screen on this machine always gets in, in
    // place of the longest-watching one from elsewhere; past the cap one
    // from elsewhere is refused (503).
    static constexpr std::size_t kMaxScreens = limits::Screen::kMaxScreens;
    struct WebTimings {
        // A request head must be whole within this of its accept.
        std::chrono::milliseconds headTimeout{limits::Page::kHeadTimeout};
        // Every WebSocket is pinged this often...
        std::chrono::milliseconds pingInterval{limits::WebSocket::kPingInterval};
        // ...and one that sent nothing at all (not even a pong) for this long has left.
        std::chrono::milliseconds silenceLimit{limits::WebSocket::kSilenceLimit};
        // A big screen that has not taken a state for this long is closed.
        std::chrono::milliseconds screenStallLimit{limits::Screen::kStallLimit};
    };
    // Listens for browsers on every local IPv4 address at `port` (0: the
    // system chooses, see webPort()), serving `site`, which must outlive
    // this endpoint. False, with webListenError() saying why, when it cannot.
    bool listenWeb(int port, WebSite& site);
    bool isListeningWeb() const;
    const std::string& webListenError() const;
    int webPort() const;
    // Tests shorten the web side's timings; takes effect for what comes next.
    void setWebTimings(const WebTimings& timings);
    // One text frame to every big screen. A screen still taking an earlier
    // state gets this one once it has (it replaces any other waiting), so a
    // slow screen costs one state at most.
    void sendToScreens(std::string_view utf8);
    std::size_t screenCount() const;
    // Big screens on this machine (connected from a loopback address), as
    // the console opens its own at http://127.0.0.1:<web port>/host.
    std::size_t screensOnThisMachine() const;
    // True when the open connection `peer` is a browser contestant's.
    bool isBrowser(std::string_view peer) const;
    // Web connections not (yet) upgraded: reading their head or sending their answer.
    std::size_t pendingWebCount() const;

    // --- Browser contestants' seats and control messages.
    // A text message whose first byte is '{' is a control message (JSON),
    // in either direction; wire messages always start with their two-letter
    // code, so the two never mix. A page's controls are handled here and
    // never raised or logged: {"ping":N,"t":T} is answered at once with
    // {"pong":N,"t":T,"rx":R,"tx":X} (R: the arrival stamp of the read that
    // carried it, X: now(), both in microseconds of that clock), so a page
    // learns within seconds that it is cut off; anything else is dropped.
    // Both count towards the limits above like any message.
    //
    // The seat token the page of `peer` presented when it joined
    // (web::seatIn); empty for native peers, tokenless pages and unknown peers.
    std::string seatOf(std::string_view peer) const;
    // One control message to the page of `peer`: false, sending nothing,
    // when `peer` is no browser contestant, so a caller need not know the kind.
    // The console sends {"you":"won"|"lost"|"early", "winner":NAME},
    // {"round":R} and {"name":"taken"} (console/web/play.html reads them).
    bool sendToPage(std::string_view peer, std::string_view utf8Json);
    // Closes the connection named `peer` now, raising nothing for it (its
    // events still waiting are dropped): the contestant came back on another
    // connection. A page is told so first (close code kSeatTakenElsewhere)
    // and does not come back by itself. False when there is no such connection.
    bool closePeer(std::string_view peer);
    static constexpr int kSeatTakenElsewhere = 4000;

signals:
    void DataArrived();
    void ClientConnected();
    void ClientLeft();

private:
    // Built in this order and destroyed in the reverse: the web port first,
    // the transport, which holds the contestants' budget and connections, last.
    std::unique_ptr<endpoint::Transport> transport_;
    std::unique_ptr<endpoint::PressClock> pressClock_;
    std::unique_ptr<endpoint::ScreenFeed> screenFeed_;
    std::unique_ptr<endpoint::WebPort> webPort_;
};
