// What the console's web side serves over HTTP beside the contestants' TCP
// port: its pages by path, and the big screen's live feed. The server
// endpoint owns the sockets, the HTTP heads and the WebSocket framing; the
// console implements this to say what the pages are and what a big screen
// is sent first. Texts here are UTF-8: this is the web edge.
//
// Implemented by the console; called by ServerEndpoint on the GUI thread,
// from its wake, never from inside one of its events. The site outlives the
// endpoint's web listener (the endpoint is told of it at listenWeb and
// forgets it when destroyed).
//
// Public: part of web's interface, for its users.
#pragma once

#include "web_paths.h"

#include <optional>
#include <string>
#include <string_view>

class WebSite
{
public:
    virtual ~WebSite() = default;

    struct Page {
        std::string contentType;            // e.g. "text/html; charset=utf-8"
        std::string body;                   // sent as is
        std::string contentSecurityPolicy;  // the header's value; empty: none
    };
    // The page at `path` (the request target without its query) for a
    // request whose Host header was `host`; nullopt answers 404.
    virtual std::optional<Page> page(std::string_view path, std::string_view host) = 0;

    // What a WebSocket opened at `path` is: a contestant (a roster row, its
    // messages raised as a native buzzer's) or a big screen (fed states,
    // heard only for its pongs). nullopt: no live socket there, the request
    // is answered as a page. The endpoint names no path itself; by default
    // the protocol's own: wire::kPlayPath and wire::kScreenPath.
    enum class LiveSocket { Contestant, Screen };
    virtual std::optional<LiveSocket> liveSocketAt(std::string_view path) const
    {
        if (path == wire::kPlayPath)
            return LiveSocket::Contestant;
        if (path == wire::kScreenPath)
            return LiveSocket::Screen;
        return std::nullopt;
    }

    // A big screen joined (a WebSocket at a LiveSocket::Screen path): the message it is sent
    // first, the whole current state, so that it needs nothing else to draw.
    virtual std::string screenGreeting() = 0;

    // Asked first for a request from this machine (a loopback address):
    // pages the LAN must not see; nullopt goes on to page().
    virtual std::optional<Page> localPage(std::string_view /*path*/) { return std::nullopt; }
    // The greeting of a big screen on this machine.
    virtual std::string localScreenGreeting() { return screenGreeting(); }
};
