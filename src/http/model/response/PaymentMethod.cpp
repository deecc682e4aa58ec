/*
 * Reads one way to pay from decoded JSON and writes it back under the same keys.
 */
#include "http/model/response/PaymentMethod.h"

#include "http/model/JsonRead.h"
#include "http/model/JsonWriter.h"

namespace kestro {

PaymentMethod PaymentMethod::fromJson(const QJsonObject& object)
{
    const JsonRead read(object, "PaymentMethod");
    // open is read as a number, so a JSON true throws instead of counting as 1.
    return {
        .name = read.text("name"),
        .pm = read.text("pm"),
        .icon = read.text("icon"),
        .iconUrl = read.text("icon_url"),
        .open = read.integer("open"),
    };
}

// Keep the keys equal to those in fromJson; one that differs would come back as absent when the
// text is read again.
void PaymentMethod::writeJson(JsonWriter& writer) const
{
    writer.beginObject();
    writer.member("name", name);
    writer.member("pm", pm);
    writer.member("icon", icon);
    writer.member("icon_url", iconUrl);
    writer.member("open", open);
    writer.endObject();
}

QByteArray PaymentMethod::toJsonText() const
{
    JsonWriter writer;
    writeJson(writer);
    return writer.text();
}

} // namespace kestro
