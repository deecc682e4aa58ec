#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace kestro {

// The core this client started, as written down while it runs.
struct CoreRecord
{
    qint64 pid = 0;
    // The process's start time in the system's words (ProcessProbe::startMark).
    QString startMark;
    QString program;

    // The process running under the pid now is this core: same start time.
    // An unknown mark on either side never matches, so a stranger's process
    // that happens to have the pid is never ended.
    bool isStillRunningAs(const QString& observedMark) const;
};

// A small file in the runtime folder that names the running core, so the
// next start can end a core that a killed run (SIGKILL, power loss) left
// behind. Missing or unreadable content reads as "no record".
class CorePidFile
{
public:
    explicit CorePidFile(QString path);

    // "<runtime folder>/kestro-core.pid"; empty when the system has no
    // runtime folder (then nothing is written).
    static QString defaultPath();

    bool write(const CoreRecord& record) const;
    std::optional<CoreRecord> read() const;
    // What write() puts in the file, and what read() takes from it.
    static QByteArray text(const CoreRecord& record);
    static std::optional<CoreRecord> parse(const QByteArray& text);
    void remove() const;
    const QString& path() const { return m_path; }

private:
    QString m_path;
};

} // namespace kestro
