/*
 * Maps a line's type to its label's text, accent colour and pixel size; a variant that is invalid,
 * not a number or without a case gives an empty label.
 */
#include "pages/home/LineTypeLabel.h"

#include "l10n/S.h"

namespace kestro {

LineTypeLabel typeLabelFor(const QVariant& type)
{
    // The Material green and blue accents (A200).
    static const QColor greenAccent(0x69, 0xF0, 0xAE);
    static const QColor blueAccent(0x44, 0x8A, 0xFF);
    if (!type.isValid())
        return {};
    switch (type.toLongLong()) {
    case 1:
        return { S::current().d(), greenAccent, 12 };
    case 2:
    case 3:
        return { S::current().e(), blueAccent, 11 };
    default:
        return {};
    }
}

} // namespace kestro
