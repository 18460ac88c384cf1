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
#pragma once

#include "retired_connections.h"
#include "socket_sys.h"
#include "text.h"

#include <QObject>
#include <QTimer>

#include <chrono>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class QSocketNotifier;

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
    // this budget in queues plus N x 256 KiB. A broadcast's message is held
    // once however many queues wait with it; the budget counts it for each.
    static constexpr std::size_t kQueueBudget = std::size_t(64) << 20;

    // Starts listening on every local IPv4 address at `port` (0: a port the
    // system chooses, see localPort()). `readiness`: Poll takes the portable
    // path that other systems use, for tests.
    explicit ServerEndpoint(int port, QObject* parent = nullptr,
                            sock::ReadySet::Kind readiness = sock::ReadySet::Kind::Best);
    ~ServerEndpoint() override;

    bool isListening() const { return listener_ != sock::kInvalidSocket; }
    // Why listening failed, in the system's words; empty while listening.
    const std::string& listenError() const { return listenError_; }
    int localPort() const;

    // The bytes of the DataArrived event being handled; empty elsewhere.
    text::Bytes GetData() const { return current_.bytes; }
    // The peer address of the event being handled; empty elsewhere.
    text::Text GetClient() const { return current_.peer; }
    // When the event being handled reached this machine (its first byte, or
    // its accept); the epoch elsewhere.
    std::chrono::system_clock::time_point arrivalTime() const;
    // The clock arrivalTime() is read on, now.
    static std::chrono::system_clock::time_point now();

    // True when all of `data` was written or queued for the connection named
    // `peer` (byte for byte); false when there is no such connection or the
    // data cannot be taken whole. Never waits.
    bool SendData(std::string_view peer, std::string_view data);
    // The same for one message sent to many peers: what has to wait refers
    // to `data` instead of being copied for each.
    bool SendData(std::string_view peer, const std::shared_ptr<const std::string>& data);

    // Open connections, in the order they were accepted.
    std::vector<std::string> peers() const;
    std::size_t connectionCount() const { return connections_.size(); }
    // The connection's socket, for benchmarks that compare against bare sends.
    sock::Handle socketOf(std::string_view peer) const;
    // Accepting is paused for a moment after the system ran out of resources.
    bool isAcceptPaused() const { return acceptPause_.isActive(); }
    // Bytes now queued for slow readers, over all connections.
    std::size_t queuedBytes() const { return budget_.used; }

signals:
    void DataArrived();
    void ClientConnected();
    void ClientLeft();

private:
    enum class Kind { Connected, Data, Left };
    struct Event {
        Kind kind = Kind::Data;
        StreamConnection* connection = nullptr;
        std::string bytes;
        sock::ArrivalNs arrived = 0;
        std::unique_ptr<StreamConnection> owned;   // Connected: not yet registered
    };
    struct Watched {
        StreamConnection* connection;
        sock::ArrivalNs last = 0;   // stamp of its latest event, to keep its order
        bool leaving = false;       // closed by the peer; its ClientLeft is queued
    };

    // One wake: collect what is ready, then raise the batch.
    void wake();
    void acceptWaiting(std::vector<Event>& out);
    void enqueue(std::vector<Event>& fresh);
    void raiseBatch();
    // Raises one event with its data; false when a handler destroyed this endpoint.
    bool raise(Event& event);
    void pauseAccepting();
    void resumeAccepting();

    QueueBudget budget_{kQueueBudget};   // before every connection, so it outlives them
    sock::ReadySet ready_;
    sock::Handle listener_ = sock::kInvalidSocket;
    std::string listenError_;
    QSocketNotifier* readyNotifier_ = nullptr;   // the ready set, or the listener on the poll path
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

    std::deque<Event> batch_;         // ordered by arrival, earliest first
    std::vector<sock::ReadySet::Ready> readyScratch_;
    std::vector<Event> freshScratch_;

    struct Current {
        std::string bytes;
        std::string peer;
        sock::ArrivalNs arrived = 0;
    } current_;
};
