#include "stream_connection.h"

#include <QSocketNotifier>

#include <algorithm>
#include <array>

StreamConnection::StreamConnection(sock::Handle socket, std::string peer, QObject* parent,
                                   Readiness readiness, QueueBudget* budget)
    : QObject(parent)
    , socket_(socket)
    , peer_(std::move(peer))
    , readNotifier_(readiness == Readiness::Own
                        ? new QSocketNotifier(socket, QSocketNotifier::Read, this)
                        : nullptr)
    , writeNotifier_(readiness == Readiness::Own
                         ? new QSocketNotifier(socket, QSocketNotifier::Write, this)
                         : nullptr)
    , budget_(budget)
{
    if (readNotifier_)
        connect(readNotifier_, &QSocketNotifier::activated, this, &StreamConnection::readable);
    if (writeNotifier_) {
        writeNotifier_->setEnabled(false);
        connect(writeNotifier_, &QSocketNotifier::activated, this, &StreamConnection::writeQueued);
    }
}

StreamConnection::~StreamConnection()
{
    close();
}

StreamConnection::Reading StreamConnection::readAvailable(std::size_t maxBytes, Arrival arrival,
                                                          Until until)
{
    Reading r;
    if (!isOpen() || maxBytes == 0)
        return r;
    // One piece of scratch for every read of this thread; only what arrived is
    // copied out, so a two-byte message costs no large allocation to fill.
    thread_local std::array<char, kReadPiece> scratch;
    bool stampThis = arrival == Arrival::Stamped;
    std::size_t piece = stampThis ? 1 : kReadPiece;
    while (r.bytes.size() < maxBytes) {
        piece = std::min(piece, maxBytes - r.bytes.size());
        const long n = stampThis ? sock::receiveStamped(socket_, scratch.data(), piece, r.arrived)
                                 : sock::receiveSome(socket_, scratch.data(), piece);
        if (n == 0 || n == sock::kBroken) {
            r.closed = true;
            break;
        }
        if (n == sock::kWouldBlock)
            break;
        r.bytes.append(scratch.data(), static_cast<std::size_t>(n));
        if (until == Until::ShortRead && static_cast<std::size_t>(n) < piece)
            break;
        piece = kReadPiece;
        stampThis = false;
    }
    return r;
}

bool StreamConnection::fits(std::size_t size) const
{
    const std::size_t queued = queuedBytes();
    if (queued > 0 && queued + size > kMaxQueuedBytes)
        return false;
    if (size <= kSmallMessage && queued < kSmallBacklog)
        return true;
    return !budget_ || budget_->used + size <= budget_->limit;
}

bool StreamConnection::send(std::string_view data)
{
    return sendWhole(data, nullptr);
}

bool StreamConnection::send(const Shared& message)
{
    return message ? sendWhole(*message, &message) : isOpen();
}

bool StreamConnection::sendWhole(std::string_view data, const Shared* shared)
{
    if (!isOpen())
        return false;
    if (data.empty())
        return true;
    // How much of a write the system takes is known only after it, and what
    // went out cannot be called back: a message is taken only if all of it
    // could wait.
    if (!fits(data.size()))
        return false;
    if (queuedBytes() > 0) {
        // Later messages wait behind earlier ones so the order on the wire holds.
        enqueue(data, 0, shared);
        return true;
    }
    std::size_t sent = 0;
    while (sent < data.size()) {
        const long n = sock::sendSome(socket_, data.data() + sent, data.size() - sent);
        if (n == sock::kBroken)
            return false;  // the peer is gone; what went out no longer matters
        if (n == sock::kWouldBlock)
            break;
        sent += static_cast<std::size_t>(n);
    }
    if (sent < data.size()) {
        enqueue(data, sent, shared);
        wantWrites(true);
    }
    return true;
}

void StreamConnection::enqueue(std::string_view data, std::size_t offset, const Shared* shared)
{
    // Small messages behind one another share one copy, so a queue of many
    // costs neither an allocation nor a write each; a broadcast's larger
    // message is referred to, so a room of slow readers holds it once.
    constexpr std::size_t kJoined = std::size_t(64) << 10;
    constexpr std::size_t kCopiedShared = std::size_t(4) << 10;
    const std::size_t size = data.size() - offset;
    if (shared && size > kCopiedShared) {
        queue_.push_back(Piece{*shared, {}, offset});
    } else if (!queue_.empty() && !queue_.back().shared && queue_.back().own.size() + size <= kJoined) {
        queue_.back().own.append(data.substr(offset));
    } else {
        queue_.push_back(Piece{nullptr, std::string(data.substr(offset)), 0});
    }
    queued_ += size;
    if (budget_)
        budget_->used += size;
}

void StreamConnection::writeQueued()
{
    while (!queue_.empty()) {
        Piece& piece = queue_.front();
        const std::string& bytes = piece.bytes();
        const long n = sock::sendSome(socket_, bytes.data() + piece.head, bytes.size() - piece.head);
        if (n == sock::kWouldBlock)
            return;
        if (n == sock::kBroken)
            break;  // the read side reports the departure; nothing left is worth sending
        piece.head += static_cast<std::size_t>(n);
        queued_ -= static_cast<std::size_t>(n);
        if (budget_)
            budget_->used -= static_cast<std::size_t>(n);
        if (piece.head == bytes.size())
            queue_.pop_front();
    }
    const bool sentAll = queue_.empty();
    clearQueue();
    wantWrites(false);
    if (sentAll)
        emit drained();
}

void StreamConnection::setBudget(QueueBudget* budget)
{
    if (budget_)
        budget_->used -= queued_;
    budget_ = budget;
    if (budget_)
        budget_->used += queued_;
}

void StreamConnection::setWriteWatcher(std::function<void(bool)> watcher)
{
    writeWatcher_ = std::move(watcher);
}

void StreamConnection::wantWrites(bool on)
{
    if (writeNotifier_)
        writeNotifier_->setEnabled(on);
    else if (writeWatcher_)
        writeWatcher_(on);
}

void StreamConnection::clearQueue()
{
    if (budget_)
        budget_->used -= queued_;
    queue_.clear();
    queued_ = 0;
}

void StreamConnection::stopReading()
{
    if (readNotifier_)
        readNotifier_->setEnabled(false);
}

void StreamConnection::resumeReading()
{
    if (readNotifier_ && isOpen())
        readNotifier_->setEnabled(true);
}

void StreamConnection::close()
{
    if (!isOpen())
        return;
    stopReading();
    if (writeNotifier_)
        writeNotifier_->setEnabled(false);
    sock::closeSocket(socket_);
    socket_ = sock::kInvalidSocket;
    clearQueue();
}
