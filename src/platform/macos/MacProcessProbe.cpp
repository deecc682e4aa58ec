#include "platform/macos/MacProcessProbe.h"

#include "platform/CommandRunner.h"

#include <QCoroTimer>

namespace kestro {

QCoro::Task<QString> MacProcessProbe::startMark(qint64 pid)
{
    if (pid <= 0)
        co_return QString();
    // "Tue Dec 15 22:15:36 2026": with the pid, unique enough to tell a
    // reused pid from the core that had it.
    const QStringList arguments { QStringLiteral("-o"), QStringLiteral("lstart="),
                                  QStringLiteral("-p"), QString::number(pid) };
    const CommandResult result = co_await m_runner.run(QStringLiteral("ps"), arguments);
    co_return result.succeeded() ? QString::fromUtf8(result.standardOutput).simplified()
                                 : QString();
}

QCoro::Task<> MacProcessProbe::end(qint64 pid)
{
    const QString mark = co_await startMark(pid);
    if (mark.isEmpty())
        co_return;
    const QStringList terminate { QStringLiteral("-TERM"), QString::number(pid) };
    co_await m_runner.run(QStringLiteral("kill"), terminate);
    for (int waited = 0; waited < 10; ++waited) {
        co_await QCoro::sleepFor(std::chrono::milliseconds(100));
        if (co_await startMark(pid) != mark)
            co_return;
    }
    const QStringList kill { QStringLiteral("-KILL"), QString::number(pid) };
    co_await m_runner.run(QStringLiteral("kill"), kill);
}

PortListener MacProcessProbe::parseListing(const QByteArray& output)
{
    PortListener listener;
    const QList<QByteArray> lines = output.split('\n');
    for (const QByteArray& line : lines) {
        if (line.startsWith('p') && listener.pid == 0)
            listener.pid = line.mid(1).trimmed().toLongLong();
        else if (line.startsWith('c') && listener.program.isEmpty())
            // Named in a one-line message: a stray carriage return or tab
            // inside the name must not break it.
            listener.program = QString::fromUtf8(line.mid(1)).simplified();
    }
    return listener;
}

QCoro::Task<PortListener> MacProcessProbe::listenerOn(quint16 port)
{
    const QStringList arguments { QStringLiteral("-nP"), QStringLiteral("-iTCP:%1").arg(port),
                                  QStringLiteral("-sTCP:LISTEN"), QStringLiteral("-Fpc") };
    const CommandResult result = co_await m_runner.run(QStringLiteral("lsof"), arguments);
    co_return result.succeeded() ? parseListing(result.standardOutput) : PortListener {};
}

} // namespace kestro

namespace kestro {

QList<ListeningSocket> MacProcessProbe::parseListeningSockets(const QByteArray& output,
                                                              const QList<quint16>& ports,
                                                              qint64 corePid)
{
    QList<ListeningSocket> sockets;
    qint64 pid = 0;
    const QList<QByteArray> lines = output.split('\n');
    for (const QByteArray& raw : lines) {
        const QByteArray line = raw.trimmed();
        if (line.startsWith('p')) {
            pid = line.mid(1).toLongLong();
        } else if (line.startsWith('n')) {
            ListeningSocket socket = ListeningSocket::at(QString::fromUtf8(line.mid(1)));
            const bool ofCore = corePid > 0 && pid == corePid;
            if (socket.port == 0 || (!ports.contains(socket.port) && !ofCore))
                continue;
            if (pid > 0)
                socket.pids << pid;
            sockets << socket;
        }
    }
    return sockets;
}

QCoro::Task<std::optional<QList<ListeningSocket>>>
MacProcessProbe::listeningSockets(QList<quint16> ports, qint64 pid)
{
    // Every TCP listener, not only those on the ports: the core's own on any
    // other port count too. UDP is not asked for: lsof's state filter is
    // TCP's, and an unconnected UDP socket has no state to select it by.
    const QStringList arguments { QStringLiteral("-nP"), QStringLiteral("-iTCP"),
                                  QStringLiteral("-sTCP:LISTEN"), QStringLiteral("-Fpn") };
    const CommandResult result = co_await m_runner.run(QStringLiteral("lsof"), arguments);
    // lsof says 1 when nothing matched: no listener at all, not a failure.
    const bool nothingFound
        = result.started && result.exitCode == 1 && result.standardOutput.trimmed().isEmpty();
    if (nothingFound)
        co_return QList<ListeningSocket> {};
    if (!result.succeeded())
        co_return std::nullopt;
    co_return parseListeningSockets(result.standardOutput, ports, pid);
}

} // namespace kestro
