/*
 * Derives the query items that describe and sign a request from the given inputs alone. build()
 * gathers the values, and the small helpers do the rounding, hashing and naming.
 */
#include "http/client/RequestParameters.h"

#include "http/client/LocaleParameters.h"

#include <QCryptographicHash>

#include <cmath>

namespace kestro {

namespace {

QString md5Hex(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

} // namespace

QueryItems RequestParameters::build(const Inputs& inputs)
{
    const LocaleParameters locale = LocaleParameters::fromLanguageTag(inputs.languageTag);
    // Computed once, because `_t` must carry the same second that went into the signature.
    const qint64 t = roundedSeconds(inputs.now);
    return {
        { QStringLiteral("aff"), QString() },
        { QStringLiteral("did"), deviceDigest(inputs.deviceId) },
        { QStringLiteral("country"), locale.country },
        { QStringLiteral("language"), locale.language },
        { QStringLiteral("os"), osName(inputs.os) },
        { QStringLiteral("osv"), inputs.osVersion },
        { QStringLiteral("dn"), inputs.deviceName },
        { QStringLiteral("version"), inputs.buildNumber },
        { QStringLiteral("sign"), sign(inputs.method, inputs.path, t, inputs.signingSecret) },
        { QStringLiteral("_t"), QString::number(t) },
    };
}

qint64 RequestParameters::roundedSeconds(std::chrono::microseconds sinceEpoch)
{
    const qint64 millis = sinceEpoch.count() / 1000;
    // llround takes a half away from zero: 1500 ms gives 2 and 2500 ms gives 3.
    return std::llround(static_cast<double>(millis) / 1000.0);
}

QString RequestParameters::sign(const QByteArray& method, const QString& path, qint64 seconds,
                                const QByteArray& secret)
{
    // The parts are joined without separators, and the path goes in as plain UTF-8, not
    // percent-encoded.
    return md5Hex(method + path.toUtf8() + QByteArray::number(seconds) + secret);
}

QString RequestParameters::deviceDigest(const QString& deviceId)
{
    // Hashing an empty identifier would give a well-formed digest shared by all devices without
    // one.
    return deviceId.isEmpty() ? QString() : md5Hex(deviceId.toUtf8());
}

QString RequestParameters::osName(OsKind os)
{
    switch (os) {
    case OsKind::MacOS:
        return QStringLiteral("darwin");
    case OsKind::Windows:
        return QStringLiteral("win");
    case OsKind::Linux:
        // Leaves the switch for the return below, which also serves any value without a case.
        break;
    }
    return QStringLiteral("linux");
}

} // namespace kestro
