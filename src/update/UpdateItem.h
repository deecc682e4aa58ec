#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace kestro {

class JsonWriter;

// One release of the update document. Every member may be absent or null.
struct UpdateItem
{
    std::optional<qint64> version {}; // build number of the release
    std::optional<QString> name {}; // version name, for the About dialog's title
    std::optional<qint64> force {};
    std::optional<QString> url {}; // download page
    std::optional<QString> msg {}; // release notes

    // Throws WireFormatError when a member has the wrong JSON type.
    static UpdateItem fromJson(const QJsonObject& object);
    // The members in the document's order, absent ones as null.
    void writeJson(JsonWriter& writer) const;

    // Only 1 makes the update mandatory; 0, 2 or nothing leave it optional.
    bool isForced() const { return force == 1; }

    friend bool operator==(const UpdateItem&, const UpdateItem&) = default;
};

} // namespace kestro
