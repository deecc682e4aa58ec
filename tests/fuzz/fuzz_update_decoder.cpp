// The update document comes from a host the client does not control: any
// bytes must give a document or an error, never a crash, a hang or both.
// Built as a libFuzzer target with clang (KESTRO_FUZZ), and always as a
// replay of the seed corpus in the test run.
#include "update/UpdateDecoder.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray body(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const kestro::UpdateDecodeResult result = kestro::decodeUpdate(body);
    // Exactly one of the two, so a caller can trust ok().
    if (result.ok() == !result.error.isEmpty())
        std::abort();
    // What the debug log writes must read back as the same document.
    if (result.ok()) {
        const auto again = kestro::decodeUpdate(result.document->toJsonText().toBase64());
        if (!again.ok() || *again.document != *result.document)
            std::abort();
    }
    return 0;
}
