// Whether the platform the program runs on keeps windows in a stacking order.
// Windowless platforms (the tests' offscreen one, minimal) have none and warn
// on every raise, which the keep-on-top timer would repeat for ever; the
// window and the focus service ask here before raising.
//
// Internal to message/ui/: used by its own files and tests only.
#pragma once

namespace ui {

bool platformStacksWindows();

}  // namespace ui
