#include "connection/core/CoreDeployment.h"

#include "connection/core/AdminPermissions.h"
#include "connection/core/CoreFiles.h"
#include "connection/core/DeploymentRecord.h"
#include "connection/core/PrivilegePrompt.h"
#include "connection/core/ShippedDigests.h"
#include "platform/CommandRunner.h"
#include "platform/FileStamp.h"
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

    const ShippedDigests shipped = ShippedDigests::read(m_resourceRoot);
    const DeploymentRecord previous = DeploymentRecord::read(m_appSupportDir);
    // Made afresh from this start's files: an entry for a file no longer
    // deployed does not linger.
    DeploymentRecord done;
    const QStringList dataFiles = CoreFiles::dataFileNames();
    for (const QString& name : dataFiles)
        deployRecordedFile(name, name, false, shipped, previous, done);
    if (m_os != OsKind::MacOS)
        deployExecutables(shipped, previous, done);
    // Only once every file is in place; a failed write is logged and costs
    // the next start a comparison, nothing more.
    if (done != previous)
        done.write(m_appSupportDir);

    if (m_os == OsKind::MacOS)
        co_await grantTunnelCore();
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

CoreDeployment::FileOutcome
CoreDeployment::deployRecordedFile(const QString& resource, const QString& fileName,
                                   bool executable, const ShippedDigests& shipped,
                                   const DeploymentRecord& previous, DeploymentRecord& done) const
{
    const QString target = QDir(m_appSupportDir).filePath(fileName);
    const QByteArray digest = shipped.digestOf(resource);
    const std::optional<FileStamp> before = FileStamp::of(target);
    if (before && previous.vouchesFor(fileName, digest, *before)
        && (!executable || before->executable)) {
        done.set(fileName, previous.entries().value(fileName));
        return FileOutcome::Kept;
    }

    const FileOutcome outcome = deployFile(resource, fileName, executable);
    if (digest.isEmpty() || outcome == FileOutcome::OldKept)
        return outcome;
    const std::optional<FileStamp> after = FileStamp::of(target);
    // A file found equal is vouched for only if nothing wrote it while it was
    // being compared; else the next start compares it again.
    if (after && (outcome != FileOutcome::Kept || after == before))
        done.set(fileName, DeploymentRecord::Entry { digest, *after });
    return outcome;
}

void CoreDeployment::deployExecutables(const ShippedDigests& shipped,
                                       const DeploymentRecord& previous,
                                       DeploymentRecord& done) const
{
    const QStringList names = CoreFiles::copiedExecutableNames(m_os);
    // Resources carry no permissions: on Linux the bit is set here.
    for (const QString& name : names)
        deployRecordedFile(CoreFiles::executableResourcePath(m_os, name), name,
                           m_os == OsKind::Linux, shipped, previous, done);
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
