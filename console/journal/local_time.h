// Local time of a system-clock second, on every system: the nights folder
// names night files by it, the CSV export writes arrival times in it.
//
// Internal to console/journal/.
#pragma once

#include <ctime>

namespace console {

inline std::tm localTm(std::time_t t)
{
    std::tm out{};
#ifdef _WIN32
    localtime_s(&out, &t);
#else
    localtime_r(&t, &out);
#endif
    return out;
}

}  // namespace console
