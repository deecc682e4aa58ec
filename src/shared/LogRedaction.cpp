#include "shared/LogRedaction.h"

#include <QRegularExpression>

namespace kestro {

namespace {

const QString kRedacted = QStringLiteral("[redacted]");

// Names of members and parameters that hold a credential: the token in any
// spelling (token, access_token, authToken, X-Amz-Security-Token), every password field
// (password, password2, old_password), the signature of a signed link or
// request (sig, sign, signature, X-Amz-Signature, X-Goog-Signature), which
// opens the link to whoever holds it until it expires, and what the cores'
// configurations call their credentials: a SOCKS or HTTP account's "pass",
// any secret (client_secret, secretKey), a WireGuard peer's privateKey and
// preSharedKey, the "auth" text and the "uuid" of other protocols' users.
const QString kSecretName
    = QStringLiteral("(?:[A-Za-z_-]*(?:token|password|passwd|pwd|secret)[A-Za-z0-9_]*"
                     "|(?:[A-Za-z0-9]+[-_])*(?:sig|sign|signature)"
                     "|[A-Za-z_-]*(?:private|pre_?shared)[-_]?key|pass|auth|uuid)");

// JSON members that are no credential elsewhere but are one in the core's
// configuration: a user's "id" is the key to the line, and a server's
// "address" says where the user connects. Only text values count, so a
// numeric record id in a service answer stays readable.
const QString kMemberName = QStringLiteral("(?:%1|id|address)").arg(kSecretName);

// Headers that carry a credential: Authorization and its proxy variant,
// cookies both ways, and the X-...-Token / X-...-Key headers of other services.
const QString kHeaderName = QStringLiteral("(?:proxy-)?authorization|(?:set-)?cookie"
                                           "|x-[A-Za-z0-9-]*(?:token|key|secret)");

} // namespace

QString redactSecrets(const QString& line)
{
    // The header's whole value up to the end of the line or of its quoted
    // text, whatever the quoting: "Authorization: Bearer x",
    // "Cookie=x", "\"X-Auth-Token\": \"x\"", and the same inside a JSON
    // string, where every quote is escaped (\"Cookie\":\"x\"). No such
    // value holds an &, so a header name used as a query parameter
    // (X-Amz-Security-Token=x&...) keeps the parameters after it.
    static const QRegularExpression header(
        QStringLiteral("((?<![A-Za-z0-9_-])(?:%1)\\\\*\"?\\s*[:=]\\s*(?:\\\\*\")?)"
                       "(?:[^&\"\\\\\\r\\n]|\\\\(?!\\\\*\"))*")
            .arg(kHeaderName),
        QRegularExpression::CaseInsensitiveOption);
    // A JSON member with a text value, escaped quotes included. A value cut
    // off by the end of the line (a core's output arrives in pieces) is
    // redacted to the end, which also keeps a long line without the closing
    // quote from being scanned again from every later member.
    static const QRegularExpression jsonMember(
        QStringLiteral("(\"%1\"\\s*:\\s*)\"(?:[^\"\\\\]|\\\\.)*\\\\?(\"|$)").arg(kMemberName),
        QRegularExpression::CaseInsensitiveOption);
    // The same member in JSON that travels inside a JSON string (a core
    // configuration in a service answer): each quote is preceded by the same
    // run of backslashes, one per level of nesting. The value ends at the
    // first quote preceded by exactly that run; a value that ends with a
    // backslash of its own is then redacted a little too far, never too short.
    static const QRegularExpression escapedJsonMember(
        QStringLiteral("((\\\\+)\"%1\\2\"\\s*:\\s*\\2\").*?((?<!\\\\)\\2\"|$)").arg(kMemberName),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    // name=value in a query, a form body or free text; the e-mail parameter
    // too, since it is often percent-encoded beyond the address pattern. The
    // value stops before an escaped quote, so a link inside a JSON string
    // keeps its closing \".
    static const QRegularExpression parameter(
        QStringLiteral("(?<![A-Za-z0-9_-])((?:%1|e-?mail)=)(?:[^&\\s#\"'\\\\]|\\\\(?!\\\\*\"))*")
            .arg(kSecretName),
        QRegularExpression::CaseInsensitiveOption);
    // An address anywhere, its @ also percent-encoded.
    static const QRegularExpression email(
        QStringLiteral("[A-Za-z0-9._%+-]+(?:@|%40)[A-Za-z0-9-]+(?:\\.[A-Za-z0-9-]+)+"),
        QRegularExpression::CaseInsensitiveOption);

    QString redacted = line;
    redacted.replace(header, QStringLiteral("\\1") + kRedacted);
    redacted.replace(jsonMember, QStringLiteral("\\1\"") + kRedacted + QStringLiteral("\\2"));
    redacted.replace(escapedJsonMember, QStringLiteral("\\1") + kRedacted + QStringLiteral("\\3"));
    redacted.replace(parameter, QStringLiteral("\\1") + kRedacted);
    redacted.replace(email, QStringLiteral("[e-mail]"));
    return redacted;
}

} // namespace kestro
