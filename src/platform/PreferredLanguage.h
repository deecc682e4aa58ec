#pragma once

#include <QString>
#include <QStringList>

#include <functional>

namespace kestro {

// The user's first interface language as a BCP 47 tag ("en-CN", "zh-Hant-TW").
// The raw locale environment comes first, in the order gettext reads it
// (LANGUAGE, LC_ALL, LC_MESSAGES, LANG): Qt's own list reduces "en_CN" to
// plain "en" and would lose the region the language table looks at. The
// system's list (`uiLanguages`) answers when the environment says nothing.
QString preferredLanguageTag(const std::function<QString(const char*)>& environment,
                             const QStringList& uiLanguages);

// "en_CN.UTF-8" -> "en-CN", "sr_RS@latin" -> "sr-RS"; "C", "POSIX" and
// blanks -> empty (they name no language).
QString languageTagFromLocaleName(const QString& name);

} // namespace kestro
