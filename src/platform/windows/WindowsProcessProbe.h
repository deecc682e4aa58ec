#pragma once

#include "platform/ProcessProbe.h"

#include <QByteArray>

namespace kestro {

class CommandRunner;

// PowerShell for start times, "taskkill" to end, "netstat" and "tasklist"
// for who holds a port.
class WindowsProcessProbe final : public ProcessProbe
{
public:
    explicit WindowsProcessProbe(CommandRunner& runner)
        : m_runner(runner)
    {
    }

    QCoro::Task<QString> startMark(qint64 pid) override;
    QCoro::Task<> end(qint64 pid) override;
    QCoro::Task<PortListener> listenerOn(quint16 port) override;
    QCoro::Task<std::optional<QList<ListeningSocket>>> listeningSockets(QList<quint16> ports,
                                                                        qint64 pid) override;

    // "netstat -ano -p TCP": the pid of the LISTENING line of the port.
    static qint64 parseNetstat(const QByteArray& output, quint16 port);
    // "tasklist /FO CSV /NH": the image name in the first quoted field.
    static QString parseTasklist(const QByteArray& output);
    // "netstat -ano": every listening TCP socket (IPv4 and IPv6) on the
    // ports, and every TCP listener and UDP socket of `pid`.
    static QList<ListeningSocket> parseListeningSockets(const QByteArray& output,
                                                        const QList<quint16>& ports, qint64 pid);

private:
    CommandRunner& m_runner;
};

} // namespace kestro
