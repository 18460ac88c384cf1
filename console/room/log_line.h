// The console's log 编辑框1: how one inbound message is written into it, and
// how much of it the log keeps. Written by the dispatch of every message and
// by departures.
//
// Public: console/inbound_dispatch.cpp, the tests.
#pragma once

#include "text.h"

#include <cstddef>
#include <string_view>

namespace console {

// The log carries at most this much of one message's payload.
inline constexpr std::size_t kMaxLoggedPayload = 512;
// The log keeps about this many of its latest lines.
inline constexpr std::size_t kMaxLogLines = 5000;

// The log line of one inbound message: its code, " :", the sender and the
// payload, cut after kMaxLoggedPayload bytes with a note of how much was left out.
text::Text logLine(std::string_view code, std::string_view peer, std::string_view payload);

}  // namespace console
