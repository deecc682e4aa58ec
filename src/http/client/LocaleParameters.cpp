/*
 * Turns a platform language tag into the country and language parameters in two passes:
 * normalisedTag() reduces the tag to a hyphenated form with fixed letter case, and
 * fromLanguageTag() then reads the country back out of that text. No tag is rejected; parts that
 * cannot be used are dropped, with "en" and "US" as the fallbacks.
 */
#include "http/client/LocaleParameters.h"

#include <QStringList>

#include <algorithm>

namespace kestro {

namespace {

// ASCII letters only, unlike QChar::isLetter(). An empty string passes, so callers test the length
// as well.
bool allLetters(const QString& s)
{
    return std::all_of(s.cbegin(), s.cend(), [](QChar c) {
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
    });
}

bool allDigits(const QString& s)
{
    return std::all_of(s.cbegin(), s.cend(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

// Expects an upper-case code, since the table is compared exactly; a code that is not listed comes
// back unchanged.
QString successorRegion(const QString& region)
{
    static const std::pair<const char16_t*, const char16_t*> kRetired[] = {
        { u"BU", u"MM" }, { u"DD", u"DE" }, { u"FX", u"FR" },
        { u"TP", u"TL" }, { u"YD", u"YE" }, { u"ZR", u"CD" },
    };
    for (const auto& [old, successor] : kRetired) {
        if (region == QStringView(old))
            return QString::fromUtf16(successor);
    }
    return region;
}

} // namespace

QString LocaleParameters::normalisedTag(const QString& tag)
{
    // Strip a POSIX encoding or modifier ("en_US.UTF-8@euro") before splitting.
    QString base = tag.section(u'.', 0, 0).section(u'@', 0, 0);
    const QStringList parts = base.replace(u'-', u'_').split(u'_');
    QString language = parts.value(0).toLower();
    // "C" and "POSIX" name no language at all; the service expects one.
    if (language.size() < 2 || language.size() > 8 || !allLetters(language) || language == u"posix")
        language = QStringLiteral("en");

    QString script;
    QString region;
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QString& part = parts.at(i);
        // A script counts only ahead of the region: "zh_hant_tw" gives Hant, then TW, while in
        // "en-US-Latn" the last part matches neither branch and ends the loop.
        if (script.isEmpty() && region.isEmpty() && part.size() == 4 && allLetters(part)) {
            script = part.left(1).toUpper() + part.mid(1).toLower();
        } else if (region.isEmpty()
                   && ((part.size() == 2 && allLetters(part))
                       || (part.size() == 3 && allDigits(part)))) {
            region = successorRegion(part.toUpper());
        } else {
            break; // variants and extensions play no part
        }
    }

    QString out = language;
    if (!script.isEmpty())
        out += u'-' + script;
    if (!region.isEmpty())
        out += u'-' + region;
    return out;
}

LocaleParameters LocaleParameters::fromLanguageTag(const QString& tag)
{
    const QString normalised = normalisedTag(tag);
    const QStringList parts = normalised.split(u'-');
    // The region, when there is one, is the last part and never four letters.
    const QString last = parts.size() > 1 ? parts.last() : QString();
    const QString region = last.size() == 4 ? QString() : last;

    LocaleParameters out;
    // Chinese-speaking regions are matched anywhere in the tag, upper case only.
    if (normalised.contains(u"HK"))
        out.country = QStringLiteral("HK");
    else if (normalised.contains(u"TW"))
        out.country = QStringLiteral("TW");
    else if (normalised.contains(u"CN"))
        out.country = QStringLiteral("CN");
    else if (!region.isEmpty())
        out.country = region;
    else
        out.country = QStringLiteral("US");

    // Only a bare language gets the country appended: "de" becomes "de-US". A script alone already
    // brings a hyphen, so "zh-Hant" stays as it is and goes out with country US.
    out.language = normalised.contains(u'-') ? normalised : normalised + u'-' + out.country;
    return out;
}

} // namespace kestro
