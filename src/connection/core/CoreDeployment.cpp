#include "connection/core/CoreDeployment.h"

#include "connection/core/AdminPermissions.h"
#include "connection/core/CoreFiles.h"
#include "connection/core/PrivilegePrompt.h"
#include "platform/CommandRunner.h"
#include "shared/DebugLog.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryFile>

#include <filesystem>
#include <stdexcept>

namespace kestro {

namespace {

[[noreturn]] void fail(const QString& message)
{
    throw std::runtime_error(message.toStdString());
}

// Geo data files are several megabytes: compared and copied a piece at a
// time rather than read whole.
constexpr qint64 kChunk = 1 << 20;

constexpr QFileDevice::Permissions kExecutableBits
    = QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther;
constexpr QFileDevice::Permissions kFilePermissions = QFileDevice::ReadOwner
    | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;

// The size first: a differing size settles it without reading anything.
bool sameContent(QFile& shipped, const QString& target)
{
    QFile existing(target);
    if (existing.size() != shipped.size() || !existing.open(QIODevice::ReadOnly))
        return false;
    while (!shipped.atEnd()) {
        const QByteArray ours = shipped.read(kChunk);
        if (ours.isEmpty() || existing.read(kChunk) != ours)
            return false;
    }
    return existing.atEnd();
}

// Why a write failed, or empty when the file is written, flushed and renamed
// over the target.
QString writeAtomically(QFile& shipped, const QString& target, bool executable)
{
    QTemporaryFile temporary(QFileInfo(target).dir().filePath(
        QStringLiteral(".") + QFileInfo(target).fileName() + QStringLiteral(".XXXXXX")));
    if (!temporary.open())
        return temporary.errorString();
    while (!shipped.atEnd()) {
        const QByteArray piece = shipped.read(kChunk);
        if (piece.isEmpty() || temporary.write(piece) != piece.size())
            return temporary.errorString();
    }
    if (!temporary.flush() || temporary.error() != QFileDevice::NoError)
        return temporary.errorString();
    // Before the rename: the name never shows a core that cannot run.
    if (!temporary.setPermissions(executable ? kFilePermissions | kExecutableBits
                                             : kFilePermissions))
        return temporary.errorString();
    temporary.close();
    std::error_code error;
    std::filesystem::rename(std::filesystem::path(temporary.fileName().toStdU16String()),
                            std::filesystem::path(target.toStdU16String()), error);
    if (error)
        return QString::fromStdString(error.message());
    temporary.setAutoRemove(false); // it is the target now
    return {};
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
        deployFile(name, name, false);

    if (m_os == OsKind::MacOS)
        co_await grantTunnelCore();
    else
        deployExecutables();
}

bool CoreDeployment::keepsOldWhenReplaceFails(OsKind os)
{
    return os == OsKind::Windows;
}

CoreDeployment::FileOutcome
CoreDeployment::deployFile(const QString& resource, const QString& fileName, bool executable) const
{
    const QString target = QDir(m_appSupportDir).filePath(fileName);
    QFile shipped(m_resourceRoot + u'/' + resource);
    if (!shipped.open(QIODevice::ReadOnly))
        fail(QStringLiteral("core: cannot read ") + shipped.fileName() + QStringLiteral(": ")
             + shipped.errorString());

    const bool existed = QFileInfo::exists(target);
    if (existed && sameContent(shipped, target)) {
        if (!executable || (QFile::permissions(target) & QFileDevice::ExeOwner))
            return FileOutcome::Kept;
        // Changing the mode in place is itself atomic: no copy needed.
        if (!QFile::setPermissions(target, QFile::permissions(target) | kExecutableBits))
            fail(QStringLiteral("core: cannot make executable: ") + target);
        return FileOutcome::MadeExecutable;
    }
    if (!shipped.seek(0))
        fail(QStringLiteral("core: cannot read ") + shipped.fileName());

    const QString failure = writeAtomically(shipped, target, executable);
    if (failure.isEmpty())
        return existed ? FileOutcome::Replaced : FileOutcome::Written;
    if (existed && keepsOldWhenReplaceFails(m_os)) {
        debugLog(lcConnection(),
                 QStringLiteral("core: %1 is in use and stays as it was (%2); replaced at a "
                                "later start")
                     .arg(target, failure));
        return FileOutcome::OldKept;
    }
    fail(QStringLiteral("core: cannot write ") + target + QStringLiteral(": ") + failure);
}

void CoreDeployment::deployExecutables() const
{
    const QStringList names = CoreFiles::copiedExecutableNames(m_os);
    // Resources carry no permissions: on Linux the bit is set here.
    for (const QString& name : names)
        deployFile(CoreFiles::executableResourcePath(m_os, name), name, m_os == OsKind::Linux);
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
