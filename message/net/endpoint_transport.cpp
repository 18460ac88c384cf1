// The transport: both listeners, one accept loop, the wake that reads every
// ready connection, the batch ordered by place, raising, sending.
#include "server_endpoint_private.h"

#include "gbk.h"
#include "guest_rules.h"

#include <QByteArray>
#include <QPointer>
#include <QSocketNotifier>

#include <algorithm>

namespace endpoint {

// The seam keeps its own copies of these, since it includes nothing of ours.
static_assert(limits::Connection::kAcceptedSendBuffer == sock::kAcceptedSendBuffer);
static_assert(limits::Endpoint::kReservedDescriptors == sock::kReservedDescriptors);

std::int64_t msToNs(std::chrono::milliseconds ms) { return std::int64_t(ms.count()) * 1000000; }

Transport::Transport(ServerEndpoint& owner, sock::ReadySet::Kind readiness) : owner_(owner), ready_(readiness)
{
    acceptPause_.setSingleShot(true);
    acceptPause_.setInterval(int(limits::Endpoint::kAcceptPause.count()));
    QObject::connect(&acceptPause_, &QTimer::timeout, &owner_, [this] { watchListeners(true); });
    resume_.setSingleShot(true);
    resume_.setInterval(0);
    QObject::connect(&resume_, &QTimer::timeout, &owner_, [this] {
        RetiredConnections::Scope scope(&owner_, retired_);
        raiseBatch();
    });
}

Transport::~Transport()
{
    // Closing is silent: the contestants see their connection broken, the
    // console's handlers hear nothing.
    resume_.stop();
    batch_.clear();
    for (auto& c : connections_)
        c->close();
    connections_.clear();
    byPeer_.clear();
    bySocket_.clear();
    if (readyNotifier_)
        readyNotifier_->setEnabled(false);
    if (webNotifier_)
        webNotifier_->setEnabled(false);
    sock::closeSocket(listener_);
    listener_ = sock::kInvalidSocket;
    sock::closeSocket(webListener_);
    webListener_ = sock::kInvalidSocket;
}

void Transport::attach(WebPort& web, PressClock& clock)
{
    web_ = &web;
    clock_ = &clock;
}

sock::Handle Transport::openListener(int port, std::string& why)
{
    if (!sock::startup()) {
        why = sock::lastErrorText();
        return sock::kInvalidSocket;
    }
    sock::keepStampingArrivals();
    return sock::listenTcp(port, why);
}

void Transport::listen(int port)
{
    listener_ = openListener(port, listenError_);
    if (listener_ == sock::kInvalidSocket)
        return;
    ready_.watch(listener_);
    // Epoll: one notifier for the listener and every connection. Poll: the
    // listener and each connection have their own, and every one wakes the
    // same routine.
    const sock::Handle watched = ready_.handle() != sock::kInvalidSocket ? ready_.handle() : listener_;
    readyNotifier_ = new QSocketNotifier(watched, QSocketNotifier::Read, &owner_);
    QObject::connect(readyNotifier_, &QSocketNotifier::activated, &owner_, [this] { wake(); });
}

bool Transport::listenWeb(int port)
{
    webListener_ = openListener(port, webListenError_);
    if (webListener_ == sock::kInvalidSocket)
        return false;
    if (!acceptPause_.isActive())
        ready_.watch(webListener_);
    if (ready_.handle() != sock::kInvalidSocket) {
        if (!readyNotifier_) {
            readyNotifier_ = new QSocketNotifier(ready_.handle(), QSocketNotifier::Read, &owner_);
            QObject::connect(readyNotifier_, &QSocketNotifier::activated, &owner_, [this] { wake(); });
        }
    } else {
        webNotifier_ = new QSocketNotifier(webListener_, QSocketNotifier::Read, &owner_);
        webNotifier_->setEnabled(!acceptPause_.isActive());
        QObject::connect(webNotifier_, &QSocketNotifier::activated, &owner_, [this] { wake(); });
    }
    return true;
}

int Transport::localPort() const
{
    return isListening() ? sock::localPort(listener_) : -1;
}

int Transport::webPort() const
{
    return isListeningWeb() ? sock::localPort(webListener_) : -1;
}

void Transport::wakeOn(StreamConnection* c)
{
    QObject::connect(c, &StreamConnection::readable, &owner_, [this] { wake(); });
}

void Transport::stopWakingOn(StreamConnection* c)
{
    // The wake is all the endpoint hears from a connection's readable().
    QObject::disconnect(c, &StreamConnection::readable, &owner_, nullptr);
}

void Transport::wake()
{
    RetiredConnections::Scope scope(&owner_, retired_);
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
            if (WebPeer* p = web_->peerOn(h))
                web_->read(*p, ready, freshScratch_);
            continue;
        }
        if (it->second.leaving)
            continue;
        Watched& w = it->second;
        if (ready.writable)
            w.connection->writeQueued();
        if (!ready.readable || bytes >= limits::Endpoint::kBytesPerWake)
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
            web_->readPlayer(w, r, at, freshScratch_);
        } else if (!r.bytes.empty()) {
            // Another site's page posting to this port: not a contestant.
            if (!w.heard && web::isHttpRequestLine(r.bytes))
                r.closed = true;
            else
                freshScratch_.push_back({Kind::Data, w.connection, std::move(r.bytes), at, {}});
            w.heard = true;
        }
        w.last = std::max(w.last, at);
        if (r.closed)
            depart(w, at, freshScratch_);
    }
    if (accepting)
        acceptFrom(Listener::Native, freshScratch_);
    if (acceptingWeb)
        acceptFrom(Listener::Web, freshScratch_);
    enqueue(freshScratch_);
    raiseBatch();
}

