#include "locale/LanguageList.h"

namespace kestro {

const QList<AppLocale>& LanguageList::locales()
{
    static const QList<AppLocale> list {
        { QStringLiteral("en"), QString(), QStringLiteral("US") },
        { QStringLiteral("zh"), QString(), QStringLiteral("CN") },
        { QStringLiteral("zh"), QString(), QStringLiteral("TW") },
        { QStringLiteral("ko"), QString(), QStringLiteral("KR") },
        { QStringLiteral("ja"), QString(), QStringLiteral("JP") },
    };
    return list;
}

AppLocale LanguageList::localeAt(qint64 index)
{
    if (index < 0 || index >= kCount)
        index = 0;
    return locales().at(static_cast<qsizetype>(index));
}

int LanguageList::indexForSystemTag(const QString& tag)
{
    // Order matters: a Traditional script wins over any region, and Taiwan or
    // Hong Kong over a bare "CN" elsewhere in the tag. The tests are
    // deliberately plain substring checks, case-sensitive.
    if (tag.indexOf(QLatin1String("Hant")) > 0)
        return 2;
    if (tag.contains(QLatin1String("Hans")))
        return 1;
    if (tag.contains(QLatin1String("TW")) || tag.contains(QLatin1String("HK")))
        return 2;
    if (tag.contains(QLatin1String("CN")))
        return 1;
    if (tag.contains(QLatin1String("ko")))
        return 3;
    if (tag.contains(QLatin1String("ja")))
        return 4;
    return 0;
}

} // namespace kestro
