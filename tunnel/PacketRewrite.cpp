/*
 * Edits IP packets in place and builds whole UDP, TCP reset and ICMP packets in a caller's buffer,
 * working on raw bytes at fixed header offsets. readdress goes through replace, which adjusts the
 * existing checksums by the bytes that change, so the payload is not summed again. The builders
 * write the headers over zeroed memory and compute the sums last, with pseudoHeaderSum supplying
 * the address part for the transports that need it. Apart from the IPv4 identification counter in
 * buildUdp, no state outlives a call.
 */
#include "PacketRewrite.h"

#include "Checksum.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace kvt {

namespace {

// Overwrites length bytes at offset and carries the change into the checksums given; a null
// checksum pointer means that sum does not cover these bytes or is not in use.
void replace(uint8_t* data, size_t offset, const uint8_t* bytes, size_t length, uint8_t* ipChecksum,
             uint8_t* transportChecksum)
{
    if (std::memcmp(data + offset, bytes, length) == 0)
        return;
    // The sums are updated before the copy, because the update needs the old bytes that are still
    // in the packet.
    if (ipChecksum != nullptr)
        Checksum::update(ipChecksum, data + offset, bytes, length);
    if (transportChecksum != nullptr)
        Checksum::update(transportChecksum, data + offset, bytes, length);
    std::memcpy(data + offset, bytes, length);
}

// Returns the running sum unfolded, so the caller can go on adding the transport header and
// payload and call finish once.
uint32_t pseudoHeaderSum(const IpEndpoint& source, const IpEndpoint& destination, uint8_t protocol,
                         size_t transportLength)
{
    uint32_t sum = Checksum::add(source.address.data(), source.addressSize());
    sum = Checksum::add(destination.address.data(), destination.addressSize(), sum);
    sum += protocol;
    // The length goes in as two 16-bit halves, as IPv6's pseudo header has a 32-bit length field.
    // Below 65536 the upper half is zero, so the same sum serves IPv4.
    sum += static_cast<uint32_t>(transportLength >> 16);
    sum += static_cast<uint32_t>(transportLength & 0xffff);
    return sum;
}

} // namespace

// Works for TCP and UDP only: a protocol other than TCP is taken to have its checksum where UDP
// does. The lengths stay the same, so nothing in the packet moves.
void PacketRewrite::readdress(uint8_t* data, const IpPacket& packet, const IpEndpoint& source,
                              const IpEndpoint& destination)
{
    const bool v4 = packet.family == IpEndpoint::Family::V4;
    const size_t l4 = packet.transportOffset();
    // IPv6 has no header checksum, so only the transport's sum has to follow an address change
    // there.
    uint8_t* ipChecksum = v4 ? data + 10 : nullptr;
    uint8_t* transportChecksum = packet.protocol == IpPacket::kTcp ? data + l4 + 16 : data + l4 + 6;
    // An IPv4 UDP checksum of zero means "none sent"; it stays so.
    const bool noUdpChecksum
        = packet.protocol == IpPacket::kUdp && v4 && Checksum::read16(transportChecksum) == 0;
    // With a null pointer the replace calls below leave the field alone; adjusting the zero would
    // turn "none sent" into a wrong sum.
    if (noUdpChecksum)
        transportChecksum = nullptr;

    const size_t addressSize = v4 ? 4 : 16;
    const size_t sourceOffset = v4 ? 12 : 8;
    const size_t destinationOffset = v4 ? 16 : 24;
    // The addresses count in the IPv4 header's sum and in the transport's
    // pseudo header; the ports only in the latter.
    replace(data, sourceOffset, source.address.data(), addressSize, ipChecksum, transportChecksum);
    replace(data, destinationOffset, destination.address.data(), addressSize, ipChecksum,
            transportChecksum);
    uint8_t port[2];
    Checksum::write16(port, source.port);
    // TCP and UDP both start with the source port and then the destination port, so the same two
    // offsets serve either.
    replace(data, l4, port, 2, nullptr, transportChecksum);
    Checksum::write16(port, destination.port);
    replace(data, l4 + 2, port, 2, nullptr, transportChecksum);

    // In UDP a computed zero is sent as all ones: zero would mean "none".
    if (packet.protocol == IpPacket::kUdp && transportChecksum != nullptr
        && Checksum::read16(transportChecksum) == 0)
        Checksum::write16(transportChecksum, 0xffff);
}

