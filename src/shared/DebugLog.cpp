#include "shared/DebugLog.h"

#include "shared/DebugLogFile.h"
#include "shared/LogRedaction.h"

#include <QAtomicPointer>

#include <cstdio>

namespace kestro {

Q_LOGGING_CATEGORY(lcApp, "kestro.app")
Q_LOGGING_CATEGORY(lcPrefs, "kestro.prefs")
Q_LOGGING_CATEGORY(lcHttp, "kestro.http")
Q_LOGGING_CATEGORY(lcConnection, "kestro.connection")
Q_LOGGING_CATEGORY(lcPlatform, "kestro.platform")
Q_LOGGING_CATEGORY(lcUi, "kestro.ui")
Q_LOGGING_CATEGORY(lcUpdate, "kestro.update")
// QtInfoMsg as the least severe message on by default leaves debug lines off.
Q_LOGGING_CATEGORY(lcCoreOutput, "kestro.core", kCoreOutputLoggedByDefault ? QtDebugMsg : QtInfoMsg)

namespace {
QAtomicPointer<DebugLogFile> g_file;
}

void installDebugLogFile(DebugLogFile* file)
{
    g_file.storeRelease(file);
}

void debugLog(const QLoggingCategory& category, const QString& line)
{
    if (!category.isDebugEnabled())
        return;
    // Standard output is no safer than the file: a desktop session keeps a
    // started program's output in its journal, for any user with the right
    // to read it.
    const QByteArray bytes = redactSecrets(line).toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
    if (DebugLogFile* file = g_file.loadAcquire())
        file->write(line);
}

} // namespace kestro
