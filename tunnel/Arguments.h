#pragma once

#include <optional>
#include <string>
#include <sys/types.h>

namespace kvt {

// The command line (`kvt -D <dir> run -c stdin` or `kvt release`, nothing
// else) and the rules the data folder must meet before anything runs with
// root's rights on its behalf: the core's assets are read from it.
class Arguments
{
public:
    static constexpr const char* kUsage = "usage: kvt -D <data folder> run -c stdin | kvt release";

    struct Command
    {
        enum class Kind { Run, Release };
        Kind kind = Kind::Run;
        std::string dataFolder; // Run only
    };

    // The command when argv is exactly the tunnel call or the release.
    static std::optional<Command> parse(int argc, const char* const* argv);

    // Who asked for the tunnel: the user pkexec names when running as root
    // through it, else the real uid. Nothing when PKEXEC_UID is set but is
    // no plain number.
    static std::optional<uid_t> invokingUser(uid_t realUid, const char* pkexecUid);

    // Empty when the folder is acceptable, else why not: absolute, no ".."
    // component, an existing directory that is no symlink, owned by the
    // invoking user or root.
    static std::string folderProblem(const std::string& folder, uid_t invokingUid);
};

} // namespace kvt
