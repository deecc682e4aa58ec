#pragma once

#include "IpEndpoint.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace kvt {

// Who listens where kvt relays to. kvt is root and hands every connection of
// the machine to the core's SOCKS port: a program of another user that took
// that port (before the core, or in a gap) would receive them all, so the
// listeners are checked to be the core user's before traffic flows.
class ListenerOwner
{
public:
    // The owners' uids of the TCP listeners in a table in the form of
    // /proc/net/tcp or /proc/net/tcp6 that a connection to endpoint could
    // reach (its own address, or any address of its family).
    static std::vector<uint32_t> uidsIn(std::string_view table, const IpEndpoint& endpoint);
    // endpoint has a listener in this network namespace, and all are uid's.
    static bool onlyOwnedBy(const IpEndpoint& endpoint, uint32_t uid);
};

} // namespace kvt
