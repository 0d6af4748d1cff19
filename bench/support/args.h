// Reading the benchmarks' command-line counts.
#pragma once

#include <cerrno>
#include <cstdlib>

namespace wh::bench {

// A whole number from 1 to `max`, the whole of `text`; false for anything else.
inline bool readCount(const char* text, long max, int& out) {
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || v < 1 || v > max) return false;
    out = static_cast<int>(v);
    return true;
}

}  // namespace wh::bench
