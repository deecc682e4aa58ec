#pragma once

#include "platform/OsKind.h"
#include "update/UpdateItem.h"

#include <QByteArray>
#include <QJsonObject>

#include <optional>

namespace kestro {

class JsonWriter;

// The update document: one release per platform, each absent or null when the
// service has none.
struct Update
{
    std::optional<UpdateItem> windows {};
    std::optional<UpdateItem> mac {};
    // Read so a malformed entry fails the check like the others, but no
    // client takes it: Linux clients are not offered updates.
    std::optional<UpdateItem> ubuntu {};

    // Throws WireFormatError when an entry or one of its members has the
    // wrong JSON type.
    static Update fromJson(const QJsonObject& object);
    void writeJson(JsonWriter& writer) const;
    // Compact JSON text of the document as read, for the debug log.
    QByteArray toJsonText() const;

    // The release offered to a client on os: none on Linux.
    std::optional<UpdateItem> entryFor(OsKind os) const;

    friend bool operator==(const Update&, const Update&) = default;
};

} // namespace kestro
