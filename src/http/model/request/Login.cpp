/*
 * Writes the sign-in body as one JSON object; a default Login gives {"email":"","password":""}.
 */
#include "http/model/request/Login.h"

#include "http/model/JsonWriter.h"

namespace kestro {

void Login::writeJson(JsonWriter& writer) const
{
    writer.beginObject();
    writer.member("email", email);
    writer.member("password", password);
    writer.endObject();
}

QByteArray Login::toJsonText() const
{
    JsonWriter writer;
    writeJson(writer);
    return writer.text();
}

} // namespace kestro
