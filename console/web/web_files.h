// The console's web pages as built into the program from console/web/
// (UTF-8, each one whole HTML file with its style and script inline).
// Generated at build time by console/web/embed.cmake; read by web_pages.cpp.
//
// Internal to console/web/.
#pragma once

#include <string_view>

namespace console::web {

extern const std::string_view kPlayPage;   // play.html: the contestant's page at /
extern const std::string_view kHostPage;   // host.html: the big screen at /host

}  // namespace console::web
