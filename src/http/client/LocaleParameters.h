#pragma once

#include <QString>

namespace kestro {

// The `country` and `language` request parameters, derived from the system's
// preferred language tag. The service picks texts and prices by them, so the
// derivation must match what it expects exactly, quirks included.
struct LocaleParameters
{
    QString country;
    QString language;

    // `tag` as the platform reports it: "zh-Hant-TW", "en_US", "de-DD", "C".
    static LocaleParameters fromLanguageTag(const QString& tag);
    // language[-Script][-REGION] with normalised case and retired region
    // codes replaced by their successors; "en" for a tag with no language.
    static QString normalisedTag(const QString& tag);
};

} // namespace kestro
