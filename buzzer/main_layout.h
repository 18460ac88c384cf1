// The buzzer's main window as a table of its controls: names, kinds, first
// texts and places, in form order (also the order Tab walks and Enter
// searches for the default push button). MainForm builds from it;
// tools/dump_layout prints it for the end-to-end tests.
//
// Public: also read outside buzzer/ (tools, benchmarks, fuzz targets, tests).
#pragma once

#include "control_table.h"

namespace buzzer {

extern const ui::ControlTable kMainLayout;

}  // namespace buzzer
