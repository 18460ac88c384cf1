// The buzzer's own words that more than one of its files show.
//
// Internal to buzzer/: used by its own files and tests only.
#pragma once

#include <string_view>

namespace buzzer::texts {

// The main window's title as the form gives it: the product and version, one
// space, then our contact line.
inline constexpr std::string_view kFormTitle = "Kesta简洁抢答器 beta1.0 局域网抢答 · 回车即抢答";

}  // namespace buzzer::texts
