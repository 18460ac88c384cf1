// The console's one rule for a message from a contestant: what the message
// code alone decides. Apart from the network, so it can be tried on any bytes.
//
// Public: fuzz/console_read.cpp.
#pragma once

#include <string_view>

namespace console {

enum class Inbound {
    NameReport,   // "XS": the payload becomes the sender's name
    LockAll,      // any code but "XS" and "QD", the empty one too: LockBuzzers to every row
    Buzz,         // "QD": a Buzz from the sender
};

Inbound inboundFor(std::string_view code);

}  // namespace console
