/*
 * Reads one raw IP packet into its addresses, ports, protocol, flags and lengths. Checks run from
 * the IP header to the total length to the transport header, and each read stays within bytes
 * already checked. Checksums are not verified.
 */
#include "IpPacket.h"

#include "Checksum.h"

namespace kvt {

std::optional<IpPacket> IpPacket::parse(const uint8_t* data, size_t size)
{
    IpPacket packet;
    if (size < 20)
        return std::nullopt;
    const uint8_t version = data[0] >> 4;
    const uint8_t* sourceBytes = nullptr;
    const uint8_t* destinationBytes = nullptr;
    if (version == 4) {
        packet.family = IpEndpoint::Family::V4;
        // The low four bits count 32-bit words: 0x45 gives 5 * 4 = 20 bytes, and options make it
        // more.
        packet.headerLength = static_cast<size_t>(data[0] & 0x0f) * 4;
        packet.length = Checksum::read16(data + 2);
        const uint16_t fragment = Checksum::read16(data + 6);
        // More fragments, or an offset: a piece of a datagram.
        if ((fragment & 0x3fff) != 0)
            return std::nullopt;
        packet.protocol = data[9];
        sourceBytes = data + 12;
        destinationBytes = data + 16;
        if (packet.headerLength < 20)
            return std::nullopt;
    } else if (version == 6) {
        if (size < 40)
            return std::nullopt;
        packet.family = IpEndpoint::Family::V6;
        packet.headerLength = 40;
        // IPv6 counts only what follows its fixed 40 bytes, where IPv4's field counts the header
        // as well.
        packet.length = 40 + static_cast<size_t>(Checksum::read16(data + 4));
        packet.protocol = data[6];
        sourceBytes = data + 8;
        destinationBytes = data + 24;
    } else {
        return std::nullopt;
    }
    // Bytes after the packet's own length are allowed and ignored. The second test keeps the
    // subtraction below from wrapping.
    if (packet.length > size || packet.length < packet.headerLength)
        return std::nullopt;
    const size_t transport = packet.length - packet.headerLength;
    const uint8_t* l4 = data + packet.headerLength;
    if (packet.protocol == kTcp) {
        // The top four bits give the TCP header in 32-bit words: 0x50 is 20 bytes, 0xf0 is 60,
        // which must fit in the segment.
        if (transport < 20 || static_cast<size_t>(l4[12] >> 4) * 4 < 20
            || static_cast<size_t>(l4[12] >> 4) * 4 > transport)
            return std::nullopt;
        packet.tcpFlags = l4[13];
    } else if (packet.protocol == kUdp) {
        // An exact match, so udpPayloadLength() can work from the IP length alone without going
        // below 0.
        if (transport < 8 || Checksum::read16(l4 + 4) != transport)
            return std::nullopt;
    } else if (packet.protocol == (packet.family == IpEndpoint::Family::V4 ? kIcmp : kIcmp6)) {
        // Type, code and checksum at least.
        if (transport < 4)
            return std::nullopt;
        packet.icmpType = l4[0];
        if (packet.family == IpEndpoint::Family::V4) {
            packet.source = IpEndpoint::v4(sourceBytes, 0);
            packet.destination = IpEndpoint::v4(destinationBytes, 0);
        } else {
            packet.source = IpEndpoint::v6(sourceBytes, 0);
            packet.destination = IpEndpoint::v6(destinationBytes, 0);
        }
        return packet;
    } else {
        return std::nullopt;
    }
    // TCP and UDP both begin with these two ports, so one read serves either; ICMP has returned
    // above.
    const uint16_t sourcePort = Checksum::read16(l4);
    const uint16_t destinationPort = Checksum::read16(l4 + 2);
    if (packet.family == IpEndpoint::Family::V4) {
        packet.source = IpEndpoint::v4(sourceBytes, sourcePort);
        packet.destination = IpEndpoint::v4(destinationBytes, destinationPort);
    } else {
        packet.source = IpEndpoint::v6(sourceBytes, sourcePort);
        packet.destination = IpEndpoint::v6(destinationBytes, destinationPort);
    }
    return packet;
}

} // namespace kvt
