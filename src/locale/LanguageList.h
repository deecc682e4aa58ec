#pragma once

#include "locale/AppLocale.h"

#include <QList>

namespace kestro {

// The five interface languages, indexed as stored in pref_setting_language.
class LanguageList
{
public:
    static constexpr int kCount = 5;

    static const QList<AppLocale>& locales();
    // Out-of-range indexes (never written by the client) fall back to English.
    static AppLocale localeAt(qint64 index);
    // First-run choice from the system's preferred language tag (BCP 47, "-" separated).
    static int indexForSystemTag(const QString& tag);
};

} // namespace kestro
