#pragma once

#include <optional>
#include <string>
#include <sys/types.h>

namespace kvt {

// The proxy core, run without privilege: it reaches the network as an
// ordinary user whose traffic the rules send around the tunnel.
class CoreProcess
{
public:
    // The user the package makes for the core. A shared one (nobody) would
    // exempt every other program running as it from the tunnel.
    static constexpr const char* kUser = "_kestro";

    struct Identity
    {
        uid_t uid = 0;
        gid_t gid = 0;
    };

    CoreProcess() = default;
    ~CoreProcess();
    CoreProcess(const CoreProcess&) = delete;
    CoreProcess& operator=(const CoreProcess&) = delete;

    // Beside kvt, else `v2ray` on PATH; empty when there is none.
    static std::string locate();
    // The user's ids (its own group when there is one); nothing when the
    // user does not exist or its ids are not acceptable().
    static std::optional<Identity> identity(const char* user = kUser);
    // Neither root's ids nor nobody's/nogroup's, nor the "no id" value.
    static bool acceptable(const Identity& identity);
    // The program opened for running as root: a regular file of root's that
    // only root can change, never through a symbolic link, never blocking
    // on a FIFO or device. -1 with why in problem otherwise.
    static int openProgram(const std::string& path, std::string& problem);
    // Where the core reads geoip.dat and geosite.dat: kvt's own folder when
    // it holds them, else the data folder.
    static std::string assetFolder(const std::string& dataFolder);

    // Starts it with the configuration on its stdin; false when it could
    // not be started or ended before it had read it. Its death reaches the
    // caller as SIGCHLD (Lifeline's signal descriptor) at once.
    bool start(const std::string& program, const Identity& identity, const std::string& assets,
               const std::string& configuration);
    // Its exit status once it has ended (reaped here), else nothing.
    std::optional<int> ended();
    // Ends it (SIGTERM, SIGKILL after a grace) and reaps it.
    void stop();

private:
    pid_t m_pid = -1;
};

} // namespace kvt
