/*
 * Computes Internet checksums in two stages: add gathers words into a 32-bit sum, and fold brings
 * it down to 16 bits. update adjusts a stored checksum through the same fold.
 */
#include "Checksum.h"

namespace kvt {

uint32_t Checksum::add(const uint8_t* data, size_t length, uint32_t sum)
{
    uint64_t wide = sum;
    size_t i = 0;
    for (; i + 1 < length; i += 2)
        wide += read16(data + i);
    if (i < length)
        wide += static_cast<uint32_t>(data[i]) << 8;
    while (wide >> 32)
        wide = (wide & 0xffffffffu) + (wide >> 32);
    return static_cast<uint32_t>(wide);
}

uint16_t Checksum::fold(uint32_t sum)
{
    while (sum >> 16)
        sum = (sum & 0xffffu) + (sum >> 16);
    return static_cast<uint16_t>(sum);
}

void Checksum::update(uint8_t* field, const uint8_t* oldBytes, const uint8_t* newBytes,
                      size_t length)
{
    // HC' = ~(~HC + ~m + m') (RFC 1624, eqn. 3), word by word.
    uint32_t sum = static_cast<uint16_t>(~read16(field));
    // With field 0xfffe and a word going from 1 to 3, the sum is 1 + 0xfffe + 3 = 0x10002, which
    // folds to 3 and is stored as 0xfffc.
    for (size_t i = 0; i + 1 < length; i += 2) {
        sum += static_cast<uint16_t>(~read16(oldBytes + i));
        sum += read16(newBytes + i);
    }
    write16(field, static_cast<uint16_t>(~fold(sum)));
}

} // namespace kvt
