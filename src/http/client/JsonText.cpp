#include "http/client/JsonText.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <cmath>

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
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    // 2^63 itself is out of range; comparing against it as a double is exact.
    if (!std::isfinite(number) || std::trunc(number) != number || number < -9223372036854775808.0
        || number >= 9223372036854775808.0) {
        return std::nullopt;
    }
    return static_cast<qint64>(number);
}

} // namespace kestro
