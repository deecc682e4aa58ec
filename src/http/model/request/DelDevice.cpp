/*
 * Writes the device sign-out body as one JSON object, so a did of a1 gives {"did":"a1"}.
 */
#include "http/model/request/DelDevice.h"

#include "http/model/JsonWriter.h"

namespace kestro {

void DelDevice::writeJson(JsonWriter& writer) const
{
    writer.beginObject();
    writer.member("did", did);
    writer.endObject();
}

QByteArray DelDevice::toJsonText() const
{
    JsonWriter writer;
    writeJson(writer);
    return writer.text();
}

} // namespace kestro
