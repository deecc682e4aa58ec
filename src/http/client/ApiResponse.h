#pragma once

#include <QJsonValue>
#include <QString>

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
};

} // namespace kestro
