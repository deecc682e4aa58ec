#pragma once

#include <string_view>

namespace kvt {

// Diagnostics go to stderr, one line each, prefixed so they stand apart from
// the core's own output, which shares the stream.
class Log
{
public:
    static void line(std::string_view text);
    // The text, a colon and strerror(error).
    static void failure(std::string_view text, int error);
};

} // namespace kvt
