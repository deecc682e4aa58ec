/*
 * Parses cached JSON text and computes MD5 digests as hex text; text that cannot be used ends in a
 * WireFormatError, not in an empty value.
 */
#include "http/model/CacheEncoding.h"

#include "http/model/WireFormatError.h"

#include <QCryptographicHash>
#include <QJsonDocument>

namespace kestro {

QJsonValue parseCachedJson(const QByteArray& jsonText)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(jsonText, &error);
    if (error.error != QJsonParseError::NoError)
        throw WireFormatError("cached JSON text does not parse");
    if (document.isArray())
        return document.array();
    if (document.isObject())
        return document.object();
    throw WireFormatError("cached JSON text holds neither an array nor an object");
}

QString md5Hex(const QByteArray& data)
{
    // Hex digits are plain ASCII, so the Latin-1 conversion loses nothing.
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex());
}

} // namespace kestro
