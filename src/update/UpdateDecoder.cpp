#include "update/UpdateDecoder.h"

#include "http/model/WireFormatError.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QStringDecoder>

namespace kestro {

namespace {

UpdateDecodeResult failure(const QString& why)
{
    return { .document = std::nullopt, .error = why };
}

} // namespace

UpdateDecodeResult decodeUpdate(const QByteArray& body)
{
    // A lenient decoder would skip stray characters and hand on whatever is
    // left; a document that is not clean Base64 is not ours to guess at. Qt's
    // strict mode still takes a missing "=", so whole quads are checked here.
    const QByteArray encoded = body.trimmed();
    const auto bytes
        = QByteArray::fromBase64Encoding(encoded, QByteArray::AbortOnBase64DecodingErrors);
    if (encoded.size() % 4 != 0 || !bytes)
        return failure(QStringLiteral("update: body is not Base64"));

    // Stateless, so a sequence cut off at the end counts as malformed instead
    // of waiting for bytes that never come.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8(*bytes);
    if (utf8.hasError())
        return failure(QStringLiteral("update: document is not UTF-8"));

    QJsonParseError parseError;
    const QJsonDocument json = QJsonDocument::fromJson(text.toUtf8(), &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return failure(QStringLiteral("update: document is not JSON: ") + parseError.errorString());
    if (!json.isObject())
        return failure(QStringLiteral("update: document is not a JSON object"));

    try {
        return { .document = Update::fromJson(json.object()), .error = {} };
    } catch (const WireFormatError& error) {
        return failure(QStringLiteral("update: ") + QString::fromUtf8(error.what()));
    }
}

} // namespace kestro
