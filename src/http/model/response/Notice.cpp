/*
 * Reads one notification from decoded JSON and writes it back under the same keys.
 */
#include "http/model/response/Notice.h"

#include "http/model/JsonRead.h"
#include "http/model/JsonWriter.h"

namespace kestro {

Notice Notice::fromJson(const QJsonObject& object)
{
    const JsonRead read(object, "Notice");
    // Designated initializers must follow the declaration order in the struct; a member left out
    // here would stay empty without an error.
    return {
        .title = read.text("title"),
        .pic = read.text("pic"),
        .link = read.text("link"),
        .text = read.text("text"),
        .createdAt = read.integer("created_at"),
    };
}

void Notice::writeJson(JsonWriter& writer) const
{
    writer.beginObject();
    writer.member("title", title);
    writer.member("pic", pic);
    writer.member("link", link);
    // Only JSON escaping applies to the HTML: quotes become \" while < and & stay as they are.
    writer.member("text", text);
    writer.member("created_at", createdAt);
    writer.endObject();
}

QByteArray Notice::toJsonText() const
{
    JsonWriter writer;
    writeJson(writer);
    return writer.text();
}

} // namespace kestro
