/*
 * Reads an account record from a JSON object and writes it back as text in two forms, one of them
 * for the cache. writeJson adds its object to a writer the caller owns, while the two text
 * functions each create their own.
 */
#include "http/model/response/UserInfo.h"

#include "http/model/JsonRead.h"
#include "http/model/JsonWriter.h"

namespace kestro {

UserInfo UserInfo::fromJson(const QJsonObject& object)
{
    const JsonRead read(object, "UserInfo");
    return {
        .uid = read.integer("uid"),
        .email = read.text("email"),
        .token = read.text("token"),
        .expiredAt = read.integer("expired_at"),
        .inviteCode = read.text("invite_code"),
        .inviteLink = read.text("invite_link"),
        .expired = read.boolean("expired"),
    };
}

void UserInfo::writeJson(JsonWriter& writer) const
{
    writer.beginObject();
    writer.member("uid", uid);
    writer.member("email", email);
    writer.member("token", token);
    writer.member("expired_at", expiredAt);
    writer.member("invite_code", inviteCode);
    writer.member("invite_link", inviteLink);
    writer.member("expired", expired);
    writer.endObject();
}

QByteArray UserInfo::toCacheText() const
{
    // The member list is repeated here because writeJson would include the token. A new field has
    // to be added to both lists, or left out of this one on purpose.
    JsonWriter writer;
    writer.beginObject();
    writer.member("uid", uid);
    writer.member("email", email);
    writer.member("expired_at", expiredAt);
    writer.member("invite_code", inviteCode);
    writer.member("invite_link", inviteLink);
    writer.member("expired", expired);
    writer.endObject();
    return writer.text();
}

QByteArray UserInfo::toJsonText() const
{
    JsonWriter writer;
    writeJson(writer);
    return writer.text();
}

} // namespace kestro
