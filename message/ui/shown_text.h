// What a control draws for a text: line breaks as the toolkit wants them, and
// no more of any one line than a control can usefully show.
//
// Laying out a line without break points costs time that grows with the square
// of its length, so a 1 MiB name drawn whole froze the window for a minute.
// Controls keep the exact bytes they were given; only the drawing is cut, with
// "…" where a line goes on.
//
// Internal to message/ui/: used by its own files and tests only.
#pragma once

#include <QString>

#include <cstddef>
#include <limits>
#include <string_view>

namespace ui {

// Characters drawn of one line at most: wider than any control on a screen.
inline constexpr std::size_t kMaxShownLineChars = 512;
// For a text drawn whole, with only its line breaks converted.
inline constexpr std::size_t kUncut = std::numeric_limits<std::size_t>::max();

// Each CR LF, lone CR and lone LF becomes "\n"; each line is cut as above,
// and lines past `maxLines` give way to one last line of "…".
QString shownLines(std::string_view gbkBytes, std::size_t maxLineChars = kMaxShownLineChars,
                   std::size_t maxLines = kUncut);

// The text on one line: each CR and LF drawn as a space; cut as above.
QString shownOneLine(std::string_view gbkBytes, std::size_t maxChars = kMaxShownLineChars);

}  // namespace ui
