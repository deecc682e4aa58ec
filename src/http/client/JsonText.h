#pragma once

#include <QByteArray>
#include <QJsonValue>

#include <optional>

namespace kestro {

// JSON reading beyond what QJsonDocument offers: any top-level value, and
// integers as the service means them.
class JsonText
{
public:
    // Any JSON value (object, array, string, number, boolean, null); empty
    // when the text is not exactly one JSON value.
    static std::optional<QJsonValue> parse(const QByteArray& text);
    // A JSON number without fraction that fits 64 bits.
    static std::optional<qint64> integer(const QJsonValue& value);
};

} // namespace kestro
