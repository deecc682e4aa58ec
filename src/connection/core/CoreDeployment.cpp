#include "connection/core/CoreDeployment.h"

#include "connection/core/AdminPermissions.h"
#include "connection/core/CoreFiles.h"
#include "connection/core/PrivilegePrompt.h"
#include "platform/CommandRunner.h"
#include "util/DebugLog.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include <stdexcept>

namespace kestro {

namespace {

[[noreturn]] void fail(const QString& message)
{
    throw std::runtime_error(message.toStdString());
}

} // namespace

CoreDeployment::CoreDeployment(OsKind os, QString appSupportDir, QString resourceRoot,
                               CommandRunner& runner, QString macCoreDir,
                               std::shared_ptr<PrivilegePrompt> prompt, QuitFunction quit)
    : m_os(os)
    , m_appSupportDir(std::move(appSupportDir))
    , m_resourceRoot(std::move(resourceRoot))
    , m_runner(runner)
    , m_macCoreDir(std::move(macCoreDir))
    , m_prompt(std::move(prompt))
    , m_quit(std::move(quit))
{
}

QCoro::Task<> CoreDeployment::deploy()
{
    if (m_appSupportDir.isEmpty())
        fail(QStringLiteral("core: no application-support directory"));
    if (!QFileInfo(m_appSupportDir).isDir())
        fail(QStringLiteral("core: application-support directory missing: ") + m_appSupportDir);

    const QStringList dataFiles = CoreFiles::dataFileNames();
    for (const QString& name : dataFiles)
        copyIfAbsent(name, name);

    if (m_os == OsKind::MacOS)
        co_await grantTunnelCore();
    else
        co_await deployExecutables();
}

bool CoreDeployment::copyIfAbsent(const QString& resource, const QString& fileName) const
{
    const QString target = QDir(m_appSupportDir).filePath(fileName);
    if (QFileInfo::exists(target))
        return false;

    QFile source(m_resourceRoot + u'/' + resource);
    if (!source.open(QIODevice::ReadOnly))
        fail(QStringLiteral("core: cannot read ") + source.fileName() + QStringLiteral(": ")
             + source.errorString());
    const QByteArray bytes = source.readAll();

    // Written to a temporary file and renamed into place: an interrupted copy
    // must not leave a truncated file, which the next start would take as
    // present and never replace.
    QSaveFile copy(target);
    if (!copy.open(QIODevice::WriteOnly) || copy.write(bytes) != bytes.size() || !copy.commit())
        fail(QStringLiteral("core: cannot write ") + target + QStringLiteral(": ")
             + copy.errorString());
    return true;
}

QCoro::Task<> CoreDeployment::deployExecutables()
{
    const QStringList names = CoreFiles::copiedExecutableNames(m_os);
    for (const QString& name : names) {
        const bool copied = copyIfAbsent(CoreFiles::executableResourcePath(m_os, name), name);
        if (!copied || m_os != OsKind::Linux)
            continue;
        // Resources carry no permissions. chmod's own verdict is not looked
        // at: a core that stays non-executable fails visibly at connect time.
        const QStringList arguments { QStringLiteral("+x"), QDir(m_appSupportDir).filePath(name) };
        const CommandResult result = co_await m_runner.run(QStringLiteral("chmod"), arguments);
        if (!result.started)
            fail(QStringLiteral("core: cannot run chmod for ") + name);
    }
}

QCoro::Task<> CoreDeployment::grantTunnelCore()
{
    const bool arm = co_await CoreFiles::queryArmMachine(m_runner);
    const QString tunnelCore
        = m_macCoreDir + u'/' + CoreFiles::executableName(OsKind::MacOS, true, arm);

    if (!co_await AdminPermissions::checkAdminPermissions(m_runner, tunnelCore))
        co_await AdminPermissions::grantAdminPermissions(m_runner, tunnelCore);

    // Not awaited: start-up goes on while the retry dialog may be open. The
    // task owns copies of everything it needs, so it outlives this object.
    AdminPermissions::confirmAdminPermissions(m_runner, tunnelCore, m_prompt, m_quit);
}

QString CoreDeployment::appSupportDirectory()
{
    const QString path = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (path.isEmpty() || !QDir().mkpath(path))
        return {};
    return path;
}

void CoreDeployment::quitApplication(int status)
{
    debugLog(lcConnection(), QStringLiteral("core: quitting, the tunnel core was not authorised"));
    QCoreApplication::exit(status);
}

} // namespace kestro
