#include "http/client/JsonText.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace kestro {

std::optional<QJsonValue> JsonText::parse(const QByteArray& text)
{
    // QJsonDocument takes only objects and arrays at the top; wrapping the
    // text in an array admits scalars. "1,2" as input gives two elements
    // and "1],[2" leaves garbage at the end, so neither passes as one value.
    QJsonParseError error {};
    const QJsonDocument document = QJsonDocument::fromJson('[' + text + ']', &error);
    if (error.error != QJsonParseError::NoError || !document.isArray()
        || document.array().size() != 1) {
        return std::nullopt;
    }
    return document.array().at(0);
}

std::optional<qint64> JsonText::integer(const QJsonValue& value)
{
    // Not through toDouble(): the parser keeps a whole number exactly, and a
    // double loses the last digits above 2^53, so the interceptor would judge
    // another code than the record readers (JsonRead) hand the caller.
    // toInteger() falls back to its argument for fractions and for numbers
    // outside qint64; two different fallbacks tell that apart from a real 0 or 1.
    if (!value.isDouble() || value.toInteger(0) != value.toInteger(1))
        return std::nullopt;
    return value.toInteger();
}

} // namespace kestro
