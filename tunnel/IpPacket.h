#pragma once

#include "IpEndpoint.h"

#include <cstddef>
#include <cstdint>
#include <optional>

namespace kvt {

// What the tunnel needs to know of one IP packet read from the adapter: a
// TCP segment, UDP datagram or ICMP/ICMPv6 message, unfragmented, with no
// IPv6 extension header. Anything else does not parse. ICMP is not carried,
// only answered, so its endpoints have no ports.
struct IpPacket
{
    static constexpr uint8_t kTcp = 6;
    static constexpr uint8_t kUdp = 17;
    static constexpr uint8_t kIcmp = 1;
    static constexpr uint8_t kIcmp6 = 58;
    static constexpr uint8_t kTcpSyn = 0x02;
    static constexpr uint8_t kTcpRst = 0x04;
    static constexpr uint8_t kTcpAck = 0x10;

    IpEndpoint::Family family = IpEndpoint::Family::V4;
    uint8_t protocol = 0;
    size_t headerLength = 0; // IP header; the transport header follows
    size_t length = 0; // the whole packet as its header says
    IpEndpoint source;
    IpEndpoint destination;
    uint8_t tcpFlags = 0;
    uint8_t icmpType = 0; // ICMP and ICMPv6 only

    static std::optional<IpPacket> parse(const uint8_t* data, size_t size);

    bool isNewTcpFlow() const
    {
        return protocol == kTcp && (tcpFlags & (kTcpSyn | kTcpAck | kTcpRst)) == kTcpSyn;
    }
    bool isIcmp() const { return protocol == kIcmp || protocol == kIcmp6; }
    size_t transportOffset() const { return headerLength; }
    // UDP payload (only for UDP packets).
    size_t udpPayloadOffset() const { return headerLength + 8; }
    size_t udpPayloadLength() const { return length - headerLength - 8; }
};

} // namespace kvt
