// The console's main window as a table of its controls: names, kinds, first
// texts, places and which lie in the function panel 分组框1, in form order.
// ConsoleForm builds from it; tools/dump_layout prints it for the
// end-to-end tests.
//
// Public: console/host_controls.cpp, tools/dump_layout.cpp, tests/windows/.
#pragma once

#include "control_table.h"

#include <string_view>

namespace console {

// What the countdown box 计时 shows at the start and after 计时结束.
inline constexpr std::string_view kCountdownStart = "30";

extern const ui::ControlTable kConsoleLayout;

}  // namespace console
