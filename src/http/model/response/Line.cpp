/*
 * Reads one server line from decoded JSON and writes it back under the same keys.
 */
#include "http/model/response/Line.h"

#include "http/model/JsonRead.h"
#include "http/model/JsonWriter.h"

namespace kestro {

Line Line::fromJson(const QJsonObject& object)
{
    // This name ends up in error messages: a bad port in the third list element gives
    // "Result.entities[2]: Line.port: expected an integer".
    const JsonRead read(object, "Line");
    return {
        .lid = read.text("lid"),
        .name = read.text("name"),
        .country = read.text("country"),
        .type = read.integer("type"),
        .host = read.text("host"),
        .port = read.integer("port"),
        .online = read.boolean("online"),
        .data = read.text("data"),
    };
}

void Line::writeJson(JsonWriter& writer) const
{
    writer.beginObject();
    writer.member("lid", lid);
    writer.member("name", name);
    writer.member("country", country);
    writer.member("type", type);
    writer.member("host", host);
    writer.member("port", port);
    writer.member("online", online);
    // The configuration is a text, not nested JSON, so its quotes are escaped: {"a":1} goes out as
    // "{\"a\":1}".
    writer.member("data", data);
    writer.endObject();
}

QByteArray Line::toJsonText() const
{
    JsonWriter writer;
    writeJson(writer);
    return writer.text();
}

} // namespace kestro
