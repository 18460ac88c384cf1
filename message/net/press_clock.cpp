// The press clock: a page's stamped Buzz placed by the press it claims,
// held within its link's bound, and the batch's front held back while a
// Buzz read later could still go before it.
#include "server_endpoint_private.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <thread>

std::int64_t ServerEndpoint::pressLeadNs(std::int64_t minRttUs)
{
    // A page's stamp is believed back to twice the link's least round trip
    // before its arrival: an honest one-way trip lies within it even when
    // the link is lopsided, and a lie gains no more than it.
    return minRttUs <= 0 ? 0 : std::min<std::int64_t>(2 * minRttUs * 1000, kMaxPressLeadNs);
}

namespace endpoint {

PressClock::PressClock(ServerEndpoint& owner, Transport& transport) : transport_(transport)
{
    hold_.setSingleShot(true);
    hold_.setTimerType(Qt::PreciseTimer);
    // Reads what came meanwhile before going on with the batch.
    QObject::connect(&hold_, &QTimer::timeout, &owner, [this] { transport_.wake(); });
}

PressClock::~PressClock()
{
    hold_.stop();
}

void PressClock::setRoundTripSource(std::function<std::int64_t(sock::Handle)> minRttUs)
{
    roundTrip_ = std::move(minRttUs);
}

void PressClock::measureLink(WebPeer& p)
{
    const sock::Handle s = p.connection->socket();
    const std::int64_t lead = ServerEndpoint::pressLeadNs(roundTrip_ ? roundTrip_(s) : sock::minRtt(s));
    if (p.leads && lead == p.leadNs)
        return;
    if (p.leads)
        leads_.erase(p.lead);
    p.leadNs = lead;
    p.lead = leads_.insert(lead);
    p.leads = &leads_;
}

bool PressClock::holdsBack(const Event& front)
{
    if (leads_.empty())
        return false;
    const std::int64_t lead = *leads_.rbegin();
    if (lead <= 0)
        return false;
    // A Buzz read from now on is placed no earlier than now less its lead.
    const std::int64_t wait = placeOf(front) + lead - sock::nowNs();
    if (wait <= 0)
        return false;
    // Timers count whole milliseconds: the last part of a wait (all of it on
    // a cable's sub-millisecond bound) is slept here, then the loop turns
    // once, reading what came meanwhile, before the batch goes on.
    if (wait < 1000000) {
        std::this_thread::sleep_for(std::chrono::nanoseconds(wait));
        hold_.start(0);
    } else {
        hold_.start(int(wait / 1000000));
    }
    return true;
}

void PressClock::takeBuzz(Watched& w, const std::string& utf8, sock::ArrivalNs at, std::vector<Event>& out)
{
    WebPeer& p = *w.web;
    using Json = nlohmann::json;
    const Json j = Json::parse(utf8, nullptr, false);
    if (!j.is_object())
        return;
    const auto buzz = j.find("buzz");
    if (buzz == j.end() || *buzz != 1)
        return;
    Event e{Kind::Data, w.connection, "QD", at, {}};
    const auto stamp = j.find("at");
    // Microseconds since the epoch; anything else is no stamp at all.
    if (stamp != j.end() && stamp->is_number()) {
        const double us = stamp->get<double>();
        if (std::isfinite(us) && us > 0 && us < 1e17) {
            // Whole microseconds and the fraction apart: their product in
            // one double would round off nanoseconds.
            const double whole = std::floor(us);
            e.stamp = sock::ArrivalNs(whole) * 1000 + std::llround((us - whole) * 1000);
            const sock::ArrivalNs earliest = at - p.leadNs;
            // Marked only where the bound is known (without it every stamp
            // is its arrival and gains nothing), and only for a claim no
            // honest page's own delay explains.
            e.clamped = p.leadNs > 0 && e.stamp < earliest - ServerEndpoint::kClampSlackNs;
            e.pressed = std::clamp(e.stamp, std::max(earliest, p.placedLast), at);
        }
    }
    p.placedLast = placeOf(e);
    out.push_back(std::move(e));
}

}  // namespace endpoint
