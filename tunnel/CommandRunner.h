#pragma once

#include <string>
#include <vector>

namespace kvt {

// Runs one of the system programs kvt needs: a fixed absolute path, a
// fixed clean environment, no shell; its output goes to stderr (stdout is
// the client's lifeline and carries our two words only).
class CommandRunner
{
public:
    // The exit status, or -1 when it could not run or ended by a signal.
    // input: written to its stdin (for `ip -batch -`). quiet: its stderr
    // is dropped too (commands expected to fail, such as deleting what may
    // not exist).
    static int run(const std::vector<std::string>& argv, const std::string& input = {},
                   bool quiet = false);
};

} // namespace kvt
