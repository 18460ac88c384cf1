// The host's guide: an HTML page shipped in guide/ beside the console, and
// the big screen the console serves itself. One of them is opened in the
// desktop's browser once at every start: the big screen where browsers can
// join, the guide where they cannot.
//
// Public: console/console_app.cpp.
#pragma once

#include "text.h"

namespace console {

// <program folder>/guide/index.html
text::Text guidePath();

// The command line that opens the guide: the desktop's opener and the quoted
// path.
text::Text guideCommandLine();

// The command line that opens the big screen served at `webPort` on this
// machine: http://127.0.0.1:<webPort>/host.
text::Text bigScreenCommandLine(int webPort);

// Starts the opener without waiting: the big screen when `webPort` is one,
// else the guide. Whether it could be started does not matter to the quiz,
// so the result is dropped.
void openGuide(int webPort = 0);

}  // namespace console
