#pragma once

#include "l10n/S.h"
#include "locale/AppLocale.h"

#include <QList>

namespace kestro {

// What the app root asks of the message catalogue when the interface locale
// changes: which locales it can serve, which one to use for a request, and
// how to switch to it.
class AppLocalizationDelegate
{
public:
    // en, ja_JP, ko_KR, zh_CN, zh_TW. English comes first: it is the answer
    // when nothing else matches.
    static const QList<AppLocale>& supportedLocales();

    // The supported locale for a requested one: same language and region;
    // else the first with the same language; else the first with the same
    // region; else English. Language codes compare in their current form
    // ("iw" as "he") and without regard to case.
    static AppLocale resolve(const AppLocale& requested);

    // Whether the locale's language is one of the supported ones; region and
    // script do not matter.
    static bool isSupported(const AppLocale& locale);

    static S load(const AppLocale& locale) { return S::load(locale); }

    // Texts depend on the locale alone, so a rebuilt app root with the same
    // locale never needs to load again.
    static bool shouldReload(const AppLocalizationDelegate& old)
    {
        Q_UNUSED(old)
        return false;
    }

    // Lower case, with withdrawn ISO 639 codes replaced by their successors.
    static QString normalizedLanguage(const QString& languageCode);
};

} // namespace kestro
