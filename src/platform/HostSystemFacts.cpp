/*
 * Forwards each question to Qt, the standard library, the environment or a helper and keeps no
 * state in the object. Only the command runner lasts beyond a call, shared by all instances.
 */
#include "platform/HostSystemFacts.h"

#include "platform/PreferredLanguage.h"
#include "platform/ProcessCommandRunner.h"
#include "shared/AppVersion.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QLocale>
#include <QStandardPaths>
#include <QSysInfo>

namespace kestro {

OsKind HostSystemFacts::os() const
{
    return buildOs();
}

QString HostSystemFacts::preferredLanguageTag() const
{
    // The namespace prefix is needed: the bare name would find this member instead of the free
    // function.
    return kestro::preferredLanguageTag([](const char* name) { return qEnvironmentVariable(name); },
                                        QLocale::system().uiLanguages());
}

QString HostSystemFacts::machineId() const
{
    return QString::fromLatin1(QSysInfo::machineUniqueId());
}

QString HostSystemFacts::osVersion() const
{
    return QSysInfo::kernelVersion();
}

std::chrono::microseconds HostSystemFacts::now() const
{
    // Wall-clock time, which jumps when the clock is set, so it does not suit measuring durations.
    return std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::system_clock::now().time_since_epoch());
}

QString HostSystemFacts::buildNumber() const
{
    return AppVersion::buildNumber();
}

CommandRunner& HostSystemFacts::commandRunner() const
{
    // Lives until the program exits, so tasks may keep the reference.
    static ProcessCommandRunner runner;
    return runner;
}

QString HostSystemFacts::currentDesktop() const
{
    return qEnvironmentVariable("XDG_CURRENT_DESKTOP");
}

bool HostSystemFacts::hasProgram(const QString& name) const
{
    return !QStandardPaths::findExecutable(name).isEmpty();
}

} // namespace kestro
