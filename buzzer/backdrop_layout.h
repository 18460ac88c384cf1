// The buzzer's backdrop window as a table of its controls: the picture
// 图片框1 (stretched over the screen at the start) and the credits 标签1.
// BackdropForm builds from it; tools/dump_layout prints it with the others.
//
// Public: also read outside buzzer/ (tools, benchmarks, fuzz targets, tests).
#pragma once

#include "control_table.h"

namespace buzzer {

extern const ui::ControlTable kBackdropLayout;

}  // namespace buzzer