// The source and destination appear as the application should see them. The payload must not
// overlap out, since it is copied with memcpy after the headers are written.
size_t PacketRewrite::buildUdp(uint8_t* out, size_t capacity, const IpEndpoint& source,
                               const IpEndpoint& destination, const uint8_t* payload,
                               size_t payloadLength)
{
    if (source.family != destination.family)
        return 0;
    const bool v4 = source.family == IpEndpoint::Family::V4;
    const size_t headerLength = v4 ? 20 : 40;
    const size_t udpLength = 8 + payloadLength;
    const size_t total = headerLength + udpLength;
    // The UDP length field has 16 bits, and in IPv4 so has the total length. The largest payload
    // is thus 65535 - 28 = 65507 bytes for IPv4 and 65535 - 8 = 65527 for IPv6, if capacity
    // allows.
    if (udpLength > 0xffff || (v4 && total > 0xffff) || total > capacity)
        return 0;

    // The checksum fields must be zero while the sums are computed over them; the payload area is
    // overwritten anyway.
    std::memset(out, 0, headerLength + 8);
    if (v4) {
        // One counter for the whole process, which wraps at 65536. Atomic, so concurrent callers
        // get different numbers; relaxed, as it orders no other data.
        static std::atomic<uint16_t> identification { 1 };
        // Version 4 and a header of five 32-bit words, 20 bytes, without options.
        out[0] = 0x45;
        Checksum::write16(out + 2, static_cast<uint16_t>(total));
        Checksum::write16(out + 4, identification.fetch_add(1, std::memory_order_relaxed));
        out[6] = 0x40; // don't fragment
        out[8] = 64;
        out[9] = IpPacket::kUdp;
        std::memcpy(out + 12, source.address.data(), 4);
        std::memcpy(out + 16, destination.address.data(), 4);
        Checksum::write16(out + 10, Checksum::finish(Checksum::add(out, 20)));
    } else {
        out[0] = 0x60;
        // IPv6 counts only what follows its 40-byte header, where the IPv4 field counts the header
        // too.
        Checksum::write16(out + 4, static_cast<uint16_t>(udpLength));
        out[6] = IpPacket::kUdp;
        out[7] = 64;
        std::memcpy(out + 8, source.address.data(), 16);
        std::memcpy(out + 24, destination.address.data(), 16);
    }
    uint8_t* udp = out + headerLength;
    Checksum::write16(udp, source.port);
    Checksum::write16(udp + 2, destination.port);
    Checksum::write16(udp + 4, static_cast<uint16_t>(udpLength));
    // An empty datagram may come with no buffer at all, which memcpy must
    // not be given even for no bytes.
    if (payloadLength > 0)
        std::memcpy(udp + 8, payload, payloadLength);
    uint32_t sum = pseudoHeaderSum(source, destination, IpPacket::kUdp, udpLength);
    sum = Checksum::add(udp, udpLength, sum);
    uint16_t checksum = Checksum::finish(sum);
    // A computed zero is sent as all ones here as well, since zero would mean "none" in IPv4 and
    // is not allowed for ordinary UDP over IPv6.
    Checksum::write16(udp + 6, checksum == 0 ? 0xffff : checksum);
    return total;
}

