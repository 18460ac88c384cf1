// The server endpoint's four jobs, one class each, held by ServerEndpoint
// (server_endpoint.cpp), which only forwards its public calls to them:
//   Transport   accept, read, batch, raise, send    endpoint_transport.cpp
//   WebPort     heads, upgrades, keepalive, pending handshakes   web_port.cpp
//   ScreenFeed  big screens: admission, newest state, stall     screen_feed.cpp
//   PressClock  a page's stamped Buzz, its link's bound, the hold  press_clock.cpp
// They call each other directly (no callbacks), so a buzz costs what it did.
// The rules they keep together are written at the top of server_endpoint.h.
//
// Internal to net/: included by those five files only. Owned by
// ServerEndpoint; destroyed web port first and transport last, so budgets
// and the press bounds outlive every connection and peer that counts on them.
#pragma once

#include "peer_limits.h"
#include "retired_connections.h"
#include "server_endpoint.h"
#include "socket_sys.h"
#include "stream_connection.h"
#include "web_session.h"
#include "web_site.h"

#include <QTimer>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class QSocketNotifier;

namespace endpoint {

enum class Kind { Connected, Data, Left };

struct Event {
    Kind kind = Kind::Data;
    StreamConnection* connection = nullptr;
    std::string bytes;
    sock::ArrivalNs arrived = 0;
    std::unique_ptr<StreamConnection> owned;   // Connected: not yet registered
    // A browser's stamped Buzz: where it stands in the batch (else its
    // arrival), the stamp as sent, and whether it was held back.
    sock::ArrivalNs pressed = 0;
    sock::ArrivalNs stamp = 0;
    bool clamped = false;
};
inline sock::ArrivalNs placeOf(const Event& e) { return e.pressed ? e.pressed : e.arrived; }

// One connection on the web port, from its accept to its close.
struct WebPeer {
    enum class Stage { Head, Answered, Joining, Player, Screen };
    Stage stage = Stage::Head;
    // The connection, until a contestant's joins the roster (then the transport owns it).
    std::unique_ptr<StreamConnection> owned;
    StreamConnection* connection = nullptr;
    web::Session session;
    std::int64_t deadline = 0;    // Head, Answered: closed at this steady time
    std::int64_t lastHeard = 0;   // Player, Screen: steady time of its latest bytes
    std::string seat;             // Joining, Player: the seat token its page presented
    // Frames that came in the same read as the head, read once it has joined.
    std::string early;
    sock::ArrivalNs earlyArrived = 0;
    std::string address;          // the peer's address without its port
    bool pending = false;         // counted among the handshakes in progress
    bool local = false;           // Screen: from this machine
    // Screen: the newest state not yet sent, and since when (steady time) a
    // state has waited behind an unwritten one; 0: none waits.
    std::shared_ptr<const std::string> waiting;
    std::int64_t behindSince = 0;
    // Player: how far before its arrival its stamped Buzz may be placed, and
    // that figure's entry in the press clock's bounds (gone with it).
    std::int64_t leadNs = 0;
    std::multiset<std::int64_t>* leads = nullptr;
    std::multiset<std::int64_t>::iterator lead;
    // Where its latest event was placed: a stamp never goes before it.
    sock::ArrivalNs placedLast = 0;

    WebPeer() = default;
    WebPeer(const WebPeer&) = delete;
    WebPeer& operator=(const WebPeer&) = delete;
    ~WebPeer()
    {
        if (leads)
            leads->erase(lead);
    }
};

// A registered connection, native or browser contestant, as the wake sees it.
struct Watched {
    StreamConnection* connection;
    sock::ArrivalNs last = 0;   // stamp of its latest event, to keep its order
    bool leaving = false;       // closed by the peer; its ClientLeft is queued
    WebPeer* web = nullptr;     // a browser: its frames are read through this
    bool heard = false;         // a native peer: its first bytes were read
};

std::int64_t msToNs(std::chrono::milliseconds ms);

class WebPort;
class PressClock;

// Both listeners, every contestant's connection, the batch and its raising,
// the sends.
class Transport
{
public:
    Transport(ServerEndpoint& owner, sock::ReadySet::Kind readiness);
    ~Transport();
    void attach(WebPort& web, PressClock& clock);

    void listen(int port);
    bool listenWeb(int port);
    bool isListening() const { return listener_ != sock::kInvalidSocket; }
    bool isListeningWeb() const { return webListener_ != sock::kInvalidSocket; }
    const std::string& listenError() const { return listenError_; }
    const std::string& webListenError() const { return webListenError_; }
    int localPort() const;
    int webPort() const;

