/*
 * Makes and keeps the buzzer's one TCP connection. Connect resolves the host and connects within a
 * deadline, running a local event loop through waitUntil meanwhile. It then wraps the socket in a
 * StreamConnection, whose readable signal drives handleRead. A replaced connection goes to
 * retired_ rather than being destroyed. attempting_ refuses a Connect made from inside that wait,
 * and QPointer checks stop all work once a handler has destroyed the endpoint.
 */
#include "client_endpoint.h"

#include "stream_connection.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>

namespace {

// A name lookup has no readiness to watch; this often is soon enough.
constexpr int kLookupPollMs = 10;

// Runs the event loop until `done` holds or the deadline passes; true when
// done. `done` is asked at each wake-up: every `pollMs`, and whenever `watch`
// (a socket, when given) becomes writable.
bool waitUntil(const QDeadlineTimer& deadline, const std::function<bool()>& done, int pollMs,
               sock::Handle watch = sock::kInvalidSocket)
{
    if (done())
        return true;
    QEventLoop loop;
    // Run by the poll timer: quits once done holds or the deadline has passed.
    auto check = [&] {
        if (done() || deadline.hasExpired())
            loop.quit();
    };
    QTimer poller;
    if (pollMs > 0) {
        QObject::connect(&poller, &QTimer::timeout, &loop, check);
        poller.start(pollMs);
    }
    QTimer limit;
    limit.setSingleShot(true);
    limit.setTimerType(Qt::PreciseTimer);
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    // The single-shot limit ends the loop at the deadline even when no poll timer runs, as in the
    // connect wait where pollMs is 0. A deadline already past gives 0 and quits at once.
    limit.start(std::max<qint64>(0, deadline.remainingTime()));
    std::unique_ptr<QSocketNotifier> notifier;
    bool writable = false;
    if (watch != sock::kInvalidSocket) {
        notifier = std::make_unique<QSocketNotifier>(watch, QSocketNotifier::Write);
        // Writable means the connect has ended, either way. The notifier is disabled so it cannot
        // fire again, and the caller reads the outcome.
        QObject::connect(notifier.get(), &QSocketNotifier::activated, &loop, [&] {
            writable = true;
            notifier->setEnabled(false);
            loop.quit();
        });
    }
    loop.exec();
    // A writable wake counts as done. Otherwise done is asked once more, so a result reached just
    // as the limit fired is still seen.
    return writable || done();
}

}  // namespace

ClientEndpoint::ClientEndpoint(QObject* parent)
    : QObject(parent)
    , servicesStarted_(sock::startup())
{
}

ClientEndpoint::~ClientEndpoint()
{
    // Closing is silent: no ConnectionBroken for our own close.
    if (connection_)
        connection_->close();
}

void ClientEndpoint::retire()
{
    connected_ = false;
    if (connection_)
        retired_.retire(std::move(connection_));
}

bool ClientEndpoint::Connect(std::string_view host, int port)
{
    if (port < 1)
        port = 1;
    // A Connect from a handler run during another's wait is refused here, before anything is
    // retired.
    if (!servicesStarted_ || attempting_)
        return false;
    // The old connection is dropped even if the new attempt then fails, so SendData fails
    // afterwards.
    retire();
    if (host.empty())
        return false;
    attempting_ = true;
    // attempt runs the event loop, where a handler may delete this endpoint; the QPointer shows
    // that.
    const QPointer<ClientEndpoint> self(this);
    const sock::Handle s = attempt(host, port);
    if (!self) {   // a handler run by the wait destroyed the endpoint
        sock::closeSocket(s);
        return false;
    }
    attempting_ = false;
    if (s == sock::kInvalidSocket)
        return false;
    connection_ = std::make_unique<StreamConnection>(s, std::string());
    StreamConnection* connection = connection_.get();
    connect(connection, &StreamConnection::readable, this, [this, connection] { handleRead(connection); });
    connected_ = true;
    return true;
}

sock::Handle ClientEndpoint::attempt(std::string_view host, int port)
{
    // One deadline covers both the name lookup and the connect, so together they take at most
    // kAttemptLimitMs.
    const QDeadlineTimer deadline(kAttemptLimitMs, Qt::PreciseTimer);
    std::uint32_t address = 0;
    if (!sock::parseIPv4(host, address)) {
        sock::NameLookup lookup(host);
        sock::NameLookup::State state = sock::NameLookup::State::Running;
        waitUntil(deadline, [&] {
            state = lookup.poll(address);
            return state != sock::NameLookup::State::Running;
        }, kLookupPollMs);
        if (state != sock::NameLookup::State::Found)
            return sock::kInvalidSocket;
    }
    bool inProgress = false;
    const sock::Handle s = sock::beginConnect(address, port, inProgress);
    if (s == sock::kInvalidSocket)
        return s;
    // A connect still in progress must become writable within the remaining time and then report
    // success. Its done never holds, so only writability or the deadline ends that wait.
    if (inProgress && !(waitUntil(deadline, [] { return false; }, 0, s) && sock::connectOutcome(s))) {
        sock::closeSocket(s);
        return sock::kInvalidSocket;
    }
    return s;
}

bool ClientEndpoint::SendData(std::string_view data)
{
    // connected_ is false after retire, so a send after a failed Connect fails.
    if (!connection_ || !connected_)
        return false;
    return connection_->send(data);
}

void ClientEndpoint::handleRead(StreamConnection* connection)
{
    QPointer<ClientEndpoint> self(this);
    // Connections a handler retires during this read are retired, not freed, while this scope is
    // open.
    RetiredConnections::Scope scope(this, retired_);
    StreamConnection::Reading reading = connection->readAvailable();
    if (!reading.bytes.empty()) {
        // current_ holds the bytes only while DataArrived runs, which is what GetData returns. It
        // is cleared afterwards unless the endpoint is gone.
        current_ = std::move(reading.bytes);
        emit DataArrived();
        if (!self)
            return;
        current_.clear();
    }
    // Data first, then the break; unless a handler already replaced this
    // connection with a new Connect.
    if (reading.closed && connection == connection_.get() && connection->isOpen()) {
        // Stops reading before raising the break. The connection itself stays open until the next
        // Connect retires it.
        connection->stopReading();
        emit ConnectionBroken();
    }
}
