/*
 * Judges by syntax alone whether a text can be an e-mail address; nothing is looked up on the
 * network. The text is cut at its last @ and both halves must pass: the left as dot-separated
 * atoms or one quoted string, the right as host labels or a bracketed IP literal. The helpers keep
 * no state and work on views into the caller's string, which must stay alive during the check.
 */
#include "forms/EmailAddress.h"

#include <QHostAddress>

namespace kestro {

namespace {

bool isAsciiLetterOrDigit(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
}

bool isAtomCharacter(QChar c)
{
    // Characters from U+0080 to U+00FF match none of the three tests: "é" (U+00E9) is refused,
    // while "я" (U+044F) passes.
    static const QString specials = QStringLiteral("!#$%&'*+-/=?^_`{|}~");
    // Beyond Latin-1, any character: addresses in other scripts are the
    // service's to judge.
    return isAsciiLetterOrDigit(c) || specials.contains(c) || c.unicode() > 0xFF;
}

bool isDotAtom(QStringView text)
{
    const auto atoms = text.split(u'.');
    for (QStringView atom : atoms) {
        if (atom.isEmpty())
            return false; // a leading, trailing or doubled dot
        for (QChar c : atom) {
            if (!isAtomCharacter(c))
                return false;
        }
    }
    return true;
}

bool isQuotedString(QStringView text)
{
    // A lone quote both starts and ends with one, so the length is tested too.
    if (text.size() < 2 || !text.startsWith(u'"') || !text.endsWith(u'"'))
        return false;
    const QStringView inner = text.mid(1, text.size() - 2);
    for (qsizetype i = 0; i < inner.size(); ++i) {
        const QChar c = inner.at(i);
        if (c == u'\r' || c == u'\n')
            return false;
        if (c == u'"')
            return false; // an unescaped quote ends the string early
        if (c == u'\\') {
            // Skips the escaped character, so \" does not end the string; a backslash in last
            // place has nothing left to escape and fails.
            if (++i >= inner.size() || inner.at(i) == u'\r' || inner.at(i) == u'\n')
                return false;
        }
    }
    return true;
}

bool isIpv4(QStringView text)
{
    const auto parts = text.split(u'.');
    if (parts.size() != 4)
        return false;
    for (QStringView part : parts) {
        if (part.isEmpty() || part.size() > 3)
            return false;
        for (QChar c : part) {
            if (c < u'0' || c > u'9')
                return false;
        }
        // At most three digits get here, so toInt() cannot overflow. Leading zeros pass: "010"
        // counts as 10.
        if (part.toInt() > 255)
            return false;
    }
    return true;
}

} // namespace

bool EmailAddress::isValid(const QString& address)
{
    if (address.isEmpty() || address.size() > kMaxLength)
        return false;
    // A quoted local part may itself hold an @: "a@b"@example.com must split at the second one.
    const qsizetype at = address.lastIndexOf(u'@');
    if (at <= 0 || at == address.size() - 1)
        return false;
    const QStringView text(address);
    return isValidLocalPart(text.left(at)) && isValidDomain(text.mid(at + 1));
}

bool EmailAddress::isValidLocalPart(QStringView local)
{
    if (local.size() > kMaxLocalLength)
        return false;
    return isDotAtom(local) || isQuotedString(local);
}

bool EmailAddress::isValidDomain(QStringView domain)
{
    if (domain.startsWith(u'[') && domain.endsWith(u']'))
        return isValidAddressLiteral(domain.mid(1, domain.size() - 2));
    const auto labels = domain.split(u'.');
    if (labels.size() < 2)
        return false;
    for (QStringView label : labels) {
        if (label.isEmpty() || label.size() > kMaxLabelLength)
            return false;
        // front() and back() need the label to be non-empty, which the test above ensures.
        if (!isAsciiLetterOrDigit(label.front()) || label.back() == u'-')
            return false;
        for (QChar c : label) {
            if (!isAsciiLetterOrDigit(c) && c != u'-')
                return false;
        }
    }
    // A top-level name never ends in a digit; "a@1.2.3.4" is an IP address
    // written without its brackets.
    return !labels.back().back().isDigit();
}

bool EmailAddress::isValidAddressLiteral(QStringView literal)
{
    constexpr QStringView ipv6Prefix = u"ipv6:";
    if (!literal.startsWith(ipv6Prefix, Qt::CaseInsensitive))
        return isIpv4(literal);
    const QStringView address = literal.mid(ipv6Prefix.size());
    // A zone ("%eth0") names an interface of one machine, not a mail host.
    if (address.isEmpty() || address.contains(u'%'))
        return false;
    QHostAddress host;
    return host.setAddress(address.toString()) && host.protocol() == QAbstractSocket::IPv6Protocol;
}

} // namespace kestro
