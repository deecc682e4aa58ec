/*
 * Maps the update document between JSON and one optional release per platform. Reading passes each
 * platform key through entry(), which hands the nested object to UpdateItem; one malformed entry
 * ends the whole read with a WireFormatError. Writing emits the same keys in the same order, and
 * entryFor() picks the release a client gets.
 */
#include "update/Update.h"

#include "http/model/JsonRead.h"
#include "http/model/JsonWriter.h"
#include "http/model/WireFormatError.h"

namespace kestro {

namespace {

std::optional<UpdateItem> entry(const JsonRead& read, const char* key)
{
    const auto value = read.value(key);
    if (!value)
        return std::nullopt;
    if (!value->isObject())
        throw WireFormatError::member(read.record(), key, "an object");
    // The nested reader does not know the key it was reached by, so its error is rethrown through
    // within(key).
    try {
        return UpdateItem::fromJson(value->toObject());
    } catch (const WireFormatError& error) {
        throw error.within(key);
    }
}

} // namespace

Update Update::fromJson(const QJsonObject& object)
{
    const JsonRead read(object, "Update");
    return {
        .windows = entry(read, "windows"),
        .mac = entry(read, "mac"),
        .ubuntu = entry(read, "ubuntu"),
    };
}

void Update::writeJson(JsonWriter& writer) const
{
    writer.beginObject();
    writer.member("windows", windows);
    writer.member("mac", mac);
    writer.member("ubuntu", ubuntu);
    writer.endObject();
}

QByteArray Update::toJsonText() const
{
    JsonWriter writer;
    writeJson(writer);
    return writer.text();
}

std::optional<UpdateItem> Update::entryFor(OsKind os) const
{
    switch (os) {
    case OsKind::Windows:
        return windows;
    case OsKind::MacOS:
        return mac;
    case OsKind::Linux:
        break;
    }
    return std::nullopt;
}

} // namespace kestro
