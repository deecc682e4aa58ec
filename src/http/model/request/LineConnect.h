#pragma once

#include <QByteArray>
#include <QString>

namespace kestro {

class JsonWriter;

// Asks the service for the proxy core's configuration of one line.
struct LineConnect
{
    QString lid {}; // the chosen line's lid
    QString mode {}; // routing mode: "auto" or "global"
    qint64 ads = 0; // the ad-blocking setting, 1 = on
    QString interfaces {}; // "proxy" or "tun"

    // Every key, always, in wire order.
    void writeJson(JsonWriter& writer) const;
    QByteArray toJsonText() const;

    friend bool operator==(const LineConnect&, const LineConnect&) = default;
};

} // namespace kestro
