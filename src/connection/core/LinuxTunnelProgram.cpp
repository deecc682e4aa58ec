#include "connection/core/LinuxTunnelProgram.h"

#include <QDir>
#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace kestro::LinuxTunnelProgram {

namespace {

#ifdef Q_OS_UNIX
bool rootAlone(const struct stat& st)
{
    return st.st_uid == 0 && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}
#endif

} // namespace

QString installedPath(const QString& executableDir)
{
    return QDir::cleanPath(executableDir + QStringLiteral("/../lib/kestro/kvt"));
}

bool isSealed(const QString& path)
{
#ifdef Q_OS_UNIX
    if (!QDir::isAbsolutePath(path))
        return false;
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
    for (;;) {
        const qsizetype slash = folder.lastIndexOf('/');
        folder = slash <= 0 ? QByteArray("/") : folder.left(slash);
        struct stat link
        {
        };
        struct stat target
        {
        };
        if (::lstat(folder.constData(), &link) != 0 || ::stat(folder.constData(), &target) != 0)
            return false;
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

std::optional<QString> choose(const QString& installed, const QString& developmentProgram,
                              bool (*sealed)(const QString&))
{
    if (sealed(installed))
        return installed;
    if (!developmentProgram.isEmpty() && QFileInfo(developmentProgram).isExecutable())
        return developmentProgram;
    return std::nullopt;
}

CoreCommand command(const QString& program, const QString& dataDir, bool runsAsRoot)
{
    const QStringList tunnelArguments { QStringLiteral("-D"), dataDir, QStringLiteral("run"),
                                        QStringLiteral("-c"), QStringLiteral("stdin") };
    if (runsAsRoot)
        return { program, tunnelArguments };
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

} // namespace kestro::LinuxTunnelProgram
