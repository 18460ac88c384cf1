// The big screens: admission (this machine's own first), the newest state
// only for each, and letting go of the one that stopped taking states.
#include "server_endpoint_private.h"

#include "guest_rules.h"

#include <algorithm>

namespace endpoint {
namespace {
bool isFromThisMachine(sock::Handle s)
{
    std::string peer, local;
    if (!sock::peerAddress(s, peer) || !sock::localAddress(s, local))
        return false;
    return web::isSameMachine(peer, local);
}
}  // namespace

ScreenFeed::ScreenFeed(ServerEndpoint& owner) : owner_(owner) {}

bool ScreenFeed::admit(WebPeer& p)
{
    p.local = isFromThisMachine(p.connection->socket());
    if (screens_.size() < limits::Screen::kMaxScreens)
        return true;
    if (!p.local)
        return false;
    // The console's own screen beside the projector matters more than any
    // other: it takes the place of the one from elsewhere that came first.
    const auto other = std::find_if(screens_.begin(), screens_.end(), [](const WebPeer* s) { return !s->local; });
    if (other == screens_.end())
        return false;
    web_->drop((*other)->connection->socket());
    return true;
}

void ScreenFeed::join(WebPeer& p, std::string greeting)
{
    p.stage = WebPeer::Stage::Screen;
    screens_.push_back(&p);
    StreamConnection* c = p.connection;
    const sock::Handle s = c->socket();
    QObject::connect(c, &StreamConnection::drained, &owner_, [this, s] {
        WebPeer* screen = web_->peerOn(s);
        if (!screen || screen->stage != WebPeer::Stage::Screen)
            return;
        screen->behindSince = 0;
        sendState(*screen);
    });
    p.waiting = std::make_shared<const std::string>(web::textFrame(greeting));
    sendState(p);
}

void ScreenFeed::forget(const WebPeer& p)
{
    screens_.erase(std::remove(screens_.begin(), screens_.end(), &p), screens_.end());
}

std::size_t ScreenFeed::onThisMachine() const
{
    return std::size_t(std::count_if(screens_.begin(), screens_.end(),
                                     [](const WebPeer* p) { return WebPort::fromThisMachine(*p); }));
}

void ScreenFeed::send(std::string_view utf8)
{
    if (screens_.empty())
        return;
    const auto frame = std::make_shared<const std::string>(web::textFrame(utf8));
    for (WebPeer* p : screens_) {
        p->waiting = frame;
        sendState(*p);
    }
    dropStalled();
}

void ScreenFeed::sendState(WebPeer& p)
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

void ScreenFeed::dropStalled()
{
    const std::int64_t now = sock::steadyNs();
    const std::int64_t limit = msToNs(web_->timings().screenStallLimit);
    std::vector<sock::Handle> stalled;
    for (const WebPeer* p : screens_) {
        if (p->behindSince != 0 && now - p->behindSince >= limit)
            stalled.push_back(p->connection->socket());
    }
    for (const sock::Handle s : stalled)
        web_->drop(s);
}

}  // namespace endpoint
