#pragma once

#include "IpEndpoint.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kvt {

// The proxy core's configuration as the service sends it for proxy mode,
// checked and completed for the tunnel: the SOCKS5 inbound kvt relays
// through gets UDP, captured DNS gets an inbound of its own that always
// takes the line.
class ConfigPatch
{
public:
    static constexpr size_t kMaxSize = 1024 * 1024;
    static constexpr uint16_t kSocksPort = 10808;
    static constexpr const char* kDnsInboundTag = "kvt-dns";
    static constexpr const char* kLineTag = "kvt-line";

    struct Result
    {
        bool accepted = false;
        std::string problem; // why it was refused
        std::string patched; // the configuration the core gets
        IpEndpoint dnsUpstream; // where captured queries go (port 53)
        std::vector<IpEndpoint> servers;

        // The addresses and ports the core dials for the line, resolved
        // before it starts: the only traffic of the core's user that may
        // leave outside the adapter.
        std::vector<IpEndpoint> lineServers() const { return servers; }
    };

    // A host name to its addresses (getaddrinfo for kvt; tests pass a table).
    using Resolver = std::function<std::vector<IpEndpoint>(const std::string& host)>;
    static std::vector<IpEndpoint> resolveWithSystem(const std::string& host);

    // dnsInboundPort: a free loopback port for the `kvt-dns` inbound.
    static Result apply(std::string_view configuration, uint16_t dnsInboundPort,
                        const Resolver& resolve = resolveWithSystem);
};

} // namespace kvt
