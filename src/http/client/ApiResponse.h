#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QString>
#include <QVariant>

namespace kestro {

// An HTTP answer with a 2xx status as the interceptor and the endpoints see it.
struct ApiResponse
{
    int status = 0;
    // The decoded JSON value for a JSON content type, else the body as text.
    QJsonValue body;
    // Set when the answer cannot be handed to the caller (e.g. a payload that
    // does not decrypt); the call then fails with this reason.
    QString unusableReason;

    // An answer body as the client takes it, failures included: the JSON
    // value when the content type says JSON and the text is one, else the
    // text itself (the record reader then refuses it); Undefined when empty.
    static QJsonValue decodeBody(const QByteArray& raw, const QVariant& contentType);

    // Why an endpoint cannot have this answer once the interceptor has seen
    // it, or empty: the interceptor's own reason, a body that is no JSON
    // object, or one without an integer code.
    QString whyUnusable() const;
};

} // namespace kestro
