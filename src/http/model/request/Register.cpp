/*
 * Writes the shared account body as one JSON object.
 */
#include "http/model/request/Register.h"

#include "http/model/JsonWriter.h"

namespace kestro {

void Register::writeJson(JsonWriter& writer) const
{
    writer.beginObject();
    writer.member("email", email);
    writer.member("password", password);
    writer.member("password2", password2);
    // The wire name has an underscore, unlike the member; an unfilled code goes out as "".
    writer.member("email_code", emailCode);
    writer.member("invite_code", inviteCode);
    writer.endObject();
}

QByteArray Register::toJsonText() const
{
    JsonWriter writer;
    writeJson(writer);
    return writer.text();
}

} // namespace kestro
