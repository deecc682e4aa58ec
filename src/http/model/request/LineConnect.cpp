/*
 * Writes the four choices of a connection request as one JSON object.
 */
#include "http/model/request/LineConnect.h"

#include "http/model/JsonWriter.h"

namespace kestro {

void LineConnect::writeJson(JsonWriter& writer) const
{
    writer.beginObject();
    writer.member("lid", lid);
    writer.member("mode", mode);
    // A qint64, so the setting goes out as 1, not true.
    writer.member("ads", ads);
    writer.member("interfaces", interfaces);
    writer.endObject();
}

QByteArray LineConnect::toJsonText() const
{
    JsonWriter writer;
    writeJson(writer);
    return writer.text();
}

} // namespace kestro
