#pragma once

#include "IpEndpoint.h"
#include "IpPacket.h"

#include <cstddef>
#include <cstdint>

namespace kvt {

// Changes a packet's addresses and ports in place, and builds the UDP
// packets that bring replies back to an application. Checksums stay valid:
// the kernel drops a packet from the adapter whose sums do not add up.
class PacketRewrite
{
public:
    // The packet (as parsed) gets the given source and destination; their
    // family must be the packet's.
    static void readdress(uint8_t* data, const IpPacket& packet, const IpEndpoint& source,
                          const IpEndpoint& destination);

    // A whole IPv4 or IPv6 UDP packet from source to destination (one
    // family) carrying the payload, written to out; its length, or 0 when it
    // would not fit in capacity or in one unfragmented packet.
    static size_t buildUdp(uint8_t* out, size_t capacity, const IpEndpoint& source,
                           const IpEndpoint& destination, const uint8_t* payload,
                           size_t payloadLength);

    // The reset that answers a TCP segment (as parsed from data), from where
    // it went to where it came from, as a host without that connection
    // would send it; its length, or 0 when the segment is itself a reset
    // or out does not hold the 60 bytes it may take.
    static size_t buildTcpReset(uint8_t* out, size_t capacity, const uint8_t* data,
                                const IpPacket& segment);

    // The largest answer buildProhibited makes: IPv6's minimum MTU, which
    // an ICMPv6 error must not pass (RFC 4443 2.4 (c)).
    static constexpr size_t kMaxProhibitedLength = 1280;
    // "Destination unreachable, administratively prohibited" (ICMP 3/13,
    // ICMPv6 1/1) for the packet (as parsed from data), from the address it
    // was sent to, quoting it as the RFCs ask (IPv4: its header and 8 bytes
    // more, RFC 792; IPv6: as much as fits in 1280 bytes); its length, or 0
    // when out does not hold it. Whether to answer at all is the caller's.
    static size_t buildProhibited(uint8_t* out, size_t capacity, const uint8_t* data,
                                  const IpPacket& packet);
};

} // namespace kvt
