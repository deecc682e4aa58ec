#pragma once

#include <QJsonValue>
#include <QString>

namespace kestro {

// A request that got no answer, or one with a status outside 2xx.
struct ApiFailure
{
    // 0 when no answer came at all (refused, unreachable, timed out).
    int status = 0;
    // For the debug log; never carries headers, query or body.
    QString description;
    // The decoded answer body, when there was an answer.
    QJsonValue body;

    bool hasAnswer() const { return status != 0; }
};

} // namespace kestro