    // One wake: collect what is ready, then raise the batch.
    void wake();
    // The event being raised, for GetData and its kin.
    struct Current {
        std::string bytes;
        std::string peer;
        sock::ArrivalNs arrived = 0;
        sock::ArrivalNs pressed = 0;
        sock::ArrivalNs stamp = 0;
        bool clamped = false;
    };
    const Current& current() const { return current_; }

    // Queues the departure of `w`, stamped `at`: no more readiness for it,
    // nothing more read; its ClientLeft follows its last data.
    void depart(Watched& w, sock::ArrivalNs at, std::vector<Event>& out);
    // Joins `fresh` to the batch in its place; raiseNow raises it at once,
    // raiseSoon on the next turn of the loop.
    void enqueue(std::vector<Event>& fresh);
    void raiseNow(std::vector<Event>& fresh);
    void raiseSoon(std::vector<Event>& fresh);

    bool send(std::string_view peer, std::string_view data);
    bool send(std::string_view peer, const std::shared_ptr<const std::string>& data);
    // The open connection named `peer`; null when there is none.
    StreamConnection* connectionNamed(std::string_view peer) const;
    Watched* watched(sock::Handle s);
    std::vector<std::string> peers() const;
    std::size_t connectionCount() const { return connections_.size(); }
    bool closePeer(std::string_view peer);

    bool isAcceptPaused() const { return acceptPause_.isActive(); }
    std::size_t queuedBytes() const { return budget_.used; }
    QueueBudget& contestantBudget() { return budget_; }

    // The web port's connections share the ready set and the wake.
    sock::ReadySet& ready() { return ready_; }
    bool ownReadiness() const { return ready_.handle() == sock::kInvalidSocket; }
    void wakeOn(StreamConnection* c);
    void stopWakingOn(StreamConnection* c);
    RetiredConnections& retired() { return retired_; }
    ServerEndpoint& owner() { return owner_; }

private:
    enum class Listener { Native, Web };
    // The system's sockets started, arrivals stamped, a listener at `port`.
    static sock::Handle openListener(int port, std::string& why);
    // Takes what waits at one listener: natives as Connected events, web
    // connections handed to the web port.
    void acceptFrom(Listener which, std::vector<Event>& out);
    void raiseBatch();
    // Raises one event with its data; false when a handler destroyed the endpoint.
    bool raise(Event& event);
    void pauseAccepting();
    // Watches both listeners (and enables their notifiers), or stops.
    void watchListeners(bool on);
    std::string frameFor(std::string_view gbk);

    ServerEndpoint& owner_;
    WebPort* web_ = nullptr;
    PressClock* clock_ = nullptr;
    QueueBudget budget_{limits::Contestant::kSendBudget};   // before every connection, so it outlives them
    sock::ReadySet ready_;
    sock::Handle listener_ = sock::kInvalidSocket;
    std::string listenError_;
    QSocketNotifier* readyNotifier_ = nullptr;   // the ready set, or the listener on the poll path
    sock::Handle webListener_ = sock::kInvalidSocket;
    std::string webListenError_;
    QSocketNotifier* webNotifier_ = nullptr;   // the poll path's notifier for the web listener
    QTimer acceptPause_;
    QTimer resume_;   // goes on with the batch inside a handler's nested loop

    std::vector<std::unique_ptr<StreamConnection>> connections_;  // accept order
    // Finds a peer without building a string, so a broadcast stays linear.
    struct PeerHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    std::unordered_map<std::string, StreamConnection*, PeerHash, std::equal_to<>> byPeer_;
    std::unordered_map<sock::Handle, Watched> bySocket_;
    RetiredConnections retired_;

    std::deque<Event> batch_;         // ordered by place (placeOf), earliest first
    std::vector<sock::ReadySet::Ready> readyScratch_;
    std::vector<Event> freshScratch_;
    // The last message framed for a browser, since a broadcast sends the same one to each.
    std::string lastGbk_, lastFrame_;
    Current current_;
};

class ScreenFeed;

// The web port's connections before and beside the roster: request heads
// and their answers, upgrades, contestants' pages' frames, keepalive.
class WebPort
{
public:
    WebPort(ServerEndpoint& owner, Transport& transport, ScreenFeed& screens, PressClock& clock);
    ~WebPort();

    void setSite(WebSite& site) { site_ = &site; }
    const ServerEndpoint::WebTimings& timings() const { return timings_; }
    void setTimings(const ServerEndpoint::WebTimings& timings);

