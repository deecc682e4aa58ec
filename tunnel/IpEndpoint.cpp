/*
 * Brings addresses into one form and back: raw bytes, literals and socket addresses all come in
 * through v4() or v6(), and go out as text or a sockaddr. Address bytes stay in network order
 * throughout; only the port is swapped, at the socket boundary.
 */
#include "IpEndpoint.h"

#include <cstring>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace kvt {

IpEndpoint IpEndpoint::v4(const uint8_t* bytes, uint16_t port)
{
    // The 12 bytes IPv4 does not use stay zero from the default, which the member-wise comparison
    // depends on.
    IpEndpoint endpoint;
    endpoint.family = Family::V4;
    std::memcpy(endpoint.address.data(), bytes, 4);
    endpoint.port = port;
    return endpoint;
}

IpEndpoint IpEndpoint::v6(const uint8_t* bytes, uint16_t port)
{
    IpEndpoint endpoint;
    endpoint.family = Family::V6;
    std::memcpy(endpoint.address.data(), bytes, 16);
    endpoint.port = port;
    return endpoint;
}

std::optional<IpEndpoint> IpEndpoint::parse(std::string_view literal, uint16_t port)
{
    // inet_pton needs a terminated string, so the literal must leave room for the zero that ends
    // the buffer: at most 45 characters of 46.
    if (literal.empty() || literal.size() >= INET6_ADDRSTRLEN)
        return std::nullopt;
    char text[INET6_ADDRSTRLEN] {};
    std::memcpy(text, literal.data(), literal.size());
    uint8_t bytes[16] {};
    if (inet_pton(AF_INET, text, bytes) == 1)
        return v4(bytes, port);
    if (inet_pton(AF_INET6, text, bytes) == 1)
        return v6(bytes, port);
    return std::nullopt;
}

bool IpEndpoint::isLoopback() const
{
    if (family == Family::V4)
        return address[0] == 127;
    static constexpr uint8_t kLoopback6[16] = { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1 };
    return std::memcmp(address.data(), kLoopback6, 16) == 0;
}

bool IpEndpoint::isMulticastOrBroadcast() const
{
    if (family == Family::V4) {
        // Judged by the first byte alone, so the whole block starting with 0 counts.
        const bool unspecified = address[0] == 0;
        // Top bits 1110 mean 224 to 239: 239 is 0xef, and 0xef & 0xf0 is 0xe0.
        const bool multicast = (address[0] & 0xf0) == 0xe0;
        const bool broadcast
            = address[0] == 255 && address[1] == 255 && address[2] == 255 && address[3] == 255;
        return unspecified || multicast || broadcast;
    }
    static constexpr uint8_t kUnspecified[16] {};
    return address[0] == 0xff || std::memcmp(address.data(), kUnspecified, 16) == 0;
}

std::string IpEndpoint::text() const
{
    char buffer[INET6_ADDRSTRLEN] {};
    inet_ntop(family == Family::V4 ? AF_INET : AF_INET6, address.data(), buffer, sizeof buffer);
    // IPv6 needs brackets to keep its own colons apart from the port's; parse() does not take this
    // form back.
    std::string out = family == Family::V4 ? std::string(buffer) : "[" + std::string(buffer) + "]";
    return out + ":" + std::to_string(port);
}

unsigned IpEndpoint::toSockaddr(sockaddr_storage& storage) const
{
    // Zeroing first leaves the fields not set below, such as the IPv6 scope and flow label, at 0.
    std::memset(&storage, 0, sizeof storage);
    if (family == Family::V4) {
        auto* in = reinterpret_cast<sockaddr_in*>(&storage);
        in->sin_family = AF_INET;
        in->sin_port = htons(port);
        std::memcpy(&in->sin_addr, address.data(), 4);
        return sizeof(sockaddr_in);
    }
    auto* in6 = reinterpret_cast<sockaddr_in6*>(&storage);
    in6->sin6_family = AF_INET6;
    in6->sin6_port = htons(port);
    std::memcpy(&in6->sin6_addr, address.data(), 16);
    return sizeof(sockaddr_in6);
}

std::optional<IpEndpoint> IpEndpoint::fromSockaddr(const sockaddr_storage& storage)
{
    if (storage.ss_family == AF_INET) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(&storage);
        return v4(reinterpret_cast<const uint8_t*>(&in->sin_addr), ntohs(in->sin_port));
    }
    if (storage.ss_family == AF_INET6) {
        const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&storage);
        return v6(reinterpret_cast<const uint8_t*>(&in6->sin6_addr), ntohs(in6->sin6_port));
    }
    return std::nullopt;
}

} // namespace kvt
