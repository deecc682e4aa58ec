#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace kestro {

class JsonWriter;

// The service's answer to an order: pay_url is the page that takes the payment.
struct Order
{
    std::optional<QString> outTradeNo {};
    std::optional<QString> tradeNo {};
    std::optional<QString> payUrl {};
    std::optional<QString> prepayId {};
    std::optional<QString> dataString {};
    std::optional<qint64> amount {};

    // Throws WireFormatError when a member has the wrong JSON type.
    static Order fromJson(const QJsonObject& object);
    // Every key in wire order; absent members as null.
    void writeJson(JsonWriter& writer) const;
    QByteArray toJsonText() const;

    friend bool operator==(const Order&, const Order&) = default;
};

} // namespace kestro
