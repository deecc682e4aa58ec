#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace kestro {

class JsonWriter;

// A device signed in to the account, as the devices screen lists it.
struct Device
{
    std::optional<QString> did {};
    std::optional<QString> name {};
    std::optional<QString> os {};
    std::optional<qint64> createAt {};

    // Throws WireFormatError when a member has the wrong JSON type.
    static Device fromJson(const QJsonObject& object);
    // Every key in wire order; absent members as null.
    void writeJson(JsonWriter& writer) const;
    QByteArray toJsonText() const;

    friend bool operator==(const Device&, const Device&) = default;
};

} // namespace kestro
