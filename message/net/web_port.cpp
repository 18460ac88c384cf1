// The web port: admission of handshakes, request heads and their answers,
// upgrades by route, a contestant's page's frames, keepalive.
#include "server_endpoint_private.h"

#include "gbk.h"
#include "guest_rules.h"

#include <QByteArray>
#include <QString>

#include <nlohmann/json.hpp>

#include <algorithm>

namespace endpoint {
namespace {
// A request head with the first frames behind it fits in this; a longer one
// is refused anyway.
constexpr std::size_t kWebHeadRead = web::kMaxHeadBytes + 1024;
}  // namespace

// Both timer slots are connected with the owner as context object, so Qt runs them in the owner's
// thread and drops the connections when the owner is destroyed.
WebPort::WebPort(ServerEndpoint& owner, Transport& transport, ScreenFeed& screens, PressClock& clock)
    : owner_(owner), transport_(transport), screens_(screens), clock_(clock)
{
    // Single-shot: armDeadline restarts it for the earliest pending deadline each time, while the
    // keepalive timer repeats at the ping interval.
    deadline_.setSingleShot(true);
    QObject::connect(&deadline_, &QTimer::timeout, &owner_, [this] { deadlinePassed(); });
    QObject::connect(&keepalive_, &QTimer::timeout, &owner_, [this] { keepAlive(); });
}

// The timers are stopped before the peers go, so no timeout slot can run against a half-cleared
// map; clearing the map destroys every connection a peer still owns.
WebPort::~WebPort()
{
    deadline_.stop();
    keepalive_.stop();
    peers_.clear();
}

// A running keepalive picks up the new interval at once, and a stopped one waits for
// startKeepalive. A new head timeout applies only to peers admitted afterwards, since admit
// computes each deadline.
void WebPort::setTimings(const ServerEndpoint::WebTimings& timings)
{
    timings_ = timings;
    if (keepalive_.isActive())
        keepalive_.start(int(timings_.pingInterval.count()));
}

// Returns nullptr for any socket that is not a web peer; the empty check skips the lookup when
// there are none.
WebPeer* WebPort::peerOn(sock::Handle s) const
{
    if (peers_.empty())
        return nullptr;
    const auto it = peers_.find(s);
    return it == peers_.end() ? nullptr : it->second.get();
}

// The counters are raised only after every limit passed and the socket is watched, so a refused
// socket leaves them untouched.
bool WebPort::admit(sock::Handle s, std::string peer)
{
    const std::string address(web::addressOf(peer));
    const auto held = pendingByAddress_.find(address);
    // Past the handshakes a room needs, in all or from one address, a web
    // connection is closed at once, as a surplus contestant is.
    if (pending_ >= limits::Page::kMaxPending
        || (held != pendingByAddress_.end() && held->second >= limits::Page::kMaxPendingPerAddress)
        || !transport_.ready().watch(s))
        return false;
    // Either the connection watches its own readiness and the transport wakes on it, or the shared
    // ready set toggles write interest through the watcher.
    const bool ownReadiness = transport_.ownReadiness();
    auto p = std::make_unique<WebPeer>();
    p->address = address;
    p->pending = true;
    ++pendingByAddress_[p->address];
    // Before an upgrade the connection spends from pageBudget_. The raw pointer stays usable after
    // a contestant's owned pointer is handed off in its Connected event.
    p->owned = std::make_unique<StreamConnection>(
        s, std::move(peer), nullptr,
        ownReadiness ? StreamConnection::Readiness::Own : StreamConnection::Readiness::Owner, &pageBudget_);
    p->connection = p->owned.get();
    if (ownReadiness) {
        transport_.wakeOn(p->connection);
    } else {
        sock::ReadySet& ready = transport_.ready();
        p->connection->setWriteWatcher([&ready, s](bool on) { ready.watchWrites(s, on); });
    }
    // One deadline, counted from admission, covers both reading the head and sending the answer
    // (stages Head and Answered).
    p->deadline = sock::steadyNs() + msToNs(timings_.headTimeout);
    ++pending_;
    peers_[s] = std::move(p);
    return true;
}

// Queued writes are flushed first, so an answered peer is seen as done as soon as its queue
// drains.
void WebPort::read(WebPeer& p, const sock::ReadySet::Ready& ready, std::vector<Event>& out)
{
    StreamConnection* c = p.connection;
    if (ready.writable)
        c->writeQueued();
    if (p.stage == WebPeer::Stage::Answered) {
        // Waits for its answer to go out; what the browser sends meanwhile is dropped.
        if (ready.readable && c->readAvailable(kWebHeadRead).closed) {
            drop(c->socket());
            return;
        }
        // This is how an answered connection normally closes: once the last byte of its answer is
        // written.
        if (c->queuedBytes() == 0)
            drop(c->socket());
        return;
    }
    if (!ready.readable)
        return;
    const bool head = p.stage == WebPeer::Stage::Head;
    StreamConnection::Reading r = c->readAvailable(
        head ? kWebHeadRead : StreamConnection::kMaxReadBytes, StreamConnection::Arrival::Stamped,
        ready.mayHaveEnded ? StreamConnection::Until::NothingMore : StreamConnection::Until::ShortRead);
    // Falls back to the current time when the read carried no arrival stamp.
    const sock::ArrivalNs at = r.arrived ? r.arrived : sock::nowNs();
    if (head) {
        // used counts the bytes the head took. For example, if 300 bytes arrive and the head is
        // 280, the 20 bytes after it go on as rest.
        std::size_t used = 0;
        switch (p.session.readHead(r.bytes, used)) {
        case web::Session::Head::NeedMore:
            // A browser that closes before finishing its head is dropped with no answer.
            if (r.closed)
                drop(c->socket());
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
        drop(c->socket());
}

bool WebPort::fromThisMachine(const WebPeer& p)
{
    // Every IPv4 loopback address is this machine (the benchmarks' browsers use 127.0.0.2).
    return p.connection && p.connection->peer().starts_with("127.");
}

// For a loopback peer, a local page wins; if there is none, the public page for the host is
// served. Without a site the result is empty, which answerHead turns into a 404.
std::optional<WebSite::Page> WebPort::pageFor(const WebPeer& p, std::string_view path, std::string_view host)
{
    if (!site_)
        return std::nullopt;
    if (fromThisMachine(p))
        if (std::optional<WebSite::Page> local = site_->localPage(path))
            return local;
    return site_->page(path, host);
}

std::string WebPort::greetingFor(const WebPeer& p)
{
    // An empty greeting when no site is set.
    if (!site_)
        return {};
    return fromThisMachine(p) ? site_->localScreenGreeting() : site_->screenGreeting();
}

// If the local address cannot be read, the host is taken as not naming this machine, and the
// request gets a 403.
bool WebPort::namesThisMachine(std::string_view host, sock::Handle s) const
{
    std::string local;
    if (!sock::localAddress(s, local))
        return false;
    return web::namesThisMachine(host, local, sock::hostName);
}

// The checks run in order: host (403), then method (405). A page request then gets its page or a
// 404. For an upgrade come origin (403), version (426), key (400) and, for a screen, capacity
// (503). Every refusal goes through answerAndClose.
void WebPort::answerHead(WebPeer& p, std::string_view rest, sock::ArrivalNs at, std::vector<Event>& out)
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
    // What a WebSocket at this path is, the site says; anything else is a page.
    const std::optional<WebSite::LiveSocket> live =
        q.upgrade && site_ ? site_->liveSocketAt(q.path) : std::nullopt;
    if (!live) {
        const std::optional<WebSite::Page> page = pageFor(p, q.path, q.host);
        answerAndClose(p, page ? web::pageResponse(page->contentType, page->body, page->contentSecurityPolicy)
                               : web::errorResponse(404));
        return;
    }
    const bool player = *live == WebSite::LiveSocket::Contestant;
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
    // The WebSocket key must decode to a 16-byte nonce.
    if (QByteArray::fromBase64(QByteArray(q.key.data(), qsizetype(q.key.size()))).size() != 16) {
        answerAndClose(p, web::errorResponse(400));
        return;
    }
    // Only screens are capacity-checked here; contestants are not counted by the screen feed.
    if (!player && !screens_.admit(p)) {
        answerAndClose(p, web::errorResponse(503));
        return;
    }
    StreamConnection* c = p.connection;
    if (!c->send(web::upgradeResponse(q.key))) {
        drop(c->socket());
        return;
    }
    // The handshake slot is freed, and the connection moves from the page budget to the
    // contestants' or screens' budget.
    endPending(p);
    c->setBudget(player ? &transport_.contestantBudget() : &screens_.budget());
    p.lastHeard = sock::steadyNs();
    // Started by the first upgraded peer; keepAlive stops it once no screen or player remains.
    startKeepalive();
    if (!player) {
        screens_.join(p, greetingFor(p));
        // Frames that arrived together with the head are handled now, because no later readiness
        // event may come for those bytes.
        if (!rest.empty()) {
            p.session.readFrames(rest, at);
            p.session.inbox().clear();
            c->send(p.session.takeOutput());
            if (p.session.ended())
                drop(c->socket());
        }
        return;
    }
    // A contestant: read nothing more until its ClientConnected is raised,
    // as for an accept on the contestants' port.
    p.stage = WebPeer::Stage::Joining;
    // The seat comes from the query string. The leftover bytes and their arrival time wait in
    // early until joinPlayer replays them.
    p.seat = web::seatIn(q.query);
    p.early.assign(rest);
    p.earlyArrived = at;
    transport_.ready().unwatch(c->socket());
    if (transport_.ownReadiness())
        transport_.stopWakingOn(c);
    c->stopReading();
    // The owned connection moves into the event, which leaves p.owned empty; the peer entry keeps
    // only the raw pointer.
    out.push_back({Kind::Connected, c, {}, at, std::move(p.owned)});
}

void WebPort::answerAndClose(WebPeer& p, const std::string& response)
{
    StreamConnection* c = p.connection;
    // If the send fails, or everything was written at once, the connection closes now. Otherwise
    // read() closes it when the queue drains, or deadlinePassed does when the head timeout passes.
    if (!c->send(response) || c->queuedBytes() == 0) {
        drop(c->socket());
        return;
    }
    // The rest goes out as the browser reads it, within the same deadline.
    p.stage = WebPeer::Stage::Answered;
    c->stopReading();
}

void WebPort::joinPlayer(WebPeer& p, Watched& w)
{
    p.stage = WebPeer::Stage::Player;
    p.lastHeard = sock::steadyNs();
    // placedLast starts at the connection's last stamp, so it is set even before the first data
    // message.
    p.placedLast = w.last;
    clock_.measureLink(p);
    if (p.early.empty())
        return;
    StreamConnection::Reading r;
    r.bytes = std::move(p.early);
    // The moved-from string is cleared so that it is certain to be empty and is never replayed
    // twice.
    p.early.clear();
    std::vector<Event> fresh;
    // Replayed bytes are stamped no earlier than w.last, so stamps never go backwards.
    readPlayer(w, r, std::max(p.earlyArrived, w.last), fresh);
    if (r.closed)
        transport_.depart(w, w.last, fresh);
    // If the replay ended the session, the departure is added after the replayed messages; all of
    // them are raised later rather than now.
    transport_.raiseSoon(fresh);
}

// Every message stamp is max(its own arrival, or the read's, and w.last), and w.last advances to
// it. For example, with w.last at 1000, a message that arrived at 900 is stamped 1000.
void WebPort::readPlayer(Watched& w, StreamConnection::Reading& r, sock::ArrivalNs at, std::vector<Event>& out)
{
    WebPeer& p = *w.web;
    if (!r.bytes.empty()) {
        p.lastHeard = sock::steadyNs();
        clock_.measureLink(p);
        p.session.readFrames(r.bytes, at);
    }
    auto& inbox = p.session.inbox();
    if (inbox.size() > limits::Contestant::kMessagesPerRead) {
        // No page sends that many between two reads: a flood, which would
        // cost the console a handler run per message where a native peer's
        // flood costs one per read. The first are raised; the flooder leaves.
        inbox.resize(limits::Contestant::kMessagesPerRead);
        // 1008 is the WebSocket close code for a policy violation.
        p.session.refuse(1008);
    }
    for (web::Session::Message& m : inbox) {
        const sock::ArrivalNs stamp = std::max(m.arrived ? m.arrived : at, w.last);
        w.last = stamp;
        // Text starting with '{' is page control (ping or buzz). Anything else is the contestant's
        // text and is raised as Data.
        if (m.utf8.front() == '{') {
            pageControl(w, m.utf8, stamp, out);
            continue;
        }
        p.placedLast = stamp;
        // The project's text rules: a character GBK lacks becomes "?".
        out.push_back({Kind::Data, w.connection,
                       gbk::fromQString(QString::fromUtf8(m.utf8.data(), qsizetype(m.utf8.size()))), stamp, {}});
    }
    // The inbox is cleared so no message is raised twice. An ended session marks the read closed,
    // so the caller can treat the contestant as departed.
    p.session.inbox().clear();
    const std::string reply = p.session.takeOutput();
    if (!reply.empty())
        w.connection->send(reply);
    if (p.session.ended())
        r.closed = true;
}

void WebPort::pageControl(Watched& w, const std::string& utf8, sock::ArrivalNs at, std::vector<Event>& out)
{
    // Pings, many times a second from every page, are answered without a
    // second look; only a Buzz is read further.
    if (utf8.find("\"buzz\"") == std::string::npos) {
        answerControl(*w.web, utf8, at);
        return;
    }
    clock_.takeBuzz(w, utf8, at, out);
}

void WebPort::answerControl(WebPeer& p, std::string_view utf8, sock::ArrivalNs arrived)
{
    // Parsing without exceptions yields a discarded value on bad JSON; that is not an object, so
    // the message is ignored.
    const nlohmann::json j = nlohmann::json::parse(utf8, nullptr, false);
    if (!j.is_object())
        return;
    const auto ping = j.find("ping");
    if (ping == j.end() || !ping->is_number())
        return;
    nlohmann::json pong = {{"pong", *ping}};
    if (const auto t = j.find("t"); t != j.end() && t->is_number())
        pong["t"] = *t;
    // rx and tx are in microseconds: an arrival of 5,000,123,456 ns becomes rx 5000123. rx comes
    // from the arrival stamp and tx from the clock just before sending.
    pong["rx"] = arrived / 1000;
    pong["tx"] = sock::nowNs() / 1000;
    if (!p.session.ended())
        p.connection->send(web::textFrame(pong.dump()));
}

// An unknown socket is ignored, so a peer can be dropped twice. The pending counts are settled
// before the entry is erased.
void WebPort::drop(sock::Handle socket)
{
    const auto it = peers_.find(socket);
    if (it == peers_.end())
        return;
    WebPeer& p = *it->second;
    endPending(p);
    if (p.stage == WebPeer::Stage::Screen)
        screens_.forget(p);
    transport_.ready().unwatch(socket);
    // A player's connection was handed off in its Connected event, so its entry owns nothing by
    // now.
    peers_.erase(it);   // closes the connection it owns
}

// Only a close frame with the seat-taken code is queued; the peer itself is not dropped here.
void WebPort::sayReplaced(sock::Handle s)
{
    WebPeer* p = peerOn(s);
    if (!p)
        return;
    // Best effort: the page learns it was replaced and stays away.
    if (!p->session.ended()) {
        p->session.refuse(ServerEndpoint::kSeatTakenElsewhere);
        p->connection->send(p->session.takeOutput());
    }
}

// The pending flag makes this run at most once per peer. An address entry goes at zero: two
// pending from one address count 2, then 1, then the entry is erased.
void WebPort::endPending(WebPeer& p)
{
    if (!p.pending)
        return;
    p.pending = false;
    --pending_;
    const auto it = pendingByAddress_.find(p.address);
    if (it != pendingByAddress_.end() && --it->second == 0)
        pendingByAddress_.erase(it);
}

void WebPort::armDeadline()
{
    // Zero means no deadline. Only peers still reading a head or sending an answer have one.
    std::int64_t earliest = 0;
    for (const auto& [s, p] : peers_) {
        if ((p->stage == WebPeer::Stage::Head || p->stage == WebPeer::Stage::Answered)
            && (earliest == 0 || p->deadline < earliest))
            earliest = p->deadline;
    }
    if (earliest == 0) {
        deadline_.stop();
        return;
    }
    const std::int64_t waitNs = std::max<std::int64_t>(0, earliest - sock::steadyNs());
    // The extra millisecond stops truncation from firing the timer early: 2.5 ms left waits 3 ms.
    deadline_.start(int(waitNs / 1000000) + 1);
}

void WebPort::deadlinePassed()
{
    const std::int64_t now = sock::steadyNs();
    // The late sockets are collected first because drop erases from peers_, which would break the
    // loop.
    std::vector<sock::Handle> late;
    for (const auto& [s, p] : peers_) {
        if ((p->stage == WebPeer::Stage::Head || p->stage == WebPeer::Stage::Answered) && p->deadline <= now)
            late.push_back(s);
    }
    for (const sock::Handle s : late)
        drop(s);
    armDeadline();
}

void WebPort::startKeepalive()
{
    // A running timer is left alone, so each new upgrade does not push back the next ping.
    if (!keepalive_.isActive())
        keepalive_.start(int(timings_.pingInterval.count()));
}

void WebPort::keepAlive()
{
    RetiredConnections::Scope scope(&owner_, transport_.retired());
    const std::int64_t now = sock::steadyNs();
    const std::int64_t silence = msToNs(timings_.silenceLimit);
    const std::string ping = web::pingFrame();
    std::vector<sock::Handle> silentScreens;
    std::vector<Event> fresh;
    // any counts every screen and player, even silent ones, so the timer keeps running while any
    // remain.
    bool any = false;
    for (const auto& [s, p] : peers_) {
        if (p->stage == WebPeer::Stage::Screen || p->stage == WebPeer::Stage::Player)
            any = true;
        if (p->stage == WebPeer::Stage::Screen) {
            if (now - p->lastHeard >= silence)
                silentScreens.push_back(s);
            else
                p->connection->send(ping);
        } else if (p->stage == WebPeer::Stage::Player) {
            Watched* w = transport_.watched(s);
            // A player already leaving is skipped, so it never departs twice.
            if (!w || w->leaving)
                continue;
            if (now - p->lastHeard < silence) {
                p->connection->send(ping);
                continue;
            }
            // Answered nothing for so long: gone, as a native peer whose
            // keepalive probes went unanswered.
            w->last = std::max(w->last, sock::nowNs());
            transport_.depart(*w, w->last, fresh);
        }
    }
    // Silent screens are dropped after the loop for the same reason: drop erases from the map.
    for (const sock::Handle s : silentScreens)
        drop(s);
    screens_.dropStalled();
    if (!any)
        keepalive_.stop();
    transport_.raiseNow(fresh);
}

// Gives an empty seat for a peer that is not a browser or has no seat in its query.
std::string WebPort::seatOf(std::string_view peer) const
{
    const StreamConnection* c = transport_.connectionNamed(peer);
    const WebPeer* browser = c ? peerOn(c->socket()) : nullptr;
    return browser ? browser->seat : std::string();
}

bool WebPort::sendToPage(std::string_view peer, std::string_view utf8Json)
{
    StreamConnection* c = transport_.connectionNamed(peer);
    const WebPeer* browser = c ? peerOn(c->socket()) : nullptr;
    // Only a joined player whose session is still open can be sent to; the result is the send's
    // own outcome.
    if (!browser || browser->stage != WebPeer::Stage::Player || browser->session.ended())
        return false;
    return c->send(web::textFrame(utf8Json));
}

// True for a connection the transport knows by this name that is also a web peer, whatever its
// stage.
bool WebPort::isBrowser(std::string_view peer) const
{
    const StreamConnection* c = transport_.connectionNamed(peer);
    return c && peerOn(c->socket());
}

}  // namespace endpoint
