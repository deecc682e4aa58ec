#pragma once

#include "http/client/QueryString.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>
#include <utility>

namespace kestro {

// A service request on its way out, before it becomes a network request, so
// the interceptor can decorate it without caring about the transport.
struct ApiRequest
{
    QByteArray method; // upper case
    QString path; // relative to the base URL, e.g. "/api/v1/user/login"
    QueryItems query;
    QList<std::pair<QByteArray, QByteArray>> headers;
    std::optional<QByteArray> jsonBody; // JSON text; none for GET and friends

    void setHeader(const QByteArray& name, const QByteArray& value)
    {
        for (auto& header : headers) {
            if (header.first.compare(name, Qt::CaseInsensitive) == 0) {
                header.second = value;
                return;
            }
        }
        headers.append({ name, value });
    }
};

} // namespace kestro
