/*
 * Converts one device record from decoded JSON and back to text, with the same keys both ways.
 */
#include "http/model/response/Device.h"

#include "http/model/JsonRead.h"
#include "http/model/JsonWriter.h"

namespace kestro {

Device Device::fromJson(const QJsonObject& object)
{
    // The key is create_at here but created_at in Notice; a misspelt key would read as absent,
    // with no error.
    const JsonRead read(object, "Device");
    return {
        .did = read.text("did"),
        .name = read.text("name"),
        .os = read.text("os"),
        .createAt = read.integer("create_at"),
    };
}

void Device::writeJson(JsonWriter& writer) const
{
    writer.beginObject();
    writer.member("did", did);
    writer.member("name", name);
    writer.member("os", os);
    writer.member("create_at", createAt);
    writer.endObject();
}

QByteArray Device::toJsonText() const
{
    JsonWriter writer;
    writeJson(writer);
    return writer.text();
}

} // namespace kestro
