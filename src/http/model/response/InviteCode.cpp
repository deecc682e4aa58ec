/*
 * Reads a referral record from decoded JSON and writes it back under the same keys.
 */
#include "http/model/response/InviteCode.h"

#include "http/model/JsonRead.h"
#include "http/model/JsonWriter.h"

namespace kestro {

InviteCode InviteCode::fromJson(const QJsonObject& object)
{
    const JsonRead read(object, "InviteCode");
    // Braced initializers run from left to right, so when several members have the wrong type, the
    // first one listed here is reported.
    return {
        .code = read.text("code"),
        .link = read.text("link"),
        .msg = read.text("msg"),
        .expiredAt = read.integer("expired_at"),
        .invitedNumber = read.integer("invited_number"),
        .receivedTime = read.integer("received_time"),
    };
}

void InviteCode::writeJson(JsonWriter& writer) const
{
    writer.beginObject();
    writer.member("code", code);
    writer.member("link", link);
    writer.member("msg", msg);
    writer.member("expired_at", expiredAt);
    // An absent count stays apart from zero: it is written as null, not 0.
    writer.member("invited_number", invitedNumber);
    writer.member("received_time", receivedTime);
    writer.endObject();
}

QByteArray InviteCode::toJsonText() const
{
    JsonWriter writer;
    writeJson(writer);
    return writer.text();
}

} // namespace kestro
