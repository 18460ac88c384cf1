// One fuzz target: libFuzzer calls LLVMFuzzerTestOneInput with each input it
// makes up; replay_main.cpp calls it with each file of a corpus, so the same
// target runs as an ordinary test without clang. A target aborts (FUZZ_CHECK)
// when a rule it knows is broken.
//
// Internal to fuzz/: used by its own files and tests only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

#define FUZZ_CHECK(condition)                                                              \
    do {                                                                                   \
        if (!(condition)) {                                                                \
            std::fprintf(stderr, "%s:%d: broken: %s\n", __FILE__, __LINE__, #condition);  \
            std::abort();                                                                  \
        }                                                                                  \
    } while (0)

inline std::string_view bytesOf(const std::uint8_t* data, std::size_t size)
{
    return {reinterpret_cast<const char*>(data), size};
}

// Qt widgets for targets that need them, on the offscreen platform; made once.
void ensureGuiApplication();
