#include "shared/LogRedaction.h"

#include <QRegularExpression>

namespace kestro {

namespace {

const QString kRedacted = QStringLiteral("[redacted]");

// Names of members and parameters that hold a credential: the token in any
// spelling (token, access_token, authToken) and every password field
// (password, password2, old_password).
const QString kSecretName = QStringLiteral("[A-Za-z_]*(?:token|password|passwd|pwd)[A-Za-z0-9_]*");

} // namespace

QString redactSecrets(const QString& line)
{
    // The header's whole value up to the end of the line or of its quoted
    // text: "Authorization: Bearer x", "Authorization=x", "\"Authorization\": \"x\"".
    static const QRegularExpression header(
        QStringLiteral("(authorization\"?\\s*[:=]\\s*\"?)[^\"\\r\\n]*"),
        QRegularExpression::CaseInsensitiveOption);
    // A JSON member with a text value, escaped quotes included.
    static const QRegularExpression jsonMember(
        QStringLiteral("(\"%1\"\\s*:\\s*)\"(?:[^\"\\\\]|\\\\.)*\"").arg(kSecretName),
        QRegularExpression::CaseInsensitiveOption);
    // name=value in a query, a form body or free text; the e-mail parameter
    // too, since it is often percent-encoded beyond the address pattern.
    static const QRegularExpression parameter(
        QStringLiteral("(?<![A-Za-z0-9_])((?:%1|e-?mail)=)[^&\\s#\"']*").arg(kSecretName),
        QRegularExpression::CaseInsensitiveOption);
    // An address anywhere, its @ also percent-encoded.
    static const QRegularExpression email(
        QStringLiteral("[A-Za-z0-9._%+-]+(?:@|%40)[A-Za-z0-9-]+(?:\\.[A-Za-z0-9-]+)+"),
        QRegularExpression::CaseInsensitiveOption);

    QString redacted = line;
    redacted.replace(header, QStringLiteral("\\1") + kRedacted);
    redacted.replace(jsonMember, QStringLiteral("\\1\"") + kRedacted + u'"');
    redacted.replace(parameter, QStringLiteral("\\1") + kRedacted);
    redacted.replace(email, QStringLiteral("[e-mail]"));
    return redacted;
}

} // namespace kestro
