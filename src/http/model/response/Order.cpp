/*
 * Reads the answer to an order from decoded JSON and writes it back under the same keys.
 */
#include "http/model/response/Order.h"

#include "http/model/JsonRead.h"
#include "http/model/JsonWriter.h"

namespace kestro {

Order Order::fromJson(const QJsonObject& object)
{
    const JsonRead read(object, "Order");
    // amount must be whole: 12.0 is read as 12, while 12.5 throws and no Order is returned.
    return {
        .outTradeNo = read.text("out_trade_no"),
        .tradeNo = read.text("trade_no"),
        .payUrl = read.text("pay_url"),
        .prepayId = read.text("prepay_id"),
        .dataString = read.text("data_string"),
        .amount = read.integer("amount"),
    };
}

void Order::writeJson(JsonWriter& writer) const
{
    // The order of these calls is the order of the keys in the text, so moving one changes the
    // bytes even when the values are equal.
    writer.beginObject();
    writer.member("out_trade_no", outTradeNo);
    writer.member("trade_no", tradeNo);
    writer.member("pay_url", payUrl);
    writer.member("prepay_id", prepayId);
    writer.member("data_string", dataString);
    writer.member("amount", amount);
    writer.endObject();
}

QByteArray Order::toJsonText() const
{
    JsonWriter writer;
    writeJson(writer);
    return writer.text();
}

} // namespace kestro
