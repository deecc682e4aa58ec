/*
 * Reads and writes one release of the update document, with the same keys in the same order both
 * ways.
 */
#include "update/UpdateItem.h"

#include "http/model/JsonRead.h"
#include "http/model/JsonWriter.h"

namespace kestro {

UpdateItem UpdateItem::fromJson(const QJsonObject& object)
{
    const JsonRead read(object, "UpdateItem");
    // Braced initialisers run in order, so of several malformed members the first listed is
    // reported.
    return {
        .version = read.integer("version"),
        .name = read.text("name"),
        .force = read.integer("force"),
        .url = read.text("url"),
        .msg = read.text("msg"),
    };
}

void UpdateItem::writeJson(JsonWriter& writer) const
{
    writer.beginObject();
    writer.member("version", version);
    writer.member("name", name);
    writer.member("force", force);
    writer.member("url", url);
    writer.member("msg", msg);
    writer.endObject();
}

} // namespace kestro
