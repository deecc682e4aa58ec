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
};

} // namespace kvt
