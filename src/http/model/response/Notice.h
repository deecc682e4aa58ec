#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace kestro {

class JsonWriter;

// A notification for the account screen; text is an HTML fragment.
struct Notice
{
    std::optional<QString> title {};
    std::optional<QString> pic {};
    std::optional<QString> link {};
    std::optional<QString> text {};
    std::optional<qint64> createdAt {};

    // Throws WireFormatError when a member has the wrong JSON type.
    static Notice fromJson(const QJsonObject& object);
    // Every key in wire order; absent members as null.
    void writeJson(JsonWriter& writer) const;
    QByteArray toJsonText() const;

    friend bool operator==(const Notice&, const Notice&) = default;
};

} // namespace kestro
