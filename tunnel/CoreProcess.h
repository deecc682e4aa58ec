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
    struct Identity
    {
        uid_t uid = 65534;
        gid_t gid = 65534;
    };

    CoreProcess() = default;
    ~CoreProcess();
    CoreProcess(const CoreProcess&) = delete;
    CoreProcess& operator=(const CoreProcess&) = delete;

    // Beside kvt, else `v2ray` on PATH; empty when there is none.
    static std::string locate();
    // `_kestro` when it exists, else nobody/nogroup.
    static Identity identity();
    // Where the core reads geoip.dat and geosite.dat: kvt's own folder when
    // it holds them, else the data folder.
    static std::string assetFolder(const std::string& dataFolder);

    // Starts it with the configuration on its stdin; false when it could
    // not be started or ended before it had read it.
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
