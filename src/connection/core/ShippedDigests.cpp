/*
 * Turns the checksum list into a map from path to digest. read() loads the text and parse() does
 * the rest, so an unreadable file and one without a usable line both give an empty list.
 */
#include "connection/core/ShippedDigests.h"

#include "shared/DebugLog.h"

#include <QFile>
#include <QSet>

namespace kestro {

bool ShippedDigests::isDigest(QByteArrayView text)
{
    if (text.size() != 64)
        return false;
    for (const char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

ShippedDigests ShippedDigests::read(const QString& resourceRoot)
{
    QFile file(resourceRoot + u'/' + kFileName);
    if (!file.open(QIODevice::ReadOnly)) {
        debugLog(lcConnection(),
                 QStringLiteral("core: no digests of the shipped files, every copy is compared"));
        return {};
    }
    // A line per shipped file: a few hundred bytes.
    return parse(file.read(64 * 1024));
}

ShippedDigests ShippedDigests::parse(const QByteArray& text)
{
    ShippedDigests digests;
    // Conflicts are removed only after the last line. Removing a path at once would let a third
    // line for it put a digest back.
    QSet<QString> conflicting;
    for (const QByteArray& line : text.split('\n')) {
        const QByteArray digest = line.left(64);
        // The path starts at 66, after 64 digits and two spaces; trimming also drops a carriage
        // return.
        const QString path = QString::fromUtf8(line.mid(66)).trimmed();
        if (!isDigest(digest) || line.mid(64, 2) != "  " || path.isEmpty())
            continue;
        const auto known = digests.m_digests.constFind(path);
        if (known != digests.m_digests.cend() && *known != digest)
            conflicting.insert(path);
        digests.m_digests.insert(path, digest);
    }
    for (const QString& path : std::as_const(conflicting))
        digests.m_digests.remove(path);
    return digests;
}

} // namespace kestro
