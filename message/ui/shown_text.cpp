#include "shown_text.h"

#include "gbk.h"

#include <algorithm>
#include <string>

namespace ui {
namespace {

constexpr std::string_view kEllipsis = "\xA1\xAD";   // "…" in GBK, whatever the compiler makes of literals

// Cuts the bytes before converting them, so a long text costs one pass over
// its bytes and a conversion of what is drawn. A byte of 0x80 or above starts
// a two-byte character, which is kept or dropped whole; a CR or LF is never
// the second byte of one (no GBK character ends in either), so a bad byte
// in front of a line break leaves the break standing.
std::string cutLines(std::string_view bytes, std::size_t maxLineChars, std::size_t maxLines,
                     bool oneLine)
{
    std::string out;
    out.reserve(std::min(bytes.size(), std::size_t(4096)));
    std::size_t lines = 1;
    std::size_t chars = 0;   // of the current line
    bool cut = false;        // the rest of the current line is not drawn
    for (std::size_t i = 0; i < bytes.size();) {
        const char c = bytes[i];
        const bool lineBreak = c == '\r' || c == '\n';
        if (lineBreak && !oneLine) {
            i += (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ? 2 : 1;
            out += '\n';
            if (++lines > maxLines) {
                out += kEllipsis;
                break;
            }
            chars = 0;
            cut = false;
            continue;
        }
        const bool lead = static_cast<unsigned char>(c) >= 0x80 && i + 1 < bytes.size()
                          && bytes[i + 1] != '\r' && bytes[i + 1] != '\n';
        const std::size_t width = lead ? 2 : 1;
        if (!cut && chars == maxLineChars) {
            out += kEllipsis;
            cut = true;
        }
        if (!cut) {
            if (lineBreak)
                out += ' ';
            else
                out.append(bytes.substr(i, width));
            ++chars;
        }
        i += width;
    }
    return out;
}

}  // namespace

QString shownLines(std::string_view gbkBytes, std::size_t maxLineChars, std::size_t maxLines)
{
    return gbk::toQString(cutLines(gbkBytes, maxLineChars, maxLines, false));
}

QString shownOneLine(std::string_view gbkBytes, std::size_t maxChars)
{
    return gbk::toQString(cutLines(gbkBytes, maxChars, 1, true));
}

}  // namespace ui
