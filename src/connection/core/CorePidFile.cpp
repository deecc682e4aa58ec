#include "connection/core/CorePidFile.h"

#include "shared/DebugLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QStandardPaths>

namespace kestro {

bool CoreRecord::isStillRunningAs(const QString& observedMark) const
{
    return pid > 0 && !startMark.isEmpty() && observedMark == startMark;
}

CorePidFile::CorePidFile(QString path)
    : m_path(std::move(path))
{
}

QString CorePidFile::defaultPath()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return folder.isEmpty() ? QString() : folder + QStringLiteral("/kestro-core.pid");
}

bool CorePidFile::write(const CoreRecord& record) const
{
    if (m_path.isEmpty())
        return false;
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text(record)) < 0 || !file.commit()) {
        debugLog(lcConnection(), QStringLiteral("cannot write the core's pid file ") + m_path);
        return false;
    }
    return true;
}

std::optional<CoreRecord> CorePidFile::read() const
{
    if (m_path.isEmpty())
        return std::nullopt;
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // A few dozen bytes; anything much larger is not ours.
    const std::optional<CoreRecord> record = parse(file.read(4096));
    if (!record)
        debugLog(lcConnection(), QStringLiteral("ignoring an unreadable pid file ") + m_path);
    return record;
}

QByteArray CorePidFile::text(const CoreRecord& record)
{
    const QJsonObject object { { QStringLiteral("pid"), record.pid },
                               { QStringLiteral("start"), record.startMark },
                               { QStringLiteral("program"), record.program } };
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<CoreRecord> CorePidFile::parse(const QByteArray& text)
{
    const QJsonDocument document = QJsonDocument::fromJson(text);
    const QJsonObject object = document.object();
    const QJsonValue pid = object.value(QStringLiteral("pid"));
    const QJsonValue start = object.value(QStringLiteral("start"));
    // Only a whole number names a process: this client writes no other, and
    // a damaged file's 1e19 or 12.5 would otherwise be cut to some other
    // number (beyond 64 bits the conversion is not even defined). toInteger()
    // falls back to its argument for those; two fallbacks tell them apart.
    const qint64 number = pid.toInteger(0);
    if (!pid.isDouble() || number != pid.toInteger(1) || number < 1 || !start.isString())
        return std::nullopt;
    return CoreRecord { number, start.toString(),
                        object.value(QStringLiteral("program")).toString() };
}

void CorePidFile::remove() const
{
    if (!m_path.isEmpty())
        QFile::remove(m_path);
}

} // namespace kestro
