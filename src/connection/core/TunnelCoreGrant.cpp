#include "connection/core/TunnelCoreGrant.h"

#include "platform/linux/LinuxTunnelCapability.h"

#include <unistd.h>

namespace kestro {

TunnelGrantFunction tunnelGrantFor(OsKind os, CommandRunner& runner, QString tunnelCorePath)
{
    if (os != OsKind::Linux)
        return {};
    // A client running as root starts a core that holds every capability.
    const bool runsAsRoot = ::geteuid() == 0;
    return [&runner, path = std::move(tunnelCorePath), runsAsRoot] {
        return LinuxTunnelCapability::ensure(runner, path, runsAsRoot);
    };
}

} // namespace kestro
