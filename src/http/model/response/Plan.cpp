/*
 * Reads one plan from decoded JSON and writes it back under the same keys.
 */
#include "http/model/response/Plan.h"

#include "http/model/JsonRead.h"
#include "http/model/JsonWriter.h"

namespace kestro {

Plan Plan::fromJson(const QJsonObject& object)
{
    const JsonRead read(object, "Plan");
    // price is the one member read as a double, so 9.99 is accepted there, while pid needs a whole
    // number.
    return {
        .pid = read.integer("pid"),
        .lifetime = read.text("lifetime"),
        .price = read.number("price"),
        .timeunit = read.text("timeunit"),
        .currency = read.text("currency"),
        .currencysymbol = read.text("currencysymbol"),
        .identity = read.text("identity"),
        .checked = read.boolean("checked"),
    };
}

void Plan::writeJson(JsonWriter& writer) const
{
    writer.beginObject();
    writer.member("pid", pid);
    writer.member("lifetime", lifetime);
    // A price read from 30 is written as 30.0, and both read back as the same double.
    writer.member("price", price);
    writer.member("timeunit", timeunit);
    writer.member("currency", currency);
    writer.member("currencysymbol", currencysymbol);
    writer.member("identity", identity);
    writer.member("checked", checked);
    writer.endObject();
}

QByteArray Plan::toJsonText() const
{
    JsonWriter writer;
    writeJson(writer);
    // text() returns a reference into the local writer; returning by value copies the bytes out
    // before the writer is destroyed.
    return writer.text();
}

} // namespace kestro
