#pragma once

#include <cstddef>
#include <cstdint>

namespace kvt {

// The Internet checksum (RFC 1071), with the incremental update of RFC 1624
// for rewriting addresses and ports without summing a whole packet again.
class Checksum
{
public:
    // One's complement sum of big-endian 16-bit words, an odd last byte
    // padded with zero; carries kept for fold().
    static uint32_t add(const uint8_t* data, size_t length, uint32_t sum = 0);
    static uint16_t fold(uint32_t sum);
    // The checksum field's value for data whose sum is given.
    static uint16_t finish(uint32_t sum) { return static_cast<uint16_t>(~fold(sum)); }

    // The field (2 bytes, big-endian) updated for `length` bytes (even) that
    // change from oldBytes to newBytes.
    static void update(uint8_t* field, const uint8_t* oldBytes, const uint8_t* newBytes,
                       size_t length);

    static uint16_t read16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
    static void write16(uint8_t* p, uint16_t value)
    {
        p[0] = static_cast<uint8_t>(value >> 8);
        p[1] = static_cast<uint8_t>(value);
    }
};

} // namespace kvt
