#pragma once

#include "http/client/QueryString.h"
#include "platform/OsKind.h"

#include <QByteArray>
#include <QString>

#include <chrono>

namespace kestro {

// The ten query parameters that describe and sign every service request.
// Pure: everything the platform knows is gathered by the caller first, so
// the exact values can be checked without a machine or a network.
class RequestParameters
{
public:
    struct Inputs
    {
        QByteArray method; // upper case, as sent
        QString path; // without base URL and query
        QString deviceId;
        QString languageTag;
        OsKind os = OsKind::Linux;
        QString osVersion;
        QString deviceName;
        QString buildNumber;
        std::chrono::microseconds now { 0 };
        QByteArray signingSecret;
    };

    // aff, did, country, language, os, osv, dn, version, sign, _t in that order.
    static QueryItems build(const Inputs& inputs);

    // Whole seconds, a half rounded away from zero. Microseconds are cut to
    // whole milliseconds first, so 1.4999 s rounds down and 1.500 s up.
    static qint64 roundedSeconds(std::chrono::microseconds sinceEpoch);
    // md5(METHOD + path + t + secret) in lower-case hex; query and body are not covered.
    static QString sign(const QByteArray& method, const QString& path, qint64 seconds,
                        const QByteArray& secret);
    // md5 of the identifier in lower-case hex, or empty for an empty identifier.
    static QString deviceDigest(const QString& deviceId);
    static QString osName(OsKind os);
};

} // namespace kestro
