// One open TCP connection of an endpoint: its socket, its readiness
// notifications on the GUI thread, and the bytes still waiting to be written.
//
// Owned by ServerEndpoint (one per accepted peer) or ClientEndpoint (at most
// one). With Readiness::Own the connection watches its socket itself: it
// raises readable() and writes its queue when the socket can take more. With
// Readiness::Owner the owner watches it (in its sock::ReadySet): it is told
// through the write watcher when the queue wants writability, and calls
// readAvailable() and writeQueued(). Either way, what the system does not
// take at once is queued and written, in order, so a message is never torn.
//
// Internal to message/net/: used by its own files and tests only.
#pragma once

#include "peer_limits.h"
#include "socket_sys.h"

#include <QObject>

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

class QSocketNotifier;

// Bytes queued over all the connections of one endpoint, against one limit,
// so that a room of peers that stop reading cannot take the machine's memory.
// Every byte that waits counts, the unsent rest of a first write included.
// `used` passes `limit` only by small messages to connections with short
// queues (StreamConnection::kSmallMessage), which are never refused for
// other connections' backlog. Owned by the endpoint, declared before its
// connections so it outlives them.
struct QueueBudget
{
    std::size_t limit;
    std::size_t used = 0;
};

class StreamConnection : public QObject
{
    Q_OBJECT

public:
    // One event carries at most this much, so a flooding peer cannot hold the
    // GUI thread for more than a moment (a host's click waits for at most one
    // such read to be handled); the rest comes with the next notifications.
    // Far above any message a contestant sends.
    static constexpr std::size_t kMaxReadBytes = limits::Connection::kMaxReadBytes;
    static constexpr std::size_t kReadPiece = std::size_t(16) << 10;
    // Bytes that may wait for a slow reader. A message that would overflow it
    // is refused whole; only a message alone, behind an empty queue, may be
    // larger.
    static constexpr std::size_t kMaxQueuedBytes = limits::Connection::kMaxQueuedBytes;
    // A message of at most kSmallMessage bytes (a lock, an opening, an
    // announcement, a pong) to a connection with less than kSmallBacklog
    // queued is taken whatever the budget says: peers that stop reading fill
    // the budget, and those that read must still hear the room. It costs at
    // most kSmallBacklog + kSmallMessage per connection beyond the budget,
    // well under what the system holds for it (sock::kAcceptedSendBuffer).
    static constexpr std::size_t kSmallMessage = limits::Connection::kSmallMessage;
    static constexpr std::size_t kSmallBacklog = limits::Connection::kSmallBacklog;

    // Who watches the socket for data: this connection (raising readable())
    // or its owner.
    enum class Readiness { Own, Owner };

    // Takes ownership of a connected, non-blocking socket. What waits in its
    // queue also counts against `budget`, where one is given.
    StreamConnection(sock::Handle socket, std::string peer, QObject* parent = nullptr,
                     Readiness readiness = Readiness::Own, QueueBudget* budget = nullptr);
    ~StreamConnection() override;

    const std::string& peer() const { return peer_; }
    sock::Handle socket() const { return socket_; }
    bool isOpen() const { return socket_ != sock::kInvalidSocket; }

    struct Reading {
        std::string bytes;    // everything readable now, in order, at most maxBytes
        bool closed = false;  // the peer has closed or the connection failed
        sock::ArrivalNs arrived = 0;  // Arrival::Stamped: when the first byte came; 0: unknown
    };
    enum class Arrival { Unneeded, Stamped };
    // Until::NothingMore reads until the system says nothing more is there, so
    // a close right behind the last bytes comes with them. Until::ShortRead
    // stops at a piece that came back short, since the queue was empty then:
    // one system call fewer, for a caller whose readiness says whether the
    // peer has closed (and that hears of later bytes or a close next time).
    enum class Until { NothingMore, ShortRead };
    // Reads what has arrived in pieces of kReadPiece bytes. Arrival::Stamped
    // reads the first byte alone, to learn when it came (the system stamps a
    // read with the last packet it took from).
    Reading readAvailable(std::size_t maxBytes = kMaxReadBytes, Arrival arrival = Arrival::Unneeded,
                          Until until = Until::NothingMore);

    // Writes `data` whole or queues what the system did not take. False when
    // the connection is closed or failed, or the message would not fit the
    // queue or the budget if none of it were written at once; then nothing of
    // it is sent. Behind an empty queue a message larger than kMaxQueuedBytes
    // is taken when the budget has room for all of it, so one large notice
    // still goes out.
    bool send(std::string_view data);
    // One message for many connections (a broadcast): what waits here refers
    // to it instead of copying it.
    using Shared = std::shared_ptr<const std::string>;
    bool send(const Shared& message);
    std::size_t queuedBytes() const { return queued_; }
    // Counts what waits here against `budget` from now on (null: none).
    void setBudget(QueueBudget* budget);

    // Readiness::Owner: called with true when bytes wait to be written, and
    // with false once they are gone.
    void setWriteWatcher(std::function<void(bool)> watcher);
    // Readiness::Owner: the socket can take more; writes what is queued.
    void writeQueued();

    // No further readable() (the connection stays open for writing), and back.
    void stopReading();
    void resumeReading();
    // Stops every notification and closes the socket; idempotent.
    void close();

signals:
    void readable();
    // Everything queued has been written (after a write had to wait).
    void drained();

private:
    // Whether `size` more bytes may wait here: the queue's limit (unless the
    // queue is empty) and the budget's (unless small, behind a short queue).
    bool fits(std::size_t size) const;
    bool sendWhole(std::string_view data, const Shared* shared);
    // Puts what waits of a message behind the queue: `data`, the part of it
    // from `offset` on (of `shared`, where given).
    void enqueue(std::string_view data, std::size_t offset, const Shared* shared);
    void wantWrites(bool on);
    // Drops what is queued, giving it back to the budget.
    void clearQueue();

    sock::Handle socket_;
    std::string peer_;
    QSocketNotifier* readNotifier_;
    QSocketNotifier* writeNotifier_;   // Readiness::Own only
    std::function<void(bool)> writeWatcher_;
    // What waits, in order: pieces of messages shared with other
    // connections, and this connection's own copies (small messages queued
    // together in one).
    struct Piece {
        Shared shared;
        std::string own;
        std::size_t head = 0;   // bytes of it already written
        const std::string& bytes() const { return shared ? *shared : own; }
    };
    std::deque<Piece> queue_;
    std::size_t queued_ = 0;
    QueueBudget* budget_;
};
