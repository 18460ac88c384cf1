// This machine's network interfaces that are up, with their IPv4 addresses:
// what the host tells contestants to write into ip.txt.
//
// Physical interfaces (wired, wireless, USB adapters) are told apart from
// virtual ones (container and virtual-machine bridges, veth pairs, tunnels),
// whose addresses no contestant on the LAN can reach.
//
// Public: part of ui's interface, for its users.
#pragma once

#include "text.h"

#include <functional>
#include <string>
#include <vector>

namespace ui {

struct NetworkInterface {
    text::Text name;                       // as the system shows it: eth0, wlan0, enx00e04c…, 以太网
    bool physical = true;
    std::vector<std::string> addresses;    // dotted IPv4, in the system's order
    std::vector<std::string> broadcasts;   // dotted IPv4 broadcast addresses, where the link has them

    bool operator==(const NetworkInterface&) const = default;
};

// Interfaces that are up and running, loopback left out, in the system's
// order; those without an IPv4 address too are left out.
std::vector<NetworkInterface> networkInterfaces();

// This machine's name as the system gives it, as GBK text.
text::Text hostName();

// Test seam: while installed, networkInterfaces() gives what the lister gives.
using InterfaceLister = std::function<std::vector<NetworkInterface>()>;
void installInterfaceLister(InterfaceLister lister);   // empty: the system's again

}  // namespace ui
