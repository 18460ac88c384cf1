#include "server_endpoint.h"

#include "gbk.h"
#include "stream_connection.h"
#include "web_session.h"
#include "web_site.h"

#include <QByteArray>
#include <QPointer>
#include <QSocketNotifier>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>

namespace {
// Long enough not to spin while the system is out of descriptors, short
// enough that a contestant connecting then barely notices.
constexpr int kAcceptPauseMs = 200;
// Accepts per wake: a crowd connecting at once still lets the window paint
// between wakes.
constexpr int kAcceptsPerWake = 64;
// Bytes read per wake over all connections: a room of flooding peers cannot
// make one batch hold gigabytes. Connections left unread are read next wake.
constexpr std::size_t kBytesPerWake = std::size_t(8) << 20;

// A request head with the first frames behind it fits in this; a longer one
// is refused anyway.
constexpr std::size_t kWebHeadRead = web::kMaxHeadBytes + 1024;

// Complete messages one read of a browser may carry; past it the browser is
// flooding and is closed. A page sends at most a ping, its name and a Buzz
// between two reads, and a few more pings when the console was busy for a
// while; each message costs the console a handler run.
constexpr std::size_t kWebMessagesPerRead = 8;

// The address part of "a.b.c.d:port".
std::string_view addressOf(std::string_view peer)
{
    return peer.substr(0, peer.rfind(':'));
}

std::uint32_t ipOf(std::string_view peer)
{
    std::uint32_t ip = 0;
    return sock::parseIPv4(addressOf(peer), ip) ? ip : 0;
}

bool isLoopback(std::uint32_t networkOrder)
{
    unsigned char octets[4];
    std::memcpy(octets, &networkOrder, sizeof octets);
    return octets[0] == 127;
}

bool sameLettersAscii(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
               return lower(x) == lower(y);
           });
}

std::int64_t msToNs(std::chrono::milliseconds ms) { return std::int64_t(ms.count()) * 1000000; }

// Stamps and nowNs() count nanoseconds of the system's wall clock.
std::chrono::system_clock::time_point onSystemClock(sock::ArrivalNs ns)
{
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::nanoseconds(ns)));
}
}  // namespace

