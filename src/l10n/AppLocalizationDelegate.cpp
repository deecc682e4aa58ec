/*
 * Matches a requested locale against a short fixed list by language and region; the script code is
 * not looked at. Both the requested and the listed language go through normalizedLanguage before
 * they are compared, so an old code on either side still matches. The order of the supported list
 * settles ties, which makes it part of the behaviour.
 */
#include "l10n/AppLocalizationDelegate.h"

#include <QHash>

namespace kestro {

const QList<AppLocale>& AppLocalizationDelegate::supportedLocales()
{
    static const QList<AppLocale> locales {
        { QStringLiteral("en"), QString(), QString() },
        { QStringLiteral("ja"), QString(), QStringLiteral("JP") },
        { QStringLiteral("ko"), QString(), QStringLiteral("KR") },
        { QStringLiteral("zh"), QString(), QStringLiteral("CN") },
        { QStringLiteral("zh"), QString(), QStringLiteral("TW") },
    };
    return locales;
}

QString AppLocalizationDelegate::normalizedLanguage(const QString& languageCode)
{
    // Systems still report some withdrawn codes (Java and old glibc locales
    // use "iw" and "in"); compare them as the languages they stand for.
    static const QHash<QString, QString> replaced {
        { QStringLiteral("in"), QStringLiteral("id") },
        { QStringLiteral("iw"), QStringLiteral("he") },
        { QStringLiteral("ji"), QStringLiteral("yi") },
        { QStringLiteral("jw"), QStringLiteral("jv") },
        { QStringLiteral("mo"), QStringLiteral("ro") },
        { QStringLiteral("no"), QStringLiteral("nb") },
        { QStringLiteral("sh"), QStringLiteral("sr") },
        { QStringLiteral("tl"), QStringLiteral("fil") },
    };
    const QString lower = languageCode.toLower();
    // The second argument is the default, so a code without a replacement comes back merely
    // lower-cased: "IW" gives "he", "FR" gives "fr".
    return replaced.value(lower, lower);
}

AppLocale AppLocalizationDelegate::resolve(const AppLocale& requested)
{
    const QList<AppLocale>& supported = supportedLocales();
    const QString language = normalizedLanguage(requested.languageCode);
    const QString region = requested.regionCode.toUpper();
    const auto sameLanguage = [&language](const AppLocale& candidate) {
        return normalizedLanguage(candidate.languageCode) == language;
    };
    for (const AppLocale& candidate : supported) {
        if (sameLanguage(candidate) && candidate.regionCode.toUpper() == region)
            return candidate;
    }
    // zh_HK has no exact entry and gets zh_CN here, the first zh in the list, even if the request
    // carries a Traditional script.
    for (const AppLocale& candidate : supported) {
        if (sameLanguage(candidate))
            return candidate;
    }
    // A region can decide alone: fr_JP gives ja_JP. The English entry has an empty region, so a
    // request without one skips this pass.
    if (!region.isEmpty()) {
        for (const AppLocale& candidate : supported) {
            if (candidate.regionCode.toUpper() == region)
                return candidate;
        }
    }
    return supported.first();
}

bool AppLocalizationDelegate::isSupported(const AppLocale& locale)
{
    const QString language = normalizedLanguage(locale.languageCode);
    for (const AppLocale& candidate : supportedLocales()) {
        if (normalizedLanguage(candidate.languageCode) == language)
            return true;
    }
    return false;
}

} // namespace kestro