void Transport::depart(Watched& w, sock::ArrivalNs at, std::vector<Event>& out)
{
    w.leaving = true;
    ready_.unwatch(w.connection->socket());
    w.connection->stopReading();
    out.push_back({Kind::Left, w.connection, {}, at, {}});
}

void Transport::acceptFrom(Listener which, std::vector<Event>& out)
{
    const sock::Handle listener = which == Listener::Native ? listener_ : webListener_;
    for (int i = 0; i < limits::Endpoint::kAcceptsPerWake; ++i) {
        sock::AcceptResult result;
        const sock::Handle s = sock::acceptOne(listener, result);
        if (result == sock::AcceptResult::OutOfResources) {
            // The connection stays waiting and the listener stays readable:
            // retry later instead of spinning on the failure.
            pauseAccepting();
            break;
        }
        if (s == sock::kInvalidSocket)
            break;
        // Past the descriptor reserve a connection is closed at once, so
        // nobody is left waiting unaccepted.
        std::string peer;
        if (sock::leavesTooFewDescriptors(s) || !sock::peerAddress(s, peer)) {
            sock::closeSocket(s);
            continue;
        }
        if (which == Listener::Web) {
            if (!web_->admit(s, std::move(peer)))
                sock::closeSocket(s);
            continue;
        }
        auto owned = std::make_unique<StreamConnection>(
            s, std::move(peer), nullptr,
            ownReadiness() ? StreamConnection::Readiness::Own : StreamConnection::Readiness::Owner, &budget_);
        // Read only once its ClientConnected is raised.
        owned->stopReading();
        Event e{Kind::Connected, owned.get(), {}, sock::nowNs(), std::move(owned)};
        out.push_back(std::move(e));
    }
    if (which == Listener::Web)
        web_->armDeadline();
}

void Transport::enqueue(std::vector<Event>& fresh)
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

void Transport::raiseNow(std::vector<Event>& fresh)
{
    if (fresh.empty())
        return;
    enqueue(fresh);
    raiseBatch();
}

void Transport::raiseSoon(std::vector<Event>& fresh)
{
    enqueue(fresh);
    if (!batch_.empty() && !resume_.isActive())
        resume_.start();
}

