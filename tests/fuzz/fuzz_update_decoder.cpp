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
    // What the debug log writes must read back as a document with the same
    // releases. Texts may differ: JSON lets "\udc80" name half a character,
    // which no UTF-8 text can carry, so it comes back as a replacement mark.
    if (result.ok()) {
        const auto again = kestro::decodeUpdate(result.document->toJsonText().toBase64());
        if (!again.ok())
            std::abort();
        for (const kestro::OsKind os :
             { kestro::OsKind::Windows, kestro::OsKind::MacOS, kestro::OsKind::Linux }) {
            const auto before = result.document->entryFor(os);
            const auto after = again.document->entryFor(os);
            if (before.has_value() != after.has_value())
                std::abort();
            if (before && (before->version != after->version || before->force != after->force))
                std::abort();
        }
    }
    return 0;
}
