/*
 * Reads a key's kB value from /proc/self/status and returns it in MB, or -1 if the key is absent
 * or the file is unreadable.
 */
#include "process_memory.h"

#include <fstream>
#include <string>
#include <string_view>

namespace {
double statusMb(std::string_view wanted)
{
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == wanted) {
            double kb = 0;
            status >> kb;
            return kb / 1024;
        }
        // Skips the rest of a non-matching line, so the next token read is a key.
        status.ignore(1 << 20, '\n');
    }
    return -1;
}
}  // namespace

double residentMb()
{
    return statusMb("VmRSS:");
}

double peakMb()
{
    return statusMb("VmHWM:");
}
