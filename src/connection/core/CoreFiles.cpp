/*
 * Maps an operating system, a mode and a machine type to the file names, resource paths and
 * command line used to deploy and start the cores. CoreDeployment copies what dataFileNames() and
 * copiedExecutableNames() list, while launchCommand() builds the program path from
 * executableName(), so the names in both places must agree. Only queryArmMachine() and
 * runningMacCoreDirectory() ask the running system anything; the rest work on their arguments
 * alone.
 */
#include "connection/core/CoreFiles.h"

#include "platform/CommandRunner.h"
#include "shared/DebugLog.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace kestro::CoreFiles {

QStringList dataFileNames()
{
    // CoreDeployment uses each name both as the resource path and as the target name, so these
    // files sit directly in the resource root.
    return { QStringLiteral("geoip.dat"), QStringLiteral("geosite.dat"), QStringLiteral("geoip.db"),
             QStringLiteral("geosite.db") };
}

QStringList copiedExecutableNames(OsKind os)
{
    switch (os) {
    case OsKind::Windows:
        return { QStringLiteral("kvp.exe"), QStringLiteral("kvt.exe") };
    case OsKind::Linux:
        return { QStringLiteral("kvp"), QStringLiteral("kvt") };
    case OsKind::MacOS:
        break;
    }
    return {};
}

QString executableResourcePath(OsKind os, const QString& name)
{
    switch (os) {
    case OsKind::Windows:
        return QStringLiteral("windows/") + name;
    case OsKind::Linux:
        return QStringLiteral("linux/") + name;
    case OsKind::MacOS:
        break;
    }
    return name;
}

// The tunnel core on an arm Mac is "kvta", the proxy core on Windows "kvp.exe"; Linux takes the
// bare base name.
QString executableName(OsKind os, bool tunnelMode, bool arm)
{
    const QString base = tunnelMode ? QStringLiteral("kvt") : QStringLiteral("kvp");
    switch (os) {
    case OsKind::Windows:
        return base + QStringLiteral(".exe");
    case OsKind::MacOS:
        return base + (arm ? u'a' : u'x');
    case OsKind::Linux:
        break;
    }
    return base;
}

bool isArmMachine(const QString& unameOutput)
{
    static const QStringList armNames { QStringLiteral("arm"),     QStringLiteral("arm64"),
                                        QStringLiteral("aarch64"), QStringLiteral("aarch64_be"),
                                        QStringLiteral("armv7l"),  QStringLiteral("armv8b"),
                                        QStringLiteral("armv8l") };
    // The match is exact and case-sensitive: "arm64\n" passes once trimmed, while "armv6l" counts
    // as not arm.
    return armNames.contains(unameOutput.trimmed());
}

QCoro::Task<bool> queryArmMachine(CommandRunner& runner)
{
    const QStringList arguments { QStringLiteral("-m") };
    const CommandResult result = co_await runner.run(QStringLiteral("uname"), arguments);
    if (!result.succeeded()) {
        debugLog(lcConnection(),
                 QStringLiteral("core: uname -m failed, assuming an x86-64 machine"));
        co_return false;
    }
    co_return isArmMachine(QString::fromUtf8(result.standardOutput));
}

QString macCoreDirectory(const QString& resolvedExecutablePath)
{
    // The executable sits in Contents/MacOS: its parent's parent is Contents.
    // cleanPath works on the text alone, so this holds even for a bundle that
    // is not on this disk (tests) and never follows a symbolic link.
    return QDir::cleanPath(resolvedExecutablePath + QStringLiteral("/../../") + kMacBundleCorePath);
}

QString runningMacCoreDirectory()
{
    const QFileInfo executable(QCoreApplication::applicationFilePath());
    const QString resolved = executable.canonicalFilePath();
    // Symbolic links must be resolved before this call, since macCoreDirectory() only edits text.
    // canonicalFilePath() is empty when the file does not exist; the unresolved absolute path then
    // serves.
    return macCoreDirectory(resolved.isEmpty() ? executable.absoluteFilePath() : resolved);
}

CoreCommand launchCommand(OsKind os, bool tunnelMode, const QString& appSupportDir,
                          const QString& macCoreDir, bool arm)
{
    const QString directory = os == OsKind::MacOS ? macCoreDir : appSupportDir;
    CoreCommand command;
    command.program = directory + u'/' + executableName(os, tunnelMode, arm);
    if (tunnelMode) {
        // Only the tunnel core is given the directory as an argument.
        command.arguments = QStringList { QStringLiteral("-D"), directory, QStringLiteral("run"),
                                          QStringLiteral("-c"), QStringLiteral("stdin") };
    } else {
        command.arguments = QStringList { QStringLiteral("run") };
    }
    return command;
}

} // namespace kestro::CoreFiles
