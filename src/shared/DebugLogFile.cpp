#include "shared/DebugLogFile.h"

#include "shared/LogRedaction.h"

#include <QDateTime>
#include <QDir>
#include <QStandardPaths>

namespace kestro {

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
    if (m_size > 0 && m_size + bytes.size() > m_limits.fileBytes) {
        rotate();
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
    if (!QDir().mkpath(m_folder)) {
        m_failedAt.start();
        return false;
    }
    m_file.setFileName(pathOf(0));
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Append)) {
        m_failedAt.start();
        return false;
    }
    m_size = m_file.size();
    return true;
}

void DebugLogFile::rotate()
{
    m_file.close();
    // Oldest first, so each rename finds its target gone.
    QFile::remove(pathOf(m_limits.files - 1));
    for (int index = m_limits.files - 2; index >= 0; --index)
        QFile::rename(pathOf(index), pathOf(index + 1));
    // With a single file kept, the rename above had nowhere to go.
    QFile::remove(pathOf(0));
    m_size = 0;
}

void DebugLogFile::fail()
{
    // Whatever Qt still buffers is dropped with the file: the next attempt
    // starts clean instead of failing on old bytes forever.
    m_file.close();
    m_failedAt.start();
}

} // namespace kestro
