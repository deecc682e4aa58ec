#pragma once

#include <QElapsedTimer>
#include <QFile>
#include <QMutex>
#include <QString>

namespace kestro {

// The debug log's copy on disk, for a user to send to support: every line
// redacted (redactSecrets) and stamped with the UTC time, in a few files of
// capped size, the oldest dropped as a new one starts. Nothing is touched on
// disk until the first line, so an idle start costs nothing; each line is
// handed to the system at once (a crash loses nothing written before it) but
// never synced, which would stall the interface on a slow disk. A write that
// fails (full disk, folder gone) drops the line and the file is tried again
// only after a pause: logging never fails, throws or blocks the client.
// The lines tell where and when the user connected, so the folder is the
// user's alone (0700) and each file readable by the user only (0600); an
// older folder or file keeps its mode, so both are checked at every open and
// tightened, or left unwritten when they cannot be. Rotation never gives up
// the newest lines: an older file that cannot make room is dropped instead,
// and with none the current file grows past its cap until one can.
class DebugLogFile
{
public:
    struct Limits
    {
        // One file's cap; a line that would cross it starts the next file.
        qint64 fileBytes = 1024 * 1024;
        // Files kept: the current one and files - 1 older ones.
        int files = 3;
    };

    static constexpr QLatin1String kFileName { "kestro.log" };
    // How long a failed file is left alone before it is tried again.
    static constexpr int kRetryAfterMilliseconds = 30000;

    explicit DebugLogFile(QString folder);
    DebugLogFile(QString folder, Limits limits);
    DebugLogFile(const DebugLogFile&) = delete;
    DebugLogFile& operator=(const DebugLogFile&) = delete;

    // The client's own data folder for this user, "logs" under it: the place
    // that is the user's alone and is kept per machine (Windows does not
    // roam it), beside the core files.
    static QString defaultFolder();

    QString folder() const { return m_folder; }
    // kestro.log, then kestro.log.1 (older) up to files - 1.
    QString pathOf(int index) const;

    // Safe from any thread.
    void write(const QString& line);

private:
    bool ensureOpen();
    bool makePrivateFolder() const;
    bool filePrivate();
    bool rotate();
    bool vacate(int index) const;
    void fail();

    const QString m_folder;
    const Limits m_limits;
    QMutex m_mutex;
    QFile m_file;
    qint64 m_size = 0;
    QElapsedTimer m_failedAt;
    // Set while no older file could make room: the current file takes the
    // lines past its cap and rotation rests for the same pause as a failure.
    QElapsedTimer m_rotationBlockedAt;
};

} // namespace kestro