void Transport::raiseBatch()
{
    while (!batch_.empty()) {
        if (clock_->holdsBack(batch_.front()))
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

bool Transport::raise(Event& e)
{
    void (ServerEndpoint::*event)() = &ServerEndpoint::DataArrived;
    switch (e.kind) {
    case Kind::Connected: {
        StreamConnection* c = e.connection;
        WebPeer* browser = web_->peerOn(c->socket());
        // A native peer and a browser on one machine may come from the same
        // port (to the two listening ports); a name must stay one peer's, so
        // the later one is refused like a surplus connection.
        if (byPeer_.count(c->peer()) != 0 || !ready_.watch(c->socket())) {
            // Cannot learn of its data: closed, no entry, no event.
            if (browser)
                web_->forget(c->socket());
            return true;
        }
        if (ownReadiness()) {
            wakeOn(c);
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
            web_->joinPlayer(*browser, bySocket_[c->socket()]);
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
        web_->forget(c->socket());
        retired_.retire(std::move(*it));
        connections_.erase(it);
        event = &ServerEndpoint::ClientLeft;
        break;
    }
    }

    QPointer<ServerEndpoint> self(&owner_);
    current_.bytes = std::move(e.bytes);
    // A connection that left is retired, not freed, while a Scope is open.
    current_.peer = e.connection->peer();
    current_.arrived = e.arrived;
    current_.pressed = e.pressed;
    current_.stamp = e.stamp;
    current_.clamped = e.clamped;
    emit(owner_.*event)();
    if (!self)
        return false;
    current_ = {};
    return true;
}

void Transport::pauseAccepting()
{
    if (acceptPause_.isActive())
        return;
    // Both listeners: the shortage is the whole program's.
    watchListeners(false);
    acceptPause_.start();
}

void Transport::watchListeners(bool on)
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

bool Transport::send(std::string_view peer, std::string_view data)
{
    StreamConnection* c = connectionNamed(peer);
    if (!c)
        return false;
    const WebPeer* browser = web_->peerOn(c->socket());
    return browser ? !browser->session.ended() && c->send(frameFor(data)) : c->send(data);
}

bool Transport::send(std::string_view peer, const std::shared_ptr<const std::string>& data)
{
    StreamConnection* c = data ? connectionNamed(peer) : nullptr;
    if (!c)
        return false;
    // A browser is sent its own frame of the text, never the native bytes.
    const WebPeer* browser = web_->peerOn(c->socket());
    return browser ? !browser->session.ended() && c->send(frameFor(*data)) : c->send(data);
}

std::string Transport::frameFor(std::string_view gbkBytes)
{
    if (gbkBytes != lastGbk_ || lastFrame_.empty()) {
        const QByteArray utf8 = gbk::toQString(gbkBytes).toUtf8();
        lastGbk_.assign(gbkBytes);
        lastFrame_ = web::textFrame(std::string_view(utf8.constData(), std::size_t(utf8.size())));
    }
    return lastFrame_;
}

StreamConnection* Transport::connectionNamed(std::string_view peer) const
{
    if (peer.empty())
        return nullptr;
    const auto it = byPeer_.find(peer);
    return it == byPeer_.end() ? nullptr : it->second;
}

Watched* Transport::watched(sock::Handle s)
{
    const auto it = bySocket_.find(s);
    return it == bySocket_.end() ? nullptr : &it->second;
}

std::vector<std::string> Transport::peers() const
{
    std::vector<std::string> out;
    out.reserve(connections_.size());
    for (const auto& c : connections_)
        out.push_back(c->peer());
    return out;
}

bool Transport::closePeer(std::string_view peer)
{
    StreamConnection* c = connectionNamed(peer);
    if (!c)
        return false;
    RetiredConnections::Scope scope(&owner_, retired_);
    const sock::Handle s = c->socket();
    web_->sayReplaced(s);
    batch_.erase(std::remove_if(batch_.begin(), batch_.end(),
                                [c](const Event& e) { return e.connection == c; }),
                 batch_.end());
    ready_.unwatch(s);
    byPeer_.erase(byPeer_.find(c->peer()));
    bySocket_.erase(s);
    web_->forget(s);
    const auto it = std::find_if(connections_.begin(), connections_.end(),
                                 [c](const auto& owned) { return owned.get() == c; });
    if (it != connections_.end()) {
        retired_.retire(std::move(*it));
        connections_.erase(it);
    }
    return true;
}

}  // namespace endpoint
