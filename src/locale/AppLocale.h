#pragma once

#include <QString>

namespace kestro {

// A locale as the interface speaks of it: language, optional script and
// region codes. Unlike QLocale it keeps "no region" apart from a default
// region, which the catalogue's naming rules depend on.
struct AppLocale
{
    QString languageCode;
    QString scriptCode;
    QString regionCode;

    // "en", "zh_CN", "zh_Hant_TW": the parts present, joined by "_".
    QString toString() const;
    // Parses "en", "en_US", "zh-Hant-TW" and the like; unknown shapes keep the first part as
    // language.
    static AppLocale fromTag(const QString& tag);

    friend bool operator==(const AppLocale&, const AppLocale&) = default;
};

} // namespace kestro
