/*
 * Joins locale codes into a name and splits a tag back into codes, judging each part by position
 * and length without changing its case.
 */
#include "locale/AppLocale.h"

#include <QRegularExpression>
#include <QStringList>

namespace kestro {

QString AppLocale::toString() const
{
    QString name = languageCode;
    if (!scriptCode.isEmpty())
        name += u'_' + scriptCode;
    if (!regionCode.isEmpty())
        name += u'_' + regionCode;
    return name;
}

AppLocale AppLocale::fromTag(const QString& tag)
{
    static const QRegularExpression separators(QStringLiteral("[-_]"));
    // Empty parts are dropped, so "zh--TW" reads as "zh-TW".
    const QStringList parts = tag.split(separators, Qt::SkipEmptyParts);
    AppLocale locale;
    if (parts.isEmpty())
        return locale;
    locale.languageCode = parts.first();
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QString& part = parts.at(i);
        // A script counts only before a region: "zh-Hant-TW" fills all three codes, while a
        // five-letter part is skipped.
        if (part.size() == 4 && locale.scriptCode.isEmpty() && locale.regionCode.isEmpty())
            locale.scriptCode = part;
        else if (locale.regionCode.isEmpty() && (part.size() == 2 || part.size() == 3))
            locale.regionCode = part;
    }
    return locale;
}

} // namespace kestro
