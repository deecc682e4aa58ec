#include "platform/PreferredLanguage.h"

namespace kestro {

QString languageTagFromLocaleName(const QString& name)
{
    QString tag = name.trimmed();
    const qsizetype modifier = tag.indexOf(u'@');
    if (modifier >= 0)
        tag.truncate(modifier);
    const qsizetype encoding = tag.indexOf(u'.');
    if (encoding >= 0)
        tag.truncate(encoding);
    if (tag.isEmpty() || tag == QLatin1String("C") || tag == QLatin1String("POSIX"))
        return {};
    return tag.replace(u'_', u'-');
}

QString preferredLanguageTag(const std::function<QString(const char*)>& environment,
                             const QStringList& uiLanguages)
{
    // LANGUAGE is a list ("zh_TW:zh:en"); the others name one locale.
    const QStringList languages = environment("LANGUAGE").split(u':', Qt::SkipEmptyParts);
    for (const QString& entry : languages) {
        const QString tag = languageTagFromLocaleName(entry);
        if (!tag.isEmpty())
            return tag;
    }
    for (const char* variable : { "LC_ALL", "LC_MESSAGES", "LANG" }) {
        const QString value = environment(variable);
        if (value.trimmed().isEmpty())
            continue;
        // The first one set decides, as for gettext: LC_ALL=C means "no
        // language" even when LANG names one.
        const QString tag = languageTagFromLocaleName(value);
        if (!tag.isEmpty())
            return tag;
        break;
    }
    return uiLanguages.isEmpty() ? QString() : uiLanguages.first();
}

} // namespace kestro
