#pragma once

#include "IpEndpoint.h"

namespace kvt {

// The adapter and its addresses. The adapter holds .1; the peer .2 is the
// fake source of the flows handed to our listener.
struct TunnelAddresses
{
    static constexpr const char* kAdapter = "kestro0";
    static constexpr const char* kLocal4 = "198.18.0.1";
    static constexpr const char* kPeer4 = "198.18.0.2";
    static constexpr const char* kLocal6 = "fdfe:dcba:9876::1";
    static constexpr const char* kPeer6 = "fdfe:dcba:9876::2";
    static constexpr int kRouteTable = 27507;
    static constexpr int kFirstRulePriority = 27500;
    static constexpr int kLastRulePriority = 27509;
    // Marks kvt's rules and routes as its own (`protocol`, `proto`), so a
    // cleanup never takes what someone else put in the band or the table.
    static constexpr int kRouteProtocol = 157;

    static IpEndpoint local(IpEndpoint::Family family, uint16_t port = 0)
    {
        return *IpEndpoint::parse(family == IpEndpoint::Family::V4 ? kLocal4 : kLocal6, port);
    }
    static IpEndpoint peer(IpEndpoint::Family family, uint16_t port = 0)
    {
        return *IpEndpoint::parse(family == IpEndpoint::Family::V4 ? kPeer4 : kPeer6, port);
    }
};

} // namespace kvt
