#pragma once

// What the fuzz targets share: the input as Qt bytes, readable seed files cut
// into parts, a quiet log, and a broken invariant that names itself.
#include <QByteArray>
#include <QList>
#include <QLoggingCategory>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace kestro::fuzz {

inline QByteArray bytesOf(const std::uint8_t* data, std::size_t size)
{
    return QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
}

// The readers log what they refuse. At a few hundred thousand inputs a
// minute that log would cost more than the reading, and bury the one line
// that matters when an invariant breaks.
inline void silenceLogs()
{
    static const bool done = [] {
        QLoggingCategory::setFilterRules(QStringLiteral("*=false"));
        return true;
    }();
    (void)done;
}

[[noreturn]] inline void fail(const char* invariant)
{
    std::fprintf(stderr, "broken invariant: %s\n", invariant);
    std::fflush(stderr);
    std::abort();
}

inline void require(bool holds, const char* invariant)
{
    if (!holds)
        fail(invariant);
}

// Cuts an input into parts at each line that holds only "--"; every part
// keeps its own line ends. Seeds for readers that see several outputs in a
// row stay plain text:
//   'manual'
//   --
//   '127.0.0.1'
inline QList<QByteArray> splitParts(const QByteArray& input)
{
    QList<QByteArray> parts;
    qsizetype begin = 0;
    qsizetype line = 0;
    while (line < input.size()) {
        if (QByteArrayView(input).sliced(line).startsWith("--\n")) {
            parts.append(input.mid(begin, line - begin));
            begin = line + 3;
            line = begin;
            continue;
        }
        const qsizetype newline = input.indexOf('\n', line);
        if (newline < 0)
            break;
        line = newline + 1;
    }
    parts.append(input.mid(begin));
    return parts;
}

} // namespace kestro::fuzz
