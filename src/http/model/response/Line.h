#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace kestro {

class JsonWriter;

// One server line. Only the answer to lineConnect fills data, the proxy
// core's configuration for that line.
struct Line
{
    std::optional<QString> lid {};
    std::optional<QString> name {};
    std::optional<QString> country {};
    std::optional<qint64> type {};
    std::optional<QString> host {};
    std::optional<qint64> port {};
    std::optional<bool> online {};
    std::optional<QString> data {};

    // Throws WireFormatError when a member has the wrong JSON type.
    static Line fromJson(const QJsonObject& object);
    // Every key in wire order; absent members as null.
    void writeJson(JsonWriter& writer) const;
    QByteArray toJsonText() const;

    friend bool operator==(const Line&, const Line&) = default;
};

} // namespace kestro
