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
// flooding and is closed. A page sends its name once and a Buzz per question.
constexpr std::size_t kWebMessagesPerRead = 16;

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
        if (w.web)
            readPlayer(w, r, at, freshScratch_);
        else if (!r.bytes.empty())
            freshScratch_.push_back({Kind::Data, w.connection, std::move(r.bytes), at, {}});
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
                         [](const Event& a, const Event& b) { return a.arrived < b.arrived; });
    if (batch_.empty() || fresh.front().arrived >= batch_.back().arrived) {
        for (Event& e : fresh)
            batch_.push_back(std::move(e));
    } else {
        // Arrived while earlier events still wait (inside a nested loop):
        // each takes its place by time, after any of the same stamp.
        for (Event& e : fresh) {
            const auto at = std::upper_bound(batch_.begin(), batch_.end(), e.arrived,
                                             [](sock::ArrivalNs t, const Event& b) { return t < b.arrived; });
            batch_.insert(at, std::move(e));
        }
    }
    fresh.clear();
}

void ServerEndpoint::raiseBatch()
{
    while (!batch_.empty()) {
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
        // Past the descriptor reserve or the handshakes a room needs, a web
        // connection is closed at once, as a surplus contestant is.
        if (sock::leavesTooFewDescriptors(s) || pendingWeb_ >= kMaxPendingWeb || !sock::peerAddress(s, peer)
            || !ready_.watch(s)) {
            sock::closeSocket(s);
            continue;
        }
        const bool ownReadiness = ready_.handle() == sock::kInvalidSocket;
        auto p = std::make_unique<WebPeer>();
        p->owned = std::make_unique<StreamConnection>(
            s, std::move(peer), nullptr,
            ownReadiness ? StreamConnection::Readiness::Own : StreamConnection::Readiness::Owner, &budget_);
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

void ServerEndpoint::answerHead(WebPeer& p, std::string_view rest, sock::ArrivalNs at, std::vector<Event>& out)
{
    const web::Request& q = p.session.request();
    if (q.method != "GET") {
        answerAndClose(p, web::errorResponse(405));
        return;
    }
    const bool player = q.path == "/play";
    if (!q.upgrade || !(player || q.path == "/screen")) {
        const std::optional<WebSite::Page> page = site_ ? site_->page(q.path, q.host) : std::nullopt;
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
    StreamConnection* c = p.connection;
    if (!c->send(web::upgradeResponse(q.key))) {
        dropWeb(c->socket());
        return;
    }
    --pendingWeb_;
    p.lastHeard = sock::steadyNs();
    startKeepalive();
    if (!player) {
        p.stage = WebPeer::Stage::Screen;
        screens_.push_back(&p);
        c->send(web::textFrame(site_ ? site_->screenGreeting() : std::string()));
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
        if (!m.utf8.empty() && m.utf8.front() == '{') {
            answerControl(p, m.utf8, m.arrived ? m.arrived : at);
            continue;
        }
        const sock::ArrivalNs stamp = std::max(m.arrived ? m.arrived : at, w.last);
        w.last = stamp;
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
    return std::size_t(std::count_if(screens_.begin(), screens_.end(), [](const WebPeer* p) {
        return p->connection->peer().starts_with("127.");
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
    if (p.stage == WebPeer::Stage::Head || p.stage == WebPeer::Stage::Answered)
        --pendingWeb_;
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
    const std::string frame = web::textFrame(utf8);
    for (WebPeer* p : screens_) {
        if (!p->session.ended())
            p->connection->send(frame);
    }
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
