#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace kestro {

class JsonWriter;

// A renewal plan. price is in hundredths of the currency unit; the service
// sends it as any JSON number, so it is held as a double.
struct Plan
{
    std::optional<qint64> pid {};
    std::optional<QString> lifetime {};
    std::optional<double> price {};
    std::optional<QString> timeunit {};
    std::optional<QString> currency {};
    std::optional<QString> currencysymbol {};
    std::optional<QString> identity {};
    std::optional<bool> checked {};

    // Throws WireFormatError when a member has the wrong JSON type.
    static Plan fromJson(const QJsonObject& object);
    // Every key in wire order; absent members as null.
    void writeJson(JsonWriter& writer) const;
    QByteArray toJsonText() const;

    friend bool operator==(const Plan&, const Plan&) = default;
};

} // namespace kestro
