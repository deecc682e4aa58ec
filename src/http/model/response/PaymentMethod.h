#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace kestro {

class JsonWriter;

// A way to pay for a plan; pm goes back to the service with the order.
struct PaymentMethod
{
    std::optional<QString> name {};
    std::optional<QString> pm {};
    std::optional<QString> icon {};
    std::optional<QString> iconUrl {};
    std::optional<qint64> open {};

    // Throws WireFormatError when a member has the wrong JSON type.
    static PaymentMethod fromJson(const QJsonObject& object);
    // Every key in wire order; absent members as null.
    void writeJson(JsonWriter& writer) const;
    QByteArray toJsonText() const;

    friend bool operator==(const PaymentMethod&, const PaymentMethod&) = default;
};

} // namespace kestro
