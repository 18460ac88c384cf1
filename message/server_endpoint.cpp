#include "server_endpoint.h"

#include "stream_connection.h"

#include <QPointer>
#include <QSocketNotifier>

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

// Stamps and nowNs() count nanoseconds of the system's wall clock.
std::chrono::system_clock::time_point onSystemClock(sock::ArrivalNs ns)
{
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::nanoseconds(ns)));
}
}  // namespace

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
    batch_.clear();
    for (auto& c : connections_)
        c->close();
    connections_.clear();
    byPeer_.clear();
    bySocket_.clear();
    if (readyNotifier_)
        readyNotifier_->setEnabled(false);
    sock::closeSocket(listener_);
    listener_ = sock::kInvalidSocket;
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
    std::size_t bytes = 0;
    for (const sock::ReadySet::Ready& ready : readyScratch_) {
        const sock::Handle h = ready.socket;
        if (h == listener_) {
            accepting = true;
            continue;
        }
        const auto it = bySocket_.find(h);
        if (it == bySocket_.end() || it->second.leaving)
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
        w.last = at;
        if (!r.bytes.empty())
            freshScratch_.push_back({Kind::Data, w.connection, std::move(r.bytes), at, {}});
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
        if (!ready_.watch(c->socket()))
            return true;   // cannot learn of its data: closed, no entry, no event
        if (ready_.handle() == sock::kInvalidSocket) {
            connect(c, &StreamConnection::readable, this, &ServerEndpoint::wake);
            c->resumeReading();
        } else {
            const sock::Handle s = c->socket();
            c->setWriteWatcher([this, s](bool on) { ready_.watchWrites(s, on); });
        }
        bySocket_[c->socket()] = Watched{c, e.arrived, false};
        byPeer_[c->peer()] = c;
        connections_.push_back(std::move(e.owned));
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
    ready_.unwatch(listener_);
    if (ready_.handle() == sock::kInvalidSocket)
        readyNotifier_->setEnabled(false);
    acceptPause_.start();
}

void ServerEndpoint::resumeAccepting()
{
    if (listener_ == sock::kInvalidSocket)
        return;
    ready_.watch(listener_);
    if (ready_.handle() == sock::kInvalidSocket)
        readyNotifier_->setEnabled(true);
}

bool ServerEndpoint::SendData(std::string_view peer, std::string_view data)
{
    if (peer.empty())
        return false;
    const auto it = byPeer_.find(peer);
    if (it == byPeer_.end())
        return false;
    return it->second->send(data);
}

bool ServerEndpoint::SendData(std::string_view peer, const std::shared_ptr<const std::string>& data)
{
    if (peer.empty())
        return false;
    const auto it = byPeer_.find(peer);
    if (it == byPeer_.end())
        return false;
    return it->second->send(data);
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
    const auto it = byPeer_.find(peer);
    return it == byPeer_.end() ? sock::kInvalidSocket : it->second->socket();
}
