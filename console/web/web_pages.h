// The console's two web pages and the policy each is served with: the
// contestant's page at "/" and the big screen at "/host", built into the
// program. Everything else is not found.
//
// Each page is one HTML file with its style and script inline; the policy
// allows exactly those two (by their SHA-256), a WebSocket back to the host
// the page came from, and pictures given as data: addresses (the QR codes),
// nothing else: no other host, no plug-in, no frame, no form sent anywhere.
//
// Called by ConsoleSite's page(), that is by the server endpoint's web side.
//
// Internal to console/web/ (and its tests).
#pragma once

#include "web_site.h"

#include <optional>
#include <string>
#include <string_view>

namespace console {

// The page at `path` with its policy for a request to `host` (its Host
// header); nullopt for every other path.
std::optional<WebSite::Page> webPage(std::string_view path, std::string_view host);

}  // namespace console
