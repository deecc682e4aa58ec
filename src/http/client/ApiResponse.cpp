/*
 * Turns the raw bytes of an answer into a JSON value and later judges whether that value can go to
 * an endpoint. Decoding never fails: unreadable JSON stays as text, which whyUnusable then turns
 * down as no object.
 */
#include "http/client/ApiResponse.h"

#include "http/client/JsonText.h"

#include <QJsonObject>

namespace kestro {

namespace {

bool isJsonContentType(const QVariant& header)
{
    // Parameters after the semicolon are cut off, so "Application/JSON; charset=utf-8" is compared
    // as "application/json".
    const QString mime = header.toString().section(u';', 0, 0).trimmed().toLower();
    return mime == u"application/json" || mime == u"text/json" || mime.endsWith(u"+json");
}

} // namespace

QJsonValue ApiResponse::decodeBody(const QByteArray& raw, const QVariant& contentType)
{
    if (raw.isEmpty())
        return QJsonValue(QJsonValue::Undefined);
    if (isJsonContentType(contentType)) {
        if (const auto parsed = JsonText::parse(raw))
            return *parsed;
    }
    return QJsonValue(QString::fromUtf8(raw));
}

QString ApiResponse::whyUnusable() const
{
    if (!unusableReason.isEmpty())
        return unusableReason;
    if (!body.isObject())
        return QStringLiteral("the answer is not a JSON object");
    // Any integer code passes, 200 or not.
    if (!JsonText::integer(body.toObject().value(u"code")))
        return QStringLiteral("the answer has no integer code");
    return {};
}

} // namespace kestro
