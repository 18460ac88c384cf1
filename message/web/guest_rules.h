// The web edge's rules against a hostile guest on the LAN, as pure functions
// of the bytes and addresses involved: whether a native connection's first
// bytes are a browser's request, whether a request's Host names this machine
// (against DNS rebinding), and which addresses are this machine's.
//
// Public (used outside web/): called by the server endpoint (net/) as it
// reads native contestants and answers web request heads. Owned by nobody:
// functions only, no state.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace web {

// True when `firstBytes` start with an HTTP request line's method: another
// site's page made a browser send to the contestants' port.
bool isHttpRequestLine(std::string_view firstBytes);

// True when the Host header `host` names this machine on the port the request
// came to: localhost, the machine's host name (asked of `ownHostName` only
// when the Host is neither localhost nor an address, since it is a system
// call), a loopback address or the address the request reached
// (`localAddress`, "a.b.c.d:port"). The port, where the header gives none,
// is 80.
bool namesThisMachine(std::string_view host, std::string_view localAddress, std::string (*ownHostName)());

// True when the peer "a.b.c.d:port" is this machine: a loopback address or
// the address it reached (`localAddress`, the same form).
bool isSameMachine(std::string_view peerAddress, std::string_view localAddress);

// The address part of "a.b.c.d:port".
std::string_view addressOf(std::string_view peer);

}  // namespace web
