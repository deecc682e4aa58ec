#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct sockaddr_storage;

namespace kvt {

// An IPv4 or IPv6 address with a port, as the packets and SOCKS5 carry them
// (network byte order bytes; the port in host order).
struct IpEndpoint
{
    enum class Family : uint8_t { V4, V6 };

    Family family = Family::V4;
    std::array<uint8_t, 16> address {}; // IPv4 uses the first 4 bytes
    uint16_t port = 0;

    static IpEndpoint v4(const uint8_t* bytes, uint16_t port);
    static IpEndpoint v6(const uint8_t* bytes, uint16_t port);
    // An address literal (no brackets, no port); nothing for anything else.
    static std::optional<IpEndpoint> parse(std::string_view literal, uint16_t port = 0);

    size_t addressSize() const { return family == Family::V4 ? 4 : 16; }
    bool isLoopback() const;
    // Destinations no tunnel carries: multicast, broadcast, unspecified.
    bool isMulticastOrBroadcast() const;
    std::string text() const;
    // For connect(2)/bind(2); returns the length of the filled address.
    unsigned toSockaddr(sockaddr_storage& storage) const;
    static std::optional<IpEndpoint> fromSockaddr(const sockaddr_storage& storage);

    bool operator==(const IpEndpoint&) const = default;
};

} // namespace kvt