    // A connection accepted on the web port: false when it is to be closed
    // at once (too many handshakes, in all or from its address).
    bool admit(sock::Handle s, std::string peer);
    void armDeadline();
    // The web connection on `s`; null when there is none.
    WebPeer* peerOn(sock::Handle s) const;
    // A pending or screen connection was ready.
    void read(WebPeer& peer, const sock::ReadySet::Ready& ready, std::vector<Event>& out);
    // A contestant's page was read: its messages join `out`.
    void readPlayer(Watched& w, StreamConnection::Reading& r, sock::ArrivalNs at, std::vector<Event>& out);
    // Its ClientConnected is being raised: it reads from now on.
    void joinPlayer(WebPeer& peer, Watched& watched);
    // Closes and forgets the connection on `s`.
    void drop(sock::Handle s);
    // Forgets the connection on `s`, closing it if it still owns it.
    void forget(sock::Handle s) { peers_.erase(s); }
    // The page on `s` is told it was replaced by its own seat elsewhere.
    void sayReplaced(sock::Handle s);
    std::size_t pendingCount() const { return pending_; }
    static bool fromThisMachine(const WebPeer& p);

    std::string seatOf(std::string_view peer) const;
    bool sendToPage(std::string_view peer, std::string_view utf8Json);
    bool isBrowser(std::string_view peer) const;

private:
    void answerHead(WebPeer& peer, std::string_view rest, sock::ArrivalNs at, std::vector<Event>& out);
    void answerAndClose(WebPeer& peer, const std::string& response);
    void deadlinePassed();
    void startKeepalive();
    void keepAlive();
    // A page's control message: a stamped Buzz goes to the press clock,
    // a ping is answered here; `arrived`: its read's stamp.
    void pageControl(Watched& w, const std::string& utf8, sock::ArrivalNs at, std::vector<Event>& out);
    void answerControl(WebPeer& peer, std::string_view utf8, sock::ArrivalNs arrived);
    // What the site serves a peer, and greets a big screen with; a peer on
    // this machine is offered the site's local pages and greeting.
    std::optional<WebSite::Page> pageFor(const WebPeer& p, std::string_view path, std::string_view host);
    std::string greetingFor(const WebPeer& p);
    bool namesThisMachine(std::string_view host, sock::Handle s) const;
    void endPending(WebPeer& peer);

    ServerEndpoint& owner_;
    Transport& transport_;
    ScreenFeed& screens_;
    PressClock& clock_;
    QueueBudget pageBudget_{limits::Page::kSendBudget};   // before the peers, so it outlives them
    WebSite* site_ = nullptr;
    ServerEndpoint::WebTimings timings_;
    QTimer deadline_;    // the earliest pending web connection's deadline
    QTimer keepalive_;   // pings every WebSocket, drops the silent
    // Every web connection by socket: pending, screens and browser contestants.
    std::unordered_map<sock::Handle, std::unique_ptr<WebPeer>> peers_;
    std::size_t pending_ = 0;
    std::unordered_map<std::string, std::size_t> pendingByAddress_;
};

// The big screens: which get in, each fed the newest state only, the
// stalled let go.
class ScreenFeed
{
public:
    explicit ScreenFeed(ServerEndpoint& owner);
    void attach(WebPort& web) { web_ = &web; }

    // Whether an upgrading screen gets in; may drop another to make room.
    bool admit(WebPeer& p);
    // An admitted screen is greeted and fed from now on.
    void join(WebPeer& p, std::string greeting);
    void forget(const WebPeer& p);
    void send(std::string_view utf8);
    void dropStalled();
    std::size_t count() const { return screens_.size(); }
    std::size_t onThisMachine() const;
    QueueBudget& budget() { return budget_; }

private:
    void sendState(WebPeer& screen);

    ServerEndpoint& owner_;
    WebPort* web_ = nullptr;
    QueueBudget budget_{limits::Screen::kSendBudget};
    std::vector<WebPeer*> screens_;
};

// Where a page's stamped Buzz stands in the batch, and how long the batch's
// front waits for a Buzz read later that could still go before it.
class PressClock
{
public:
    PressClock(ServerEndpoint& owner, Transport& transport);
    ~PressClock();

    void setRoundTripSource(std::function<std::int64_t(sock::Handle)> minRttUs);
    // Reads the link's least round trip again: the page's bound.
    void measureLink(WebPeer& p);
    // A page's {"buzz":1,"at":µs}: raised as "QD", placed by its stamp.
    void takeBuzz(Watched& w, const std::string& utf8, sock::ArrivalNs at, std::vector<Event>& out);
    // True when `front` must wait; the clock then wakes the transport.
    bool holdsBack(const Event& front);

private:
    Transport& transport_;
    // The press-time bound of each browser contestant, for the batch's wait.
    std::multiset<std::int64_t> leads_;
    std::function<std::int64_t(sock::Handle)> roundTrip_;
    QTimer hold_;   // the batch's front waits for a late browser's Buzz
};

}  // namespace endpoint
