#include "log_line.h"

#include "numbers.h"

#include <algorithm>
#include <climits>

namespace console {

text::Text logLine(std::string_view code, std::string_view peer, std::string_view payload)
{
    // A name or notice of a megabyte would cost the host seconds to lay out
    // and tells nobody more than its start does; the dispatch still gets it whole.
    const std::string_view shown = text::leadingCharacters(payload, kMaxLoggedPayload);
    if (shown.size() == payload.size())
        return text::join({code, " :", peer, payload, "\r\n"});
    return text::join({code, " :", peer, shown, "……(还有",
                       text::integerToText(static_cast<int>(std::min<std::size_t>(payload.size() - shown.size(), INT_MAX))),
                       "字节未记入日志)\r\n"});
}

}  // namespace console
