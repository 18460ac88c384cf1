// Where the buzzer finds its files and its console. The program uses its own
// folder and the protocol's ports; tests hand in a scratch folder and the
// ports of a stand-in console.
//
// Internal to buzzer/: used by its own files and tests only.
#pragma once

#include "text.h"
#include "wire.h"

namespace buzzer {

struct BuzzerSettings {
    text::Text folder;         // holds ip.txt and back.jpg, no trailing "/"
    int port = wire::kPort;    // the console's port
    int discoveryPort = wire::kPort;   // where consoles answer the search (UDP)
};

}  // namespace buzzer
