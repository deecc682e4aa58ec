/*
 * Builds and parses SOCKS5 byte strings over the caller's buffers, with no socket calls and no
 * state kept between calls. Outgoing messages share one address encoder. Incoming ones are
 * measured by addressLength first, and readAddress decodes only once the whole address is known to
 * be there.
 */
#include "Socks5.h"

#include "Checksum.h"

namespace kvt {

namespace {

constexpr uint8_t kVersion = 5;
constexpr uint8_t kNoAuthentication = 0;
constexpr uint8_t kIpv4 = 1;
constexpr uint8_t kDomain = 3;
constexpr uint8_t kIpv6 = 4;

void appendAddress(std::vector<uint8_t>& out, const IpEndpoint& target)
{
    out.push_back(target.family == IpEndpoint::Family::V4 ? kIpv4 : kIpv6);
    out.insert(out.end(), target.address.begin(), target.address.begin() + target.addressSize());
    out.push_back(static_cast<uint8_t>(target.port >> 8));
    out.push_back(static_cast<uint8_t>(target.port));
}

// Length of an address (type byte, address, port) at data, 0 while unknown,
// -1 for an unknown type.
int addressLength(const uint8_t* data, size_t have)
{
    if (have < 1)
        return 0;
    switch (data[0]) {
    case kIpv4:
        return 1 + 4 + 2;
    case kIpv6:
        return 1 + 16 + 2;
    case kDomain:
        // The second byte is the name's length, so a 9-byte name takes 13 bytes in all.
        return have < 2 ? 0 : 1 + 1 + data[1] + 2;
    default:
        return -1;
    }
}

// Does no bounds check, so callers must confirm the full length first. A domain name yields
// nothing.
std::optional<IpEndpoint> readAddress(const uint8_t* data)
{
    if (data[0] == kIpv4)
        return IpEndpoint::v4(data + 1, Checksum::read16(data + 5));
    if (data[0] == kIpv6)
        return IpEndpoint::v6(data + 1, Checksum::read16(data + 17));
    return std::nullopt;
}

} // namespace

std::vector<uint8_t> Socks5::opening(uint8_t command, const IpEndpoint& target)
{
    std::vector<uint8_t> out { kVersion, 1, kNoAuthentication, kVersion, command, 0 };
    appendAddress(out, target);
    return out;
}

int Socks5::answerLength(const uint8_t* data, size_t have)
{
    if (have < 2)
        return 0;
    if (data[0] != kVersion || data[1] != kNoAuthentication)
        return -1;
    if (have < 2 + 3)
        return 0;
    if (data[2] != kVersion || data[3] != 0)
        return -1;
    // Two bytes of method choice and three of reply precede the type byte: an IPv4 answer takes 5
    // + 7 = 12 bytes. With exactly 5 bytes this is still 0.
    const int address = addressLength(data + 5, have - 5);
    return address <= 0 ? address : 5 + address;
}

std::optional<IpEndpoint> Socks5::answerBound(const uint8_t* data, size_t length)
{
    const int needed = answerLength(data, length);
    // Trailing bytes are refused too: length must be exactly what answerLength gives.
    if (needed <= 0 || static_cast<size_t>(needed) != length)
        return std::nullopt;
    return readAddress(data + 5);
}

std::vector<uint8_t> Socks5::udpHeader(const IpEndpoint& target)
{
    std::vector<uint8_t> out { 0, 0, 0 };
    appendAddress(out, target);
    return out;
}

std::optional<Socks5::UdpDatagram> Socks5::parseUdp(const uint8_t* data, size_t length)
{
    // Fragments (a non-zero third byte) are not reassembled.
    if (length < 4 || data[0] != 0 || data[1] != 0 || data[2] != 0)
        return std::nullopt;
    const int address = addressLength(data + 3, length - 3);
    // An IPv4 sender makes the header 3 + 7 = 10 bytes; a datagram of exactly 10 passes with an
    // empty payload.
    if (address <= 0 || static_cast<size_t>(3 + address) > length)
        return std::nullopt;
    const auto sender = readAddress(data + 3);
    if (!sender)
        return std::nullopt;
    return UdpDatagram { *sender, static_cast<size_t>(3 + address) };
}

} // namespace kvt
