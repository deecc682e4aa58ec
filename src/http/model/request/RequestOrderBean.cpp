/*
 * Writes a plan order as one JSON object.
 */
#include "http/model/request/RequestOrderBean.h"

#include "http/model/JsonWriter.h"

namespace kestro {

void RequestOrderBean::writeJson(JsonWriter& writer) const
{
    writer.beginObject();
    writer.member("pid", pid);
    // An empty optional is written through writeNull, so a default bean gives
    // {"pid":0,"trade_no":null,"pm":""}.
    writer.member("trade_no", tradeNo);
    writer.member("pm", pm);
    writer.endObject();
}

QByteArray RequestOrderBean::toJsonText() const
{
    JsonWriter writer;
    writeJson(writer);
    return writer.text();
}

} // namespace kestro
