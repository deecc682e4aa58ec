#include "platform/HostSystemFacts.h"

#include <QLocale>
#include <QSysInfo>

namespace kestro {

OsKind HostSystemFacts::os() const
{
    return buildOs();
}

QString HostSystemFacts::preferredLanguageTag() const
{
    const QStringList languages = QLocale::system().uiLanguages();
    return languages.isEmpty() ? QString() : languages.first();
}

QString HostSystemFacts::machineId() const
{
    return QString::fromLatin1(QSysInfo::machineUniqueId());
}

} // namespace kestro
