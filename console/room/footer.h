// The red two-line footer 标签6: the address contestants type in where their
// buzzers cannot find the console by themselves (a network that does not
// pass broadcasts), the address a phone or laptop opens to join in its
// browser, and where the host finds the guide. Re-read every few seconds, so a network
// that comes up (or a USB adapter plugged in) after the start shows.
//
// Public: console/console_app.cpp, console/journal/ (JournalKeeper), the tests.
#pragma once

#include "network_interfaces.h"
#include "text.h"

#include <functional>
#include <string_view>
#include <vector>

namespace console {

class ConsoleForm;

// Tells whether a footer text shows whole in the label.
using FooterFits = std::function<bool(const text::Text&)>;

// Line 1: the host name (the one the console answers buzzers' searches
// with), then the addresses of physical interfaces, each with the interface's
// name, in the system's order, then the port; virtual interfaces (container
// and VM bridges) only when there is no physical one; as many as fit, and how
// many are not shown. Line 2: the browsers' join address when `webPort` is
// one (the first address listed), then the guide's path, shortened from the
// front when it does not fit, and left out when not even its file name fits
// beside a join address. Lines are separated by CR LF. A `warning` the host
// must see opens line 2, in place of the guide's path.
text::Text footerText(const std::vector<ui::NetworkInterface>& interfaces, int port, std::string_view hostName,
                      std::string_view guidePath, const FooterFits& fits, int webPort = 0,
                      std::string_view warning = {});

// How often the footer re-reads the interfaces.
inline constexpr int kFooterRefreshMs = 3000;

// What the footer was last laid out from.
struct FooterSource {
    std::vector<ui::NetworkInterface> interfaces;
    int port = -1;
    int webPort = 0;
    text::Text hostName;
    text::Text warning;
    bool operator==(const FooterSource&) const = default;
};

// Reads the interfaces now and writes the footer when they or the ports
// changed since it was last laid out. `webPort`: where browsers join; 0 when
// they cannot. True when they had changed.
bool refreshFooter(ConsoleForm& form, int port, int webPort = 0);

}  // namespace console