size_t PacketRewrite::buildTcpReset(uint8_t* out, size_t capacity, const uint8_t* data,
                                    const IpPacket& segment)
{
    // A reset is never answered with a reset, or two ends could go on resetting each other.
    if (segment.protocol != IpPacket::kTcp || (segment.tcpFlags & IpPacket::kTcpRst) != 0)
        return 0;
    const bool v4 = segment.family == IpEndpoint::Family::V4;
    const size_t headerLength = v4 ? 20 : 40;
    const size_t total = headerLength + 20;
    if (capacity < total)
        return 0;
    const uint8_t* tcp = data + segment.transportOffset();
    const auto read32 = [](const uint8_t* p) {
        return static_cast<uint32_t>(Checksum::read16(p)) << 16 | Checksum::read16(p + 2);
    };
    const auto write32 = [](uint8_t* p, uint32_t value) {
        Checksum::write16(p, static_cast<uint16_t>(value >> 16));
        Checksum::write16(p + 2, static_cast<uint16_t>(value));
    };
    // RFC 793: a segment with an ACK is answered at the sequence it
    // acknowledged; one without is acknowledged whole, SYN and FIN counting
    // one each.
    uint32_t sequence = 0;
    uint32_t acknowledged = 0;
    uint8_t flags = IpPacket::kTcpRst;
    if ((segment.tcpFlags & IpPacket::kTcpAck) != 0) {
        // The reply then carries RST alone, and its acknowledgment field stays zero.
        sequence = read32(tcp + 8);
    } else {
        // What is left after the IP and TCP headers, the latter counted in 32-bit words in the
        // upper half of byte 12. A bare IPv4 SYN of 60 bytes with a 40-byte TCP header has 60 - 20
        // - 40 = 0 data bytes and one control, so sequence 1000 is acknowledged as 1001.
        const size_t dataLength
            = segment.length - segment.headerLength - static_cast<size_t>(tcp[12] >> 4) * 4;
        const uint32_t controls = ((segment.tcpFlags & IpPacket::kTcpSyn) != 0 ? 1 : 0)
            + ((segment.tcpFlags & 0x01) != 0 ? 1 : 0);
        // Unsigned arithmetic wraps at 2^32 just as sequence numbers do: 0xffffffff plus a SYN
        // gives 0.
        acknowledged = read32(tcp + 4) + static_cast<uint32_t>(dataLength) + controls;
        flags |= IpPacket::kTcpAck;
    }

    // The answer travels the other way, so the segment's ends are swapped, ports included.
    const IpEndpoint& source = segment.destination;
    const IpEndpoint& destination = segment.source;
    std::memset(out, 0, total);
    if (v4) {
        out[0] = 0x45;
        Checksum::write16(out + 2, static_cast<uint16_t>(total));
        out[6] = 0x40; // don't fragment
        out[8] = 64;
        out[9] = IpPacket::kTcp;
        std::memcpy(out + 12, source.address.data(), 4);
        std::memcpy(out + 16, destination.address.data(), 4);
        Checksum::write16(out + 10, Checksum::finish(Checksum::add(out, 20)));
    } else {
        out[0] = 0x60;
        Checksum::write16(out + 4, 20);
        out[6] = IpPacket::kTcp;
        out[7] = 64;
        std::memcpy(out + 8, source.address.data(), 16);
        std::memcpy(out + 24, destination.address.data(), 16);
    }
    uint8_t* reset = out + headerLength;
    Checksum::write16(reset, source.port);
    Checksum::write16(reset + 2, destination.port);
    write32(reset + 4, sequence);
    write32(reset + 8, acknowledged);
    // A TCP header of five words, 20 bytes, without options; the window and urgent pointer stay
    // zero from the memset.
    reset[12] = 5 << 4;
    reset[13] = flags;
    uint32_t sum = pseudoHeaderSum(source, destination, IpPacket::kTcp, 20);
    sum = Checksum::add(reset, 20, sum);
    Checksum::write16(reset + 16, Checksum::finish(sum));
    return total;
}

size_t PacketRewrite::buildProhibited(uint8_t* out, size_t capacity, const uint8_t* data,
                                      const IpPacket& packet)
{
    const bool v4 = packet.family == IpEndpoint::Family::V4;
    const size_t headerLength = v4 ? 20 : 40;
    // A plain IPv4 packet gives 20 + 8 = 28 quoted bytes and an answer of 20 + 8 + 28 = 56. For
    // IPv6 the limit is 1280 - 40 - 8 = 1232 quoted bytes. A shorter packet is quoted whole, so
    // the copy never reads past its end.
    const size_t quoted = v4
        ? packet.headerLength + std::min<size_t>(8, packet.length - packet.headerLength)
        : std::min(packet.length, kMaxProhibitedLength - headerLength - 8);
    const size_t icmpLength = 8 + quoted;
    const size_t total = headerLength + icmpLength;
    if (capacity < total)
        return 0;
    const IpEndpoint& source = packet.destination;
    const IpEndpoint& destination = packet.source;
    // This also clears the ICMP checksum and the four unused bytes after it; the quote fills the
    // rest.
    std::memset(out, 0, headerLength + 8);
    if (v4) {
        out[0] = 0x45;
        Checksum::write16(out + 2, static_cast<uint16_t>(total));
        out[8] = 64;
        out[9] = IpPacket::kIcmp;
        std::memcpy(out + 12, source.address.data(), 4);
        std::memcpy(out + 16, destination.address.data(), 4);
        Checksum::write16(out + 10, Checksum::finish(Checksum::add(out, 20)));
    } else {
        out[0] = 0x60;
        Checksum::write16(out + 4, static_cast<uint16_t>(icmpLength));
        out[6] = IpPacket::kIcmp6;
        out[7] = 64;
        std::memcpy(out + 8, source.address.data(), 16);
        std::memcpy(out + 24, destination.address.data(), 16);
    }
    uint8_t* icmp = out + headerLength;
    icmp[0] = v4 ? 3 : 1; // destination unreachable
    icmp[1] = v4 ? 13 : 1; // administratively prohibited
    std::memcpy(icmp + 8, data, quoted);
    // ICMPv6 sums a pseudo header as TCP and UDP do; ICMP sums itself only.
    const uint32_t sum
        = v4 ? 0 : pseudoHeaderSum(source, destination, IpPacket::kIcmp6, icmpLength);
    // The sum covers the quoted bytes too, so it comes after they are copied.
    Checksum::write16(icmp + 2, Checksum::finish(Checksum::add(icmp, icmpLength, sum)));
    return total;
}

} // namespace kvt
