#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace kestro {

class JsonWriter;

// Orders a plan. The renewal screen sends no trade number, which goes out as
// null rather than an empty text.
struct RequestOrderBean
{
    qint64 pid = 0;
    std::optional<QString> tradeNo {};
    QString pm {}; // the payment method's pm

    // Every key, always, in wire order.
    void writeJson(JsonWriter& writer) const;
    QByteArray toJsonText() const;

    friend bool operator==(const RequestOrderBean&, const RequestOrderBean&) = default;
};

} // namespace kestro
