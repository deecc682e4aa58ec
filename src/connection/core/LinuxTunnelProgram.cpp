/*
 * Decides which tunnel program a client may start with root rights, builds the commands that start
 * it or release its guard, and turns their exit statuses into outcomes. factsFor() looks at the
 * disk once, choose() judges only those facts, and the path it returns is what command() and
 * releaseCommand() take. The throughPkexec given to the outcome functions has to match the way the
 * command was built, because two of the statuses have a meaning only when pkexec ran it.
 */
#include "connection/core/LinuxTunnelProgram.h"

#include <QDir>
#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace kestro::LinuxTunnelProgram {

namespace {

#ifdef Q_OS_UNIX
// Mode 0755 passes and 0775 does not. The owner's write bit is left out because the owner must
// already be root.
bool rootAlone(const struct stat& st)
{
    return st.st_uid == 0 && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}
#endif

} // namespace

QString installedPath(const QString& executableDir)
{
    // cleanPath works on the text alone: /usr/bin becomes /usr/lib/kestro/kvt, with no symbolic
    // link resolved.
    return QDir::cleanPath(executableDir + QStringLiteral("/../lib/kestro/kvt"));
}

bool isSealed(const QString& path)
{
#ifdef Q_OS_UNIX
    if (!QDir::isAbsolutePath(path))
        return false;
    // Cleaned first, so that cutting at each slash below meets real parents and no ".." or doubled
    // slash.
    const QByteArray file = QFile::encodeName(QDir::cleanPath(path));
    struct stat st
    {
    };
    if (::lstat(file.constData(), &st) != 0 || !S_ISREG(st.st_mode) || !rootAlone(st))
        return false;
    // Every folder on the way: whoever may write one could swap what lies
    // below it. stat follows a link to its folder, lstat checks the link's
    // own owner (a link in a folder of root's belongs to root).
    QByteArray folder = file;
    // For /usr/lib/kestro/kvt this checks /usr/lib/kestro, /usr/lib, /usr and then /, which must
    // pass as well before the answer is true.
    for (;;) {
        const qsizetype slash = folder.lastIndexOf('/');
        // A slash at position 0 means the parent is the root folder; cutting there would leave an
        // empty path.
        folder = slash <= 0 ? QByteArray("/") : folder.left(slash);
        struct stat link
        {
        };
        struct stat target
        {
        };
        if (::lstat(folder.constData(), &link) != 0 || ::stat(folder.constData(), &target) != 0)
            return false;
        // Only the link's owner is tested, since Linux ignores the permission bits of a symbolic
        // link.
        if (!S_ISDIR(target.st_mode) || !rootAlone(target) || link.st_uid != 0)
            return false;
        if (folder == "/")
            return true;
    }
#else
    Q_UNUSED(path);
    return false;
#endif
}

Facts factsFor(const QString& executableDir)
{
    Facts facts;
    facts.installed = installedPath(executableDir);
    facts.installedPresent = QFileInfo::exists(facts.installed);
    facts.installedSealed = facts.installedPresent && isSealed(facts.installed);
#ifdef KESTRO_DEV_TUNNEL_PROGRAM
    facts.developmentProgram = QStringLiteral(KESTRO_DEV_TUNNEL_PROGRAM);
    // Canonical paths let a build folder reached through a symbolic link still match.
    facts.runsFromBuildTree = QFileInfo(executableDir).canonicalFilePath()
        == QFileInfo(QStringLiteral(KESTRO_DEV_CLIENT_DIR)).canonicalFilePath();
    facts.developmentPresent = QFileInfo(facts.developmentProgram).isExecutable();
#endif
    return facts;
}

Choice choose(const Facts& facts)
{
    if (facts.installedSealed)
        return { facts.installed, {} };
    // Must come before the development branch, so that an unsealed installed program ends in a
    // refusal and not in a fallback.
    if (facts.installedPresent)
        return { {},
                 QStringLiteral("the installed tunnel program %1, or a folder above it, may be "
                                "changed by others than root")
                     .arg(facts.installed) };
    if (!facts.developmentProgram.isEmpty() && facts.runsFromBuildTree && facts.developmentPresent)
        return { facts.developmentProgram, {} };
    return { {}, QStringLiteral("no tunnel program is installed at %1").arg(facts.installed) };
}

CoreCommand command(const QString& program, const QString& dataDir, bool runsAsRoot)
{
    const QStringList tunnelArguments { QStringLiteral("-D"), dataDir, QStringLiteral("run"),
                                        QStringLiteral("-c"), QStringLiteral("stdin") };
    if (runsAsRoot)
        return { program, tunnelArguments };
    // pkexec reads its own options up to the program's path; everything after that path goes to
    // the program.
    return { QStringLiteral("/usr/bin/pkexec"),
             QStringList { QStringLiteral("--disable-internal-agent"), program }
                 + tunnelArguments };
}

std::optional<TunnelGrant> permissionOutcome(int exitStatus, bool throughPkexec)
{
    if (throughPkexec && exitStatus == 126)
        return TunnelGrant::Cancelled;
    if (throughPkexec && exitStatus == 127)
        return TunnelGrant::Refused;
    if (exitStatus == 77)
        return TunnelGrant::Failed;
    return std::nullopt;
}

CoreCommand releaseCommand(const QString& program, bool runsAsRoot)
{
    const QStringList request { QStringLiteral("release") };
    if (runsAsRoot)
        return { program, request };
    return { QStringLiteral("/usr/bin/pkexec"),
             QStringList { QStringLiteral("--disable-internal-agent"), program } + request };
}

ReleaseOutcome releaseOutcome(bool started, int exitStatus, bool throughPkexec)
{
    // Tested first, since the status of a command that never started says nothing.
    if (!started)
        return ReleaseOutcome::Failed;
    if (exitStatus == 0)
        return ReleaseOutcome::Released;
    if (exitStatus == 75)
        return ReleaseOutcome::ProgramRunning;
    // 77 counts on either route, while 126 from a direct run falls through to Failed.
    if ((throughPkexec && (exitStatus == 126 || exitStatus == 127)) || exitStatus == 77)
        return ReleaseOutcome::NotAllowed;
    return ReleaseOutcome::Failed;
}

} // namespace kestro::LinuxTunnelProgram
