#include "shared/DebugLogFile.h"

#include "shared/LogRedaction.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace kestro {

namespace {

constexpr QFileDevice::Permissions kFolderPermissions
    = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
constexpr QFileDevice::Permissions kFilePermissions
    = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

} // namespace

DebugLogFile::DebugLogFile(QString folder)
    : DebugLogFile(std::move(folder), Limits {})
{
}

DebugLogFile::DebugLogFile(QString folder, Limits limits)
    : m_folder(std::move(folder))
    , m_limits { qMax<qint64>(limits.fileBytes, 1), qMax(limits.files, 1) }
{
}

QString DebugLogFile::defaultFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation)
        + QStringLiteral("/logs");
}

QString DebugLogFile::pathOf(int index) const
{
    const QString base = m_folder + u'/' + kFileName;
    return index == 0 ? base : base + u'.' + QString::number(index);
}

void DebugLogFile::write(const QString& line)
{
    QByteArray bytes
        = (QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs) + u' ' + redactSecrets(line))
              .toUtf8();
    // One enormous line (a core dumping its configuration) must not make a
    // file larger than its cap.
    if (bytes.size() >= m_limits.fileBytes)
        bytes.truncate(m_limits.fileBytes - 1);
    bytes.append('\n');

    const QMutexLocker lock(&m_mutex);
    if (!ensureOpen())
        return;
    const bool rotationResting
        = m_rotationBlockedAt.isValid() && !m_rotationBlockedAt.hasExpired(kRetryAfterMilliseconds);
    if (m_size > 0 && m_size + bytes.size() > m_limits.fileBytes && !rotationResting) {
        if (rotate())
            m_rotationBlockedAt.invalidate();
        else
            m_rotationBlockedAt.start();
        if (!ensureOpen())
            return;
    }
    if (m_file.write(bytes) != bytes.size() || !m_file.flush()) {
        fail();
        return;
    }
    m_size += bytes.size();
}

bool DebugLogFile::ensureOpen()
{
    if (m_file.isOpen())
        return true;
    if (m_failedAt.isValid() && !m_failedAt.hasExpired(kRetryAfterMilliseconds))
        return false;
    m_failedAt.invalidate();
    m_file.setFileName(pathOf(0));
    // A new file is made private from its first byte; an existing one keeps
    // whatever mode it had, hence the check once it is open.
    if (!makePrivateFolder()
        || !m_file.open(QIODevice::WriteOnly | QIODevice::Append, kFilePermissions)
        || !filePrivate()) {
        // Nothing is logged about it: the log is what failed.
        m_file.close();
        m_failedAt.start();
        return false;
    }
    m_size = m_file.size();
    return true;
}

bool DebugLogFile::makePrivateFolder() const
{
    // The folders above belong to the client's data as a whole (or to the
    // system); only the log folder's mode is ours to decide.
    QDir().mkpath(QFileInfo(m_folder).absolutePath());
    QDir().mkdir(m_folder, kFolderPermissions);
#ifdef Q_OS_UNIX
    // A folder of another user stays open to that user whatever its mode,
    // and a link leads to a folder chosen elsewhere: neither is written.
    const QByteArray path = QFile::encodeName(m_folder);
    struct stat info = {};
    if (::lstat(path.constData(), &info) != 0 || !S_ISDIR(info.st_mode)
        || info.st_uid != ::geteuid())
        return false;
    if ((info.st_mode & 07777) != S_IRWXU && ::chmod(path.constData(), S_IRWXU) != 0)
        return false;
    return true;
#else
    // Elsewhere the local data folder is already the user's alone.
    return QFileInfo(m_folder).isDir();
#endif
}

bool DebugLogFile::filePrivate()
{
#ifdef Q_OS_UNIX
    struct stat info = {};
    if (::fstat(m_file.handle(), &info) != 0)
        return false;
    // Something other than a file (a link to /dev/null that turns the log
    // off) stores nothing, and its mode is the system's.
    if (!S_ISREG(info.st_mode))
        return true;
    if (info.st_uid != ::geteuid())
        return false;
    if ((info.st_mode & 07777) != (S_IRUSR | S_IWUSR)
        && ::fchmod(m_file.handle(), S_IRUSR | S_IWUSR) != 0)
        return false;
#endif
    return true;
}

bool DebugLogFile::rotate()
{
    m_file.close();
    if (m_limits.files == 1) {
        // A single file kept: its lines make way for the new ones by design.
        QFile::remove(pathOf(0));
        return true;
    }
    // The current file is only ever renamed, never removed: when no name
    // can be freed for it, it stays and takes the next lines.
    return vacate(1) && QFile::rename(pathOf(0), pathOf(1));
}

bool DebugLogFile::vacate(int index) const
{
    const QString path = pathOf(index);
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return true;
    // Moved one older when that name can be freed in turn (QFile::rename
    // never overwrites); otherwise these older lines are the ones dropped.
    if (index + 1 < m_limits.files && vacate(index + 1) && QFile::rename(path, pathOf(index + 1)))
        return true;
    return QFile::remove(path);
}

void DebugLogFile::fail()
{
    // Whatever Qt still buffers is dropped with the file: the next attempt
    // starts clean instead of failing on old bytes forever.
    m_file.close();
    m_failedAt.start();
}

} // namespace kestro
