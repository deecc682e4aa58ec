#pragma once

#include "IpEndpoint.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace kvt {

// The SOCKS5 messages kvt exchanges with the core (RFC 1928, no
// authentication). The greeting and the request go in one write: the core
// reads them through one buffered reader.
class Socks5
{
public:
    static constexpr uint8_t kConnect = 1;
    static constexpr uint8_t kUdpAssociate = 3;

    // Greeting and request for the command towards target.
    static std::vector<uint8_t> opening(uint8_t command, const IpEndpoint& target);

    // How many bytes the answer to opening() holds (the method choice, then
    // the reply): 0 while `have` bytes do not yet tell, -1 when the answer
    // is a refusal or malformed. Reading exactly this many never eats into
    // relayed data.
    static int answerLength(const uint8_t* data, size_t have);
    // The bound address of a complete, successful answer (nothing for a
    // domain name, which kvt never asks for and cannot use).
    static std::optional<IpEndpoint> answerBound(const uint8_t* data, size_t length);

    // The header in front of each relayed UDP datagram.
    static std::vector<uint8_t> udpHeader(const IpEndpoint& target);
    // A datagram from the core: its sender and where its payload starts.
    struct UdpDatagram
    {
        IpEndpoint sender;
        size_t payloadOffset = 0;
    };
    static std::optional<UdpDatagram> parseUdp(const uint8_t* data, size_t length);
};

} // namespace kvt
