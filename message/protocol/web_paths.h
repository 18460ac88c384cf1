// The paths of the console's web port that both ends must agree on: the
// contestant's live socket, the big screen's, and the page the console opens
// for its own big screen. The pages reach them as written in their script;
// the endpoint and the console name them only through these.
//
// Public (used outside protocol/): WebSite's standard routes (web/), the
// console's pages and guide. Owned by nobody: constants only.
#pragma once

#include <string_view>

namespace wire {

// A contestant's page opens its WebSocket here (with "?seat=<token>").
inline constexpr std::string_view kPlayPath = "/play";
// A big screen opens its WebSocket here and only listens.
inline constexpr std::string_view kScreenPath = "/screen";
// The big screen's page, which the console opens on its own machine.
inline constexpr std::string_view kHostPath = "/host";

}  // namespace wire
