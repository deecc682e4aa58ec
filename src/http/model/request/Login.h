#pragma once

#include <QByteArray>
#include <QString>

namespace kestro {

class JsonWriter;

// The sign-in body. Both members start empty and are sent as written.
struct Login
{
    QString email {};
    QString password {};

    // Every key, always, in wire order.
    void writeJson(JsonWriter& writer) const;
    QByteArray toJsonText() const;

    friend bool operator==(const Login&, const Login&) = default;
};

} // namespace kestro
