// ServerEndpoint itself: builds its four jobs (server_endpoint_private.h)
// and hands each public call to the one that does it.
#include "server_endpoint.h"

#include "server_endpoint_private.h"

namespace {
// Stamps and nowNs() count nanoseconds of the system's wall clock.
std::chrono::system_clock::time_point onSystemClock(sock::ArrivalNs ns)
{
    // Durations count from the epoch, so a zero stamp maps to the epoch itself; duration_cast cuts
    // off any nanoseconds finer than the system clock's tick.
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::nanoseconds(ns)));
}
}  // namespace

// Members are built in declaration order, and each later job takes references to the earlier ones,
// so moving a member declaration would hand out references to objects not yet built.
ServerEndpoint::ServerEndpoint(int port, QObject* parent, sock::ReadySet::Kind readiness)
    : QObject(parent),
      transport_(std::make_unique<endpoint::Transport>(*this, readiness)),
      pressClock_(std::make_unique<endpoint::PressClock>(*this, *transport_)),
      screenFeed_(std::make_unique<endpoint::ScreenFeed>(*this)),
      webPort_(std::make_unique<endpoint::WebPort>(*this, *transport_, *screenFeed_, *pressClock_))
{
    // The transport is built before the web port exists, so its link to the web port and press
    // clock is made here, once all four jobs stand.
    transport_->attach(*webPort_, *pressClock_);
    screenFeed_->attach(*webPort_);
    // Listening starts only after every job is linked to the others.
    transport_->listen(port);
}

ServerEndpoint::~ServerEndpoint()
{
    // Silent, in this order: every web peer first, while the press bounds,
    // the screens' budget and the ready set they refer to still stand.
    webPort_.reset();
    screenFeed_.reset();
    pressClock_.reset();
    // The press clock and web port hold references to the transport, so it goes last; the explicit
    // resets keep this order even if the member declarations move.
    transport_.reset();
}

bool ServerEndpoint::isListening() const { return transport_->isListening(); }
const std::string& ServerEndpoint::listenError() const { return transport_->listenError(); }
int ServerEndpoint::localPort() const { return transport_->localPort(); }

// Read from the transport's current event, which each event replaces and which is cleared when its
// handler returns.
text::Bytes ServerEndpoint::GetData() const { return transport_->current().bytes; }
text::Text ServerEndpoint::GetClient() const { return transport_->current().peer; }

std::chrono::system_clock::time_point ServerEndpoint::arrivalTime() const
{
    return onSystemClock(transport_->current().arrived);
}

std::chrono::system_clock::time_point ServerEndpoint::now()
{
    // Read on the same clock as the arrival stamps, so now() minus arrivalTime() is the time since
    // arrival.
    return onSystemClock(sock::nowNs());
}

std::chrono::system_clock::time_point ServerEndpoint::pressTime() const
{
    const endpoint::Transport::Current& c = transport_->current();
    // A zero press, as for an event that carried no usable stamp, falls back to the arrival.
    return onSystemClock(c.pressed ? c.pressed : c.arrived);
}

std::chrono::system_clock::time_point ServerEndpoint::pressStamp() const
{
    // A zero stamp, meaning none was sent, gives the epoch.
    return onSystemClock(transport_->current().stamp);
}

bool ServerEndpoint::pressClamped() const { return transport_->current().clamped; }

void ServerEndpoint::setRoundTripSource(std::function<std::int64_t(sock::Handle)> minRttUs)
{
    // Only later measurements of a link use the new source; bounds already recorded stay until
    // that link is measured again.
    pressClock_->setRoundTripSource(std::move(minRttUs));
}

bool ServerEndpoint::SendData(std::string_view peer, std::string_view data)
{
    return transport_->send(peer, data);
}

bool ServerEndpoint::SendData(std::string_view peer, const std::shared_ptr<const std::string>& data)
{
    return transport_->send(peer, data);
}

std::vector<std::string> ServerEndpoint::peers() const { return transport_->peers(); }
std::size_t ServerEndpoint::connectionCount() const { return transport_->connectionCount(); }

sock::Handle ServerEndpoint::socketOf(std::string_view peer) const
{
    const StreamConnection* c = transport_->connectionNamed(peer);
    // No connection has that name.
    return c ? c->socket() : sock::kInvalidSocket;
}

bool ServerEndpoint::isAcceptPaused() const { return transport_->isAcceptPaused(); }
std::size_t ServerEndpoint::queuedBytes() const { return transport_->queuedBytes(); }

bool ServerEndpoint::listenWeb(int port, WebSite& site)
{
    // When the web listener is already open, `site` is not taken: the site set first stays.
    if (isListeningWeb())
        return true;
    // The site is set before listening starts, so the first browser accepted already finds it.
    webPort_->setSite(site);
    return transport_->listenWeb(port);
}

bool ServerEndpoint::isListeningWeb() const { return transport_->isListeningWeb(); }
const std::string& ServerEndpoint::webListenError() const { return transport_->webListenError(); }
int ServerEndpoint::webPort() const { return transport_->webPort(); }
void ServerEndpoint::setWebTimings(const WebTimings& timings) { webPort_->setTimings(timings); }

void ServerEndpoint::sendToScreens(std::string_view utf8) { screenFeed_->send(utf8); }
std::size_t ServerEndpoint::screenCount() const { return screenFeed_->count(); }
std::size_t ServerEndpoint::screensOnThisMachine() const { return screenFeed_->onThisMachine(); }
bool ServerEndpoint::isBrowser(std::string_view peer) const { return webPort_->isBrowser(peer); }
std::size_t ServerEndpoint::pendingWebCount() const { return webPort_->pendingCount(); }

std::string ServerEndpoint::seatOf(std::string_view peer) const { return webPort_->seatOf(peer); }

bool ServerEndpoint::sendToPage(std::string_view peer, std::string_view utf8Json)
{
    return webPort_->sendToPage(peer, utf8Json);
}

bool ServerEndpoint::closePeer(std::string_view peer) { return transport_->closePeer(peer); }
