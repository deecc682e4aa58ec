#include "Log.h"

#include <cstring>
#include <string>

#include <unistd.h>

namespace kvt {

void Log::line(std::string_view text)
{
    std::string out = "kvt: ";
    out.append(text);
    out.push_back('\n');
    // One write per line, so lines from the two threads never interleave.
    const char* data = out.data();
    size_t left = out.size();
    while (left > 0) {
        const ssize_t written = ::write(STDERR_FILENO, data, left);
        if (written <= 0)
            return;
        data += written;
        left -= static_cast<size_t>(written);
    }
}

void Log::failure(std::string_view text, int error)
{
    std::string out(text);
    out += ": ";
    out += std::strerror(error);
    line(out);
}

} // namespace kvt
