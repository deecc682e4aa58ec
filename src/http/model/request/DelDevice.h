#pragma once

#include <QByteArray>
#include <QString>

namespace kestro {

class JsonWriter;

// Signs one device out of the account.
struct DelDevice
{
    QString did {};

    // Every key, always, in wire order.
    void writeJson(JsonWriter& writer) const;
    QByteArray toJsonText() const;

    friend bool operator==(const DelDevice&, const DelDevice&) = default;
};

} // namespace kestro
