#pragma once

#include "platform/ProcessProbe.h"

#include <QByteArray>
#include <QString>

namespace kestro {

class CommandRunner;

// /proc for start times, signals to end, "ss" for who holds a port.
class LinuxProcessProbe final : public ProcessProbe
{
public:
    // Where /proc is; tests point it at a folder of their own.
    explicit LinuxProcessProbe(CommandRunner& runner, QString procRoot = QStringLiteral("/proc"));

    QCoro::Task<QString> startMark(qint64 pid) override;
    QCoro::Task<> end(qint64 pid) override;
    QCoro::Task<PortListener> listenerOn(quint16 port) override;
    QCoro::Task<std::optional<QList<ListeningSocket>>>
    listeningSockets(QList<quint16> ports) override;

    // Field 22 of /proc/PID/stat (start time in clock ticks since boot); the
    // command name in field 2 may hold spaces and parentheses.
    static QString parseStartTime(const QByteArray& stat);
    // "ss -ltnpH" output: the first users:(("NAME",pid=N,...)) entry.
    static PortListener parseSocketList(const QByteArray& output);
    // "ss -Hltnp" output: every listener on one of the ports, with the pids
    // ss names (none for another user's process).
    static QList<ListeningSocket> parseListeningSockets(const QByteArray& output,
                                                        const QList<quint16>& ports);

private:
    CommandRunner& m_runner;
    QString m_procRoot;
};

} // namespace kestro