struct ServerEndpoint::WebPeer {
    enum class Stage { Head, Answered, Joining, Player, Screen };
    Stage stage = Stage::Head;
    // The connection, until a contestant's joins the roster (then connections_ owns it).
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
    // that figure's entry in the endpoint's pressLeads_ (gone with it).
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

ServerEndpoint::ServerEndpoint(int port, QObject* parent, sock::ReadySet::Kind readiness)
    : QObject(parent), ready_(readiness)
{
    acceptPause_.setSingleShot(true);
    acceptPause_.setInterval(kAcceptPauseMs);
    connect(&acceptPause_, &QTimer::timeout, this, &ServerEndpoint::resumeAccepting);
    resume_.setSingleShot(true);
    resume_.setInterval(0);
    connect(&resume_, &QTimer::timeout, this, [this] {
        RetiredConnections::Scope scope(this, retired_);
        raiseBatch();
    });

    hold_.setSingleShot(true);
    hold_.setTimerType(Qt::PreciseTimer);
    // Reads what came meanwhile before going on with the batch.
    connect(&hold_, &QTimer::timeout, this, &ServerEndpoint::wake);

    webDeadline_.setSingleShot(true);
    connect(&webDeadline_, &QTimer::timeout, this, &ServerEndpoint::webDeadlinePassed);
    connect(&keepalive_, &QTimer::timeout, this, &ServerEndpoint::keepWebSocketsAlive);

    if (!sock::startup()) {
        listenError_ = sock::lastErrorText();
        return;
    }
    sock::keepStampingArrivals();
    listener_ = sock::listenTcp(port, listenError_);
    if (listener_ == sock::kInvalidSocket)
        return;
    ready_.watch(listener_);
    // Epoll: one notifier for the listener and every connection. Poll: the
    // listener and each connection have their own, and every one wakes the
    // same routine.
    const sock::Handle watched = ready_.handle() != sock::kInvalidSocket ? ready_.handle() : listener_;
    readyNotifier_ = new QSocketNotifier(watched, QSocketNotifier::Read, this);
    connect(readyNotifier_, &QSocketNotifier::activated, this, &ServerEndpoint::wake);
}

ServerEndpoint::~ServerEndpoint()
{
    // Closing is silent: the contestants see their connection broken, the
    // console's handlers hear nothing.
    resume_.stop();
    hold_.stop();
    webDeadline_.stop();
    keepalive_.stop();
    batch_.clear();
    for (auto& c : connections_)
        c->close();
    connections_.clear();
    byPeer_.clear();
    bySocket_.clear();
    screens_.clear();
    web_.clear();
    if (readyNotifier_)
        readyNotifier_->setEnabled(false);
    if (webNotifier_)
        webNotifier_->setEnabled(false);
    sock::closeSocket(listener_);
    listener_ = sock::kInvalidSocket;
    sock::closeSocket(webListener_);
    webListener_ = sock::kInvalidSocket;
}

int ServerEndpoint::localPort() const
{
    return isListening() ? sock::localPort(listener_) : -1;
}

std::chrono::system_clock::time_point ServerEndpoint::arrivalTime() const
{
    return onSystemClock(current_.arrived);
}

std::chrono::system_clock::time_point ServerEndpoint::now()
{
    return onSystemClock(sock::nowNs());
}

std::chrono::system_clock::time_point ServerEndpoint::pressTime() const
{
    return onSystemClock(current_.pressed ? current_.pressed : current_.arrived);
}

std::chrono::system_clock::time_point ServerEndpoint::pressStamp() const
{
    return onSystemClock(current_.stamp);
}

void ServerEndpoint::wake()
{
    RetiredConnections::Scope scope(this, retired_);
    // Nothing below raises an event, so the scratch vectors cannot be reused
    // by a nested wake before they are done with.
    ready_.take(readyScratch_);
    freshScratch_.clear();
    bool accepting = false;
    bool acceptingWeb = false;
    std::size_t bytes = 0;
    for (const sock::ReadySet::Ready& ready : readyScratch_) {
        const sock::Handle h = ready.socket;
        if (h == listener_) {
            accepting = true;
            continue;
        }
        if (h == webListener_) {
            acceptingWeb = true;
            continue;
        }
        const auto it = bySocket_.find(h);
        if (it == bySocket_.end()) {
            const auto w = web_.find(h);
            if (w != web_.end())
                readWeb(*w->second, ready, freshScratch_);
            continue;
        }
        if (it->second.leaving)
            continue;
        Watched& w = it->second;
        if (ready.writable)
            w.connection->writeQueued();
        if (!ready.readable || bytes >= kBytesPerWake)
            continue;
        StreamConnection::Reading r = w.connection->readAvailable(
            StreamConnection::kMaxReadBytes, StreamConnection::Arrival::Stamped,
            ready.mayHaveEnded ? StreamConnection::Until::NothingMore
                               : StreamConnection::Until::ShortRead);
        bytes += r.bytes.size();
        // The system's stamp where it gives one; else the time of the read.
        // Never before the connection's previous event, so its order holds
        // even if the clock is set back.
        const sock::ArrivalNs at = std::max(r.arrived ? r.arrived : sock::nowNs(), w.last);
        if (w.web) {
            readPlayer(w, r, at, freshScratch_);
        } else if (!r.bytes.empty()) {
            // Another site's page posting to this port: not a contestant.
            if (!w.heard && isHttpRequestLine(r.bytes))
                r.closed = true;
            else
                freshScratch_.push_back({Kind::Data, w.connection, std::move(r.bytes), at, {}});
            w.heard = true;
        }
        w.last = std::max(w.last, at);
        if (r.closed) {
            // No more readiness for it; the departure follows its last data.
            w.leaving = true;
            ready_.unwatch(h);
            w.connection->stopReading();
            freshScratch_.push_back({Kind::Left, w.connection, {}, at, {}});
        }
    }
    if (accepting)
        acceptWaiting(freshScratch_);
    if (acceptingWeb)
        acceptWeb();
    enqueue(freshScratch_);
    raiseBatch();
}

void ServerEndpoint::acceptWaiting(std::vector<Event>& out)
{
    for (int i = 0; i < kAcceptsPerWake; ++i) {
        sock::AcceptResult result;
        const sock::Handle s = sock::acceptOne(listener_, result);
        if (result == sock::AcceptResult::OutOfResources) {
            // The connection stays waiting and the listener stays readable:
            // retry later instead of spinning on the failure.
            pauseAccepting();
            return;
        }
        if (s == sock::kInvalidSocket)
            return;
        if (sock::leavesTooFewDescriptors(s)) {
            sock::closeSocket(s);
            continue;
        }
        std::string peer;
        if (!sock::peerAddress(s, peer)) {
            sock::closeSocket(s);
            continue;
        }
        const bool ownReadiness = ready_.handle() == sock::kInvalidSocket;
        auto owned = std::make_unique<StreamConnection>(
            s, std::move(peer), nullptr,
            ownReadiness ? StreamConnection::Readiness::Own : StreamConnection::Readiness::Owner,
            &budget_);
        // Read only once its ClientConnected is raised.
        owned->stopReading();
        Event e{Kind::Connected, owned.get(), {}, sock::nowNs(), std::move(owned)};
        out.push_back(std::move(e));
    }
}

void ServerEndpoint::enqueue(std::vector<Event>& fresh)
{
    if (fresh.empty())
        return;
    // Stable: a connection's departure stays behind its data of the same stamp.
    if (fresh.size() > 1)
        std::stable_sort(fresh.begin(), fresh.end(),
                         [](const Event& a, const Event& b) { return placeOf(a) < placeOf(b); });
    if (batch_.empty() || placeOf(fresh.front()) >= placeOf(batch_.back())) {
        for (Event& e : fresh)
            batch_.push_back(std::move(e));
    } else {
        // Arrived while earlier events still wait (inside a nested loop):
        // each takes its place by time, after any of the same stamp.
        for (Event& e : fresh) {
            const auto at = std::upper_bound(batch_.begin(), batch_.end(), placeOf(e),
                                             [](sock::ArrivalNs t, const Event& b) { return t < placeOf(b); });
            batch_.insert(at, std::move(e));
        }
    }
    fresh.clear();
}

void ServerEndpoint::raiseBatch()
{
    while (!batch_.empty()) {
        if (holdsBack(batch_.front()))
            return;
        Event e = std::move(batch_.front());
        batch_.pop_front();
        // Should this event's handler run a nested loop, the rest of the
        // batch is raised there.
        if (!batch_.empty() && !resume_.isActive())
            resume_.start();
        if (!raise(e))
            return;
    }
    resume_.stop();
}

bool ServerEndpoint::raise(Event& e)
{
    void (ServerEndpoint::*event)() = &ServerEndpoint::DataArrived;
    switch (e.kind) {
    case Kind::Connected: {
        StreamConnection* c = e.connection;
        const auto web = web_.find(c->socket());
        WebPeer* browser = web != web_.end() ? web->second.get() : nullptr;
        // A native peer and a browser on one machine may come from the same
        // port (to the two listening ports); a name must stay one peer's, so
        // the later one is refused like a surplus connection.
        if (byPeer_.count(c->peer()) != 0 || !ready_.watch(c->socket())) {
            // Cannot learn of its data: closed, no entry, no event.
            if (browser)
                web_.erase(web);
            return true;
        }
        if (ready_.handle() == sock::kInvalidSocket) {
            connect(c, &StreamConnection::readable, this, &ServerEndpoint::wake);
            c->resumeReading();
        } else {
            const sock::Handle s = c->socket();
            c->setWriteWatcher([this, s](bool on) { ready_.watchWrites(s, on); });
            if (c->queuedBytes() > 0)
                ready_.watchWrites(s, true);
        }
        bySocket_[c->socket()] = Watched{c, e.arrived, false, browser};
        byPeer_[c->peer()] = c;
        connections_.push_back(std::move(e.owned));
        if (browser)
            joinPlayer(*browser, bySocket_[c->socket()]);
        event = &ServerEndpoint::ClientConnected;
        break;
    }
    case Kind::Data:
        break;
    case Kind::Left: {
        StreamConnection* c = e.connection;
        const auto it = std::find_if(connections_.begin(), connections_.end(),
                                     [c](const auto& owned) { return owned.get() == c; });
        if (it == connections_.end())
            return true;
        const auto named = byPeer_.find(c->peer());
        if (named != byPeer_.end() && named->second == c)
            byPeer_.erase(named);
        bySocket_.erase(c->socket());
        web_.erase(c->socket());
        retired_.retire(std::move(*it));
        connections_.erase(it);
        event = &ServerEndpoint::ClientLeft;
        break;
    }
    }

    QPointer<ServerEndpoint> self(this);
    current_.bytes = std::move(e.bytes);
    // A connection that left is retired, not freed, while a Scope is open.
    current_.peer = e.connection->peer();
    current_.arrived = e.arrived;
    current_.pressed = e.pressed;
    current_.stamp = e.stamp;
    current_.clamped = e.clamped;
    emit(this->*event)();
    if (!self)
        return false;
    current_ = {};
    return true;
}

void ServerEndpoint::pauseAccepting()
{
    if (acceptPause_.isActive())
        return;
    // Both listeners: the shortage is the whole program's.
    watchListeners(false);
    acceptPause_.start();
}

void ServerEndpoint::resumeAccepting()
{
    watchListeners(true);
}

void ServerEndpoint::watchListeners(bool on)
{
    for (const sock::Handle l : {listener_, webListener_}) {
        if (l == sock::kInvalidSocket)
            continue;
        if (on)
            ready_.watch(l);
        else
            ready_.unwatch(l);
    }
    if (ready_.handle() != sock::kInvalidSocket)
        return;
    for (QSocketNotifier* n : {readyNotifier_, webNotifier_}) {
        if (n)
            n->setEnabled(on);
    }
}

bool ServerEndpoint::SendData(std::string_view peer, std::string_view data)
{
    StreamConnection* c = connectionNamed(peer);
    if (!c)
        return false;
    const WebPeer* browser = browserOf(*c);
    return browser ? !browser->session.ended() && c->send(frameFor(data)) : c->send(data);
}

bool ServerEndpoint::SendData(std::string_view peer, const std::shared_ptr<const std::string>& data)
{
    StreamConnection* c = data ? connectionNamed(peer) : nullptr;
    if (!c)
        return false;
    // A browser is sent its own frame of the text, never the native bytes.
    const WebPeer* browser = browserOf(*c);
    return browser ? !browser->session.ended() && c->send(frameFor(*data)) : c->send(data);
}

StreamConnection* ServerEndpoint::connectionNamed(std::string_view peer) const
{
    if (peer.empty())
        return nullptr;
    const auto it = byPeer_.find(peer);
    return it == byPeer_.end() ? nullptr : it->second;
}

const ServerEndpoint::WebPeer* ServerEndpoint::browserOf(const StreamConnection& c) const
{
    if (web_.empty())
        return nullptr;
    const auto it = web_.find(c.socket());
    return it == web_.end() ? nullptr : it->second.get();
}

std::vector<std::string> ServerEndpoint::peers() const
{
    std::vector<std::string> out;
    out.reserve(connections_.size());
    for (const auto& c : connections_)
        out.push_back(c->peer());
    return out;
}

sock::Handle ServerEndpoint::socketOf(std::string_view peer) const
{
    const StreamConnection* c = connectionNamed(peer);
    return c ? c->socket() : sock::kInvalidSocket;
}

// ------------------------------------------------------------ the web side


bool ServerEndpoint::listenWeb(int port, WebSite& site)
{
    if (isListeningWeb())
        return true;
    site_ = &site;
    if (!sock::startup()) {
        webListenError_ = sock::lastErrorText();
        return false;
    }
    sock::keepStampingArrivals();
    webListener_ = sock::listenTcp(port, webListenError_);
    if (webListener_ == sock::kInvalidSocket)
        return false;
    if (!acceptPause_.isActive())
        ready_.watch(webListener_);
    if (ready_.handle() != sock::kInvalidSocket) {
        if (!readyNotifier_) {
            readyNotifier_ = new QSocketNotifier(ready_.handle(), QSocketNotifier::Read, this);
            connect(readyNotifier_, &QSocketNotifier::activated, this, &ServerEndpoint::wake);
        }
    } else {
        webNotifier_ = new QSocketNotifier(webListener_, QSocketNotifier::Read, this);
        webNotifier_->setEnabled(!acceptPause_.isActive());
        connect(webNotifier_, &QSocketNotifier::activated, this, &ServerEndpoint::wake);
    }
    return true;
}

int ServerEndpoint::webPort() const
{
    return isListeningWeb() ? sock::localPort(webListener_) : -1;
}

void ServerEndpoint::setWebTimings(const WebTimings& timings)
{
    webTimings_ = timings;
    if (keepalive_.isActive())
        keepalive_.start(int(webTimings_.pingInterval.count()));
}

void ServerEndpoint::acceptWeb()
{
    for (int i = 0; i < kAcceptsPerWake; ++i) {
        sock::AcceptResult result;
        const sock::Handle s = sock::acceptOne(webListener_, result);
        if (result == sock::AcceptResult::OutOfResources) {
            pauseAccepting();
            break;
        }
        if (s == sock::kInvalidSocket)
            break;
        std::string peer;
        const auto heldBy = [this](std::string_view peer) {
            const auto it = pendingByAddress_.find(std::string(addressOf(peer)));
            return it == pendingByAddress_.end() ? std::size_t(0) : it->second;
        };
        // Past the descriptor reserve or the handshakes a room needs, a web
        // connection is closed at once, as a surplus contestant is.
        if (sock::leavesTooFewDescriptors(s) || pendingWeb_ >= kMaxPendingWeb || !sock::peerAddress(s, peer)
            || heldBy(peer) >= kMaxPendingPerAddress || !ready_.watch(s)) {
            sock::closeSocket(s);
            continue;
        }
        const bool ownReadiness = ready_.handle() == sock::kInvalidSocket;
        auto p = std::make_unique<WebPeer>();
        p->address = addressOf(peer);
        p->pending = true;
        ++pendingByAddress_[p->address];
        p->owned = std::make_unique<StreamConnection>(
            s, std::move(peer), nullptr,
            ownReadiness ? StreamConnection::Readiness::Own : StreamConnection::Readiness::Owner, &pageBudget_);
        p->connection = p->owned.get();
        if (ownReadiness)
            connect(p->connection, &StreamConnection::readable, this, &ServerEndpoint::wake);
        else
            p->connection->setWriteWatcher([this, s](bool on) { ready_.watchWrites(s, on); });
        p->deadline = sock::steadyNs() + msToNs(webTimings_.headTimeout);
        ++pendingWeb_;
        web_[s] = std::move(p);
    }
    armWebDeadline();
}

void ServerEndpoint::readWeb(WebPeer& p, const sock::ReadySet::Ready& ready, std::vector<Event>& out)
{
    StreamConnection* c = p.connection;
    if (ready.writable)
        c->writeQueued();
    if (p.stage == WebPeer::Stage::Answered) {
        // Waits for its answer to go out; what the browser sends meanwhile is dropped.
        if (ready.readable && c->readAvailable(kWebHeadRead).closed) {
            dropWeb(c->socket());
            return;
        }
        if (c->queuedBytes() == 0)
            dropWeb(c->socket());
        return;
    }
    if (!ready.readable)
        return;
    const bool head = p.stage == WebPeer::Stage::Head;
    StreamConnection::Reading r = c->readAvailable(
        head ? kWebHeadRead : StreamConnection::kMaxReadBytes, StreamConnection::Arrival::Stamped,
        ready.mayHaveEnded ? StreamConnection::Until::NothingMore : StreamConnection::Until::ShortRead);
    const sock::ArrivalNs at = r.arrived ? r.arrived : sock::nowNs();
    if (head) {
        std::size_t used = 0;
        switch (p.session.readHead(r.bytes, used)) {
        case web::Session::Head::NeedMore:
            if (r.closed)
                dropWeb(c->socket());
            return;
        case web::Session::Head::Malformed:
            answerAndClose(p, web::errorResponse(400));
            return;
        case web::Session::Head::TooLarge:
            answerAndClose(p, web::errorResponse(431));
            return;
        case web::Session::Head::Complete:
            answerHead(p, std::string_view(r.bytes).substr(used), at, out);
            return;
        }
        return;
    }
    // A big screen: only its pongs and its close matter.
    p.lastHeard = sock::steadyNs();
    p.session.readFrames(r.bytes, at);
    p.session.inbox().clear();
    const std::string reply = p.session.takeOutput();
    if (!reply.empty())
        c->send(reply);
    if (r.closed || p.session.ended())
        dropWeb(c->socket());
}

bool ServerEndpoint::isBrowser(std::string_view peer) const
{
    const StreamConnection* c = connectionNamed(peer);
    return c && browserOf(*c);
}

bool ServerEndpoint::fromThisMachine(const WebPeer& p) const
{
    // Every IPv4 loopback address is this machine (the benchmarks' browsers use 127.0.0.2).
    return p.connection && p.connection->peer().starts_with("127.");
}

std::optional<WebSite::Page> ServerEndpoint::pageFor(const WebPeer& p, std::string_view path,
                                                     std::string_view host)
{
    if (!site_)
        return std::nullopt;
    if (fromThisMachine(p))
        if (std::optional<WebSite::Page> local = site_->localPage(path))
            return local;
    return site_->page(path, host);
}

std::string ServerEndpoint::greetingFor(const WebPeer& p)
{
    if (!site_)
        return {};
    return fromThisMachine(p) ? site_->localScreenGreeting() : site_->screenGreeting();
}

void ServerEndpoint::answerHead(WebPeer& p, std::string_view rest, sock::ArrivalNs at, std::vector<Event>& out)
{
    const web::Request& q = p.session.request();
    if (!namesThisMachine(q.host, p.connection->socket())) {
        answerAndClose(p, web::errorResponse(403));
        return;
    }
    if (q.method != "GET") {
        answerAndClose(p, web::errorResponse(405));
        return;
    }
    const bool player = q.path == "/play";
    if (!q.upgrade || !(player || q.path == "/screen")) {
        const std::optional<WebSite::Page> page = pageFor(p, q.path, q.host);
        answerAndClose(p, page ? web::pageResponse(page->contentType, page->body, page->contentSecurityPolicy)
                               : web::errorResponse(404));
        return;
    }
    // Only the console's own pages may open a WebSocket: a page from
    // elsewhere, open in a contestant's browser, cannot buzz for them.
    if (!q.hasOrigin || q.host.empty() || q.origin != "http://" + q.host) {
        answerAndClose(p, web::errorResponse(403));
        return;
    }
    if (q.version != "13") {
        answerAndClose(p, web::errorResponse(426));
        return;
    }
    if (QByteArray::fromBase64(QByteArray(q.key.data(), qsizetype(q.key.size()))).size() != 16) {
        answerAndClose(p, web::errorResponse(400));
        return;
    }
    if (!player && !admitScreen(p)) {
        answerAndClose(p, web::errorResponse(503));
        return;
    }
    StreamConnection* c = p.connection;
    if (!c->send(web::upgradeResponse(q.key))) {
        dropWeb(c->socket());
        return;
    }
    endPending(p);
    c->setBudget(player ? &budget_ : &screenBudget_);
    p.lastHeard = sock::steadyNs();
    startKeepalive();
    if (!player) {
        p.stage = WebPeer::Stage::Screen;
        screens_.push_back(&p);
        const sock::Handle s = c->socket();
        connect(c, &StreamConnection::drained, this, [this, s] {
            const auto it = web_.find(s);
            if (it == web_.end() || it->second->stage != WebPeer::Stage::Screen)
                return;
            it->second->behindSince = 0;
            sendState(*it->second);
        });
        p.waiting = std::make_shared<const std::string>(
            web::textFrame(greetingFor(p)));
        sendState(p);
        if (!rest.empty()) {
            p.session.readFrames(rest, at);
            p.session.inbox().clear();
            c->send(p.session.takeOutput());
            if (p.session.ended())
                dropWeb(c->socket());
        }
        return;
    }
    // A contestant: read nothing more until its ClientConnected is raised,
    // as for an accept on the contestants' port.
    p.stage = WebPeer::Stage::Joining;
    p.seat = web::seatIn(q.query);
    p.early.assign(rest);
    p.earlyArrived = at;
    ready_.unwatch(c->socket());
    if (ready_.handle() == sock::kInvalidSocket)
        disconnect(c, &StreamConnection::readable, this, &ServerEndpoint::wake);
    c->stopReading();
    out.push_back({Kind::Connected, c, {}, at, std::move(p.owned)});
}

void ServerEndpoint::joinPlayer(WebPeer& p, Watched& w)
{
    p.stage = WebPeer::Stage::Player;
    p.lastHeard = sock::steadyNs();
    p.placedLast = w.last;
    measureLink(p);
    if (p.early.empty())
        return;
    StreamConnection::Reading r;
    r.bytes = std::move(p.early);
    p.early.clear();
    std::vector<Event> fresh;
    readPlayer(w, r, std::max(p.earlyArrived, w.last), fresh);
    if (r.closed) {
        w.leaving = true;
        ready_.unwatch(w.connection->socket());
        w.connection->stopReading();
        fresh.push_back({Kind::Left, w.connection, {}, w.last, {}});
    }
    enqueue(fresh);
    if (!batch_.empty() && !resume_.isActive())
        resume_.start();
}

void ServerEndpoint::readPlayer(Watched& w, StreamConnection::Reading& r, sock::ArrivalNs at,
                                std::vector<Event>& out)
{
    WebPeer& p = *w.web;
    if (!r.bytes.empty()) {
        p.lastHeard = sock::steadyNs();
        measureLink(p);
        p.session.readFrames(r.bytes, at);
    }
    auto& inbox = p.session.inbox();
    if (inbox.size() > kWebMessagesPerRead) {
        // No page sends that many between two reads: a flood, which would
        // cost the console a handler run per message where a native peer's
        // flood costs one per read. The first are raised; the flooder leaves.
        inbox.resize(kWebMessagesPerRead);
        p.session.refuse(1008);
    }
    for (web::Session::Message& m : inbox) {
        const sock::ArrivalNs stamp = std::max(m.arrived ? m.arrived : at, w.last);
        w.last = stamp;
        if (m.utf8.front() == '{') {
            pageControl(w, m.utf8, stamp, out);
            continue;
        }
        p.placedLast = stamp;
        // The project's text rules: a character GBK lacks becomes "?".
        out.push_back({Kind::Data, w.connection,
                       gbk::fromQString(QString::fromUtf8(m.utf8.data(), qsizetype(m.utf8.size()))), stamp, {}});
    }
    p.session.inbox().clear();
    const std::string reply = p.session.takeOutput();
    if (!reply.empty())
        w.connection->send(reply);
    if (p.session.ended())
        r.closed = true;
}

std::size_t ServerEndpoint::screensOnThisMachine() const
{
    return std::size_t(std::count_if(screens_.begin(), screens_.end(), [this](const WebPeer* p) {
        return fromThisMachine(*p);
    }));
}

void ServerEndpoint::answerAndClose(WebPeer& p, const std::string& response)
{
    StreamConnection* c = p.connection;
    if (!c->send(response) || c->queuedBytes() == 0) {
        dropWeb(c->socket());
        return;
    }
    // The rest goes out as the browser reads it, within the same deadline.
    p.stage = WebPeer::Stage::Answered;
    c->stopReading();
}

void ServerEndpoint::dropWeb(sock::Handle socket)
{
    const auto it = web_.find(socket);
    if (it == web_.end())
        return;
    WebPeer& p = *it->second;
    endPending(p);
    if (p.stage == WebPeer::Stage::Screen)
        screens_.erase(std::remove(screens_.begin(), screens_.end(), &p), screens_.end());
    ready_.unwatch(socket);
    web_.erase(it);   // closes the connection it owns
}

void ServerEndpoint::armWebDeadline()
{
    std::int64_t earliest = 0;
    for (const auto& [s, p] : web_) {
        if ((p->stage == WebPeer::Stage::Head || p->stage == WebPeer::Stage::Answered)
            && (earliest == 0 || p->deadline < earliest))
            earliest = p->deadline;
    }
    if (earliest == 0) {
        webDeadline_.stop();
        return;
    }
    const std::int64_t waitNs = std::max<std::int64_t>(0, earliest - sock::steadyNs());
    webDeadline_.start(int(waitNs / 1000000) + 1);
}

void ServerEndpoint::webDeadlinePassed()
{
    const std::int64_t now = sock::steadyNs();
    std::vector<sock::Handle> late;
    for (const auto& [s, p] : web_) {
        if ((p->stage == WebPeer::Stage::Head || p->stage == WebPeer::Stage::Answered) && p->deadline <= now)
            late.push_back(s);
    }
    for (const sock::Handle s : late)
        dropWeb(s);
    armWebDeadline();
}

void ServerEndpoint::startKeepalive()
{
    if (!keepalive_.isActive())
        keepalive_.start(int(webTimings_.pingInterval.count()));
}

void ServerEndpoint::keepWebSocketsAlive()
{
    RetiredConnections::Scope scope(this, retired_);
    const std::int64_t now = sock::steadyNs();
    const std::int64_t silence = msToNs(webTimings_.silenceLimit);
    const std::string ping = web::pingFrame();
    std::vector<sock::Handle> silentScreens;
    std::vector<Event> fresh;
    bool any = false;
    for (const auto& [s, p] : web_) {
        if (p->stage == WebPeer::Stage::Screen || p->stage == WebPeer::Stage::Player)
            any = true;
        if (p->stage == WebPeer::Stage::Screen) {
            if (now - p->lastHeard >= silence)
                silentScreens.push_back(s);
            else
                p->connection->send(ping);
        } else if (p->stage == WebPeer::Stage::Player) {
            const auto w = bySocket_.find(s);
            if (w == bySocket_.end() || w->second.leaving)
                continue;
            if (now - p->lastHeard < silence) {
                p->connection->send(ping);
                continue;
            }
            // Answered nothing for so long: gone, as a native peer whose
            // keepalive probes went unanswered.
            Watched& watched = w->second;
            watched.leaving = true;
            ready_.unwatch(s);
            watched.connection->stopReading();
            watched.last = std::max(watched.last, sock::nowNs());
            fresh.push_back({Kind::Left, watched.connection, {}, watched.last, {}});
        }
    }
    for (const sock::Handle s : silentScreens)
        dropWeb(s);
    dropStalledScreens();
    if (!any)
        keepalive_.stop();
    if (fresh.empty())
        return;
    enqueue(fresh);
    raiseBatch();
}

std::string ServerEndpoint::frameFor(std::string_view gbkBytes)
{
    if (gbkBytes != lastGbk_ || lastFrame_.empty()) {
        const QByteArray utf8 = gbk::toQString(gbkBytes).toUtf8();
        lastGbk_.assign(gbkBytes);
        lastFrame_ = web::textFrame(std::string_view(utf8.constData(), std::size_t(utf8.size())));
    }
    return lastFrame_;
}

void ServerEndpoint::sendToScreens(std::string_view utf8)
{
    if (screens_.empty())
        return;
    const auto frame = std::make_shared<const std::string>(web::textFrame(utf8));
    for (WebPeer* p : screens_) {
        p->waiting = frame;
        sendState(*p);
    }
    dropStalledScreens();
}

void ServerEndpoint::sendState(WebPeer& p)
{
    if (!p.waiting || p.session.ended())
        return;
    StreamConnection* c = p.connection;
    // Behind an unwritten state the newest waits alone, replacing any older.
    if (c->queuedBytes() == 0 && c->send(p.waiting))
        p.waiting.reset();
    if ((p.waiting || c->queuedBytes() > 0) && p.behindSince == 0)
        p.behindSince = sock::steadyNs();
}

void ServerEndpoint::dropStalledScreens()
{
    const std::int64_t now = sock::steadyNs();
    const std::int64_t limit = msToNs(webTimings_.screenStallLimit);
    std::vector<sock::Handle> stalled;
    for (const WebPeer* p : screens_) {
        if (p->behindSince != 0 && now - p->behindSince >= limit)
            stalled.push_back(p->connection->socket());
    }
    for (const sock::Handle s : stalled)
        dropWeb(s);
}

bool ServerEndpoint::admitScreen(WebPeer& p)
{
    p.local = isFromThisMachine(p.connection->socket());
    if (screens_.size() < kMaxScreens)
        return true;
    if (!p.local)
        return false;
    // The console's own screen beside the projector matters more than any
    // other: it takes the place of the one from elsewhere that came first.
    const auto other = std::find_if(screens_.begin(), screens_.end(), [](const WebPeer* s) { return !s->local; });
    if (other == screens_.end())
        return false;
    dropWeb((*other)->connection->socket());
    return true;
}

void ServerEndpoint::endPending(WebPeer& p)
{
    if (!p.pending)
        return;
    p.pending = false;
    --pendingWeb_;
    const auto it = pendingByAddress_.find(p.address);
    if (it != pendingByAddress_.end() && --it->second == 0)
        pendingByAddress_.erase(it);
}

bool ServerEndpoint::isHttpRequestLine(std::string_view bytes)
{
    for (const std::string_view method : {"GET ", "POST ", "HEAD ", "PUT ", "DELETE ", "OPTIONS ", "PATCH ",
                                          "CONNECT ", "TRACE "}) {
        if (bytes.substr(0, method.size()) == method)
            return true;
    }
    return false;
}

bool ServerEndpoint::namesThisMachine(std::string_view host, sock::Handle s) const
{
    std::string local;
    if (!sock::localAddress(s, local))
        return false;
    // The port, where given, is the one the request came to (80 when not).
    std::string_view name = host;
    std::string_view port = "80";
    const std::size_t colon = host.rfind(':');
    if (colon != std::string_view::npos) {
        name = host.substr(0, colon);
        port = host.substr(colon + 1);
    }
    if (port != std::string_view(local).substr(local.rfind(':') + 1))
        return false;
    if (name.empty())
        return false;
    if (sameLettersAscii(name, "localhost"))
        return true;
    const std::string own = sock::hostName();
    if (!own.empty() && sameLettersAscii(name, own))
        return true;
    // A literal address: the one it was reached at, or loopback. Only
    // digits and dots, so no name can pass for one.
    if (name.find_first_not_of("0123456789.") != std::string_view::npos)
        return false;
    std::uint32_t ip = 0;
    if (!sock::parseIPv4(name, ip))
        return false;
    return isLoopback(ip) || ip == ipOf(local);
}

bool ServerEndpoint::isFromThisMachine(sock::Handle s)
{
    std::string peer, local;
    if (!sock::peerAddress(s, peer) || !sock::localAddress(s, local))
        return false;
    const std::uint32_t ip = ipOf(peer);
    return isLoopback(ip) || ip == ipOf(local);
}

// ------------------------------------------------ seats and page controls

void ServerEndpoint::answerControl(WebPeer& p, std::string_view utf8, sock::ArrivalNs arrived)
{
    const nlohmann::json j = nlohmann::json::parse(utf8, nullptr, false);
    if (!j.is_object())
        return;
    const auto ping = j.find("ping");
    if (ping == j.end() || !ping->is_number())
        return;
    nlohmann::json pong = {{"pong", *ping}};
    if (const auto t = j.find("t"); t != j.end() && t->is_number())
        pong["t"] = *t;
    pong["rx"] = arrived / 1000;
    pong["tx"] = sock::nowNs() / 1000;
    if (!p.session.ended())
        p.connection->send(web::textFrame(pong.dump()));
}

std::string ServerEndpoint::seatOf(std::string_view peer) const
{
    const StreamConnection* c = connectionNamed(peer);
    const WebPeer* browser = c ? browserOf(*c) : nullptr;
    return browser ? browser->seat : std::string();
}

bool ServerEndpoint::sendToPage(std::string_view peer, std::string_view utf8Json)
{
    StreamConnection* c = connectionNamed(peer);
    const WebPeer* browser = c ? browserOf(*c) : nullptr;
    if (!browser || browser->stage != WebPeer::Stage::Player || browser->session.ended())
        return false;
    return c->send(web::textFrame(utf8Json));
}

bool ServerEndpoint::closePeer(std::string_view peer)
{
    StreamConnection* c = connectionNamed(peer);
    if (!c)
        return false;
    RetiredConnections::Scope scope(this, retired_);
    const sock::Handle s = c->socket();
    if (const auto web = web_.find(s); web != web_.end()) {
        // Best effort: the page learns it was replaced and stays away.
        web::Session& session = web->second->session;
        if (!session.ended()) {
            session.refuse(kSeatTakenElsewhere);
            c->send(session.takeOutput());
        }
    }
    batch_.erase(std::remove_if(batch_.begin(), batch_.end(),
                                [c](const Event& e) { return e.connection == c; }),
                 batch_.end());
    ready_.unwatch(s);
    byPeer_.erase(byPeer_.find(c->peer()));
    bySocket_.erase(s);
    web_.erase(s);
    const auto it = std::find_if(connections_.begin(), connections_.end(),
                                 [c](const auto& owned) { return owned.get() == c; });
    if (it != connections_.end()) {
        retired_.retire(std::move(*it));
        connections_.erase(it);
    }
    return true;
}

// ------------------------------------------------------------ press time

std::int64_t ServerEndpoint::pressLeadNs(std::int64_t minRttUs)
{
    // A page's stamp is believed back to twice the link's least round trip
    // before its arrival: an honest one-way trip lies within it even when
    // the link is lopsided, and a lie gains no more than it.
    return minRttUs <= 0 ? 0 : std::min<std::int64_t>(2 * minRttUs * 1000, kMaxPressLeadNs);
}

void ServerEndpoint::setRoundTripSource(std::function<std::int64_t(sock::Handle)> minRttUs)
{
    roundTrip_ = std::move(minRttUs);
}

void ServerEndpoint::measureLink(WebPeer& p)
{
    const sock::Handle s = p.connection->socket();
    const std::int64_t lead = pressLeadNs(roundTrip_ ? roundTrip_(s) : sock::minRtt(s));
    if (p.leads && lead == p.leadNs)
        return;
    if (p.leads)
        pressLeads_.erase(p.lead);
    p.leadNs = lead;
    p.lead = pressLeads_.insert(lead);
    p.leads = &pressLeads_;
}

bool ServerEndpoint::holdsBack(const Event& front)
{
    if (pressLeads_.empty())
        return false;
    const std::int64_t lead = *pressLeads_.rbegin();
    if (lead <= 0)
        return false;
    // A Buzz read from now on is placed no earlier than now less its lead.
    const std::int64_t wait = placeOf(front) + lead - sock::nowNs();
    if (wait <= 0)
        return false;
    // Timers count whole milliseconds: the last part of a wait (all of it on
    // a cable's sub-millisecond bound) is slept here, then the loop turns
    // once, reading what came meanwhile, before the batch goes on.
    if (wait < 1000000) {
        std::this_thread::sleep_for(std::chrono::nanoseconds(wait));
        hold_.start(0);
    } else {
        hold_.start(int(wait / 1000000));
    }
    return true;
}

void ServerEndpoint::pageControl(Watched& w, const std::string& utf8, sock::ArrivalNs at, std::vector<Event>& out)
{
    WebPeer& p = *w.web;
    // Pings, many times a second from every page, are answered without a
    // second look; only a Buzz is read here.
    if (utf8.find("\"buzz\"") == std::string::npos) {
        answerControl(p, utf8, at);
        return;
    }
    using Json = nlohmann::json;
    const Json j = Json::parse(utf8, nullptr, false);
    if (!j.is_object())
        return;
    const auto buzz = j.find("buzz");
    if (buzz == j.end() || *buzz != 1)
        return;
    Event e{Kind::Data, w.connection, "QD", at, {}};
    const auto stamp = j.find("at");
    // Microseconds since the epoch; anything else is no stamp at all.
    if (stamp != j.end() && stamp->is_number()) {
        const double us = stamp->get<double>();
        if (std::isfinite(us) && us > 0 && us < 1e17) {
            // Whole microseconds and the fraction apart: their product in
            // one double would round off nanoseconds.
            const double whole = std::floor(us);
            e.stamp = sock::ArrivalNs(whole) * 1000 + std::llround((us - whole) * 1000);
            const sock::ArrivalNs earliest = at - p.leadNs;
            // Marked only where the bound is known (without it every stamp
            // is its arrival and gains nothing), and only for a claim no
            // honest page's own delay explains.
            e.clamped = p.leadNs > 0 && e.stamp < earliest - kClampSlackNs;
            e.pressed = std::clamp(e.stamp, std::max(earliest, p.placedLast), at);
        }
    }
    p.placedLast = placeOf(e);
    out.push_back(std::move(e));
}
