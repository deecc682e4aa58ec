#include "platform/windows/WindowsProcessProbe.h"

#include "platform/CommandRunner.h"

namespace kestro {

QCoro::Task<QString> WindowsProcessProbe::startMark(qint64 pid)
{
    if (pid <= 0)
        co_return QString();
    // The pid is a number formatted here, never outside text.
    const QString script = QStringLiteral("[Console]::OutputEncoding=[Text.Encoding]::UTF8;"
                                          "(Get-Process -Id %1 -ErrorAction Stop).StartTime"
                                          ".ToUniversalTime().ToString('o')")
                               .arg(pid);
    const QStringList arguments { QStringLiteral("-NoProfile"), QStringLiteral("-NonInteractive"),
                                  QStringLiteral("-Command"), script };
    const CommandResult result = co_await m_runner.run(QStringLiteral("powershell"), arguments);
    if (!result.succeeded())
        co_return QString();
    // One timestamp or nothing: more lines (a warning, a profile's chatter)
    // are no mark that tells a reused pid apart, and must not reach the
    // line-based pid file.
    const QString mark = QString::fromUtf8(result.standardOutput).trimmed();
    co_return mark.contains(u'\n') || mark.contains(u'\r') ? QString() : mark;
}

QCoro::Task<> WindowsProcessProbe::end(qint64 pid)
{
    if (pid <= 0)
        co_return;
    // A console core ignores the polite request Windows can send (WM_CLOSE),
    // so the only end that works is the forced one.
    const QStringList arguments { QStringLiteral("/PID"), QString::number(pid),
                                  QStringLiteral("/T"), QStringLiteral("/F") };
    co_await m_runner.run(QStringLiteral("taskkill"), arguments);
}

qint64 WindowsProcessProbe::parseNetstat(const QByteArray& output, quint16 port)
{
    const QString suffix = QStringLiteral(":%1").arg(port);
    const QList<QByteArray> lines = output.split('\n');
    for (const QByteArray& line : lines) {
        const QStringList fields = QString::fromLocal8Bit(line).split(u' ', Qt::SkipEmptyParts);
        if (fields.size() == 5 && fields[0] == QLatin1String("TCP") && fields[1].endsWith(suffix)
            && fields[3] == QLatin1String("LISTENING"))
            return fields[4].trimmed().toLongLong();
    }
    return 0;
}

QString WindowsProcessProbe::parseTasklist(const QByteArray& output)
{
    const QString text = QString::fromLocal8Bit(output).trimmed();
    if (!text.startsWith(u'"'))
        return {};
    const qsizetype close = text.indexOf(u'"', 1);
    // Named in a one-line message: line ends inside the quotes are not kept.
    return close > 1 ? text.mid(1, close - 1).simplified() : QString();
}

QCoro::Task<PortListener> WindowsProcessProbe::listenerOn(quint16 port)
{
    const QStringList netstat { QStringLiteral("-ano"), QStringLiteral("-p"),
                                QStringLiteral("TCP") };
    const CommandResult sockets = co_await m_runner.run(QStringLiteral("netstat"), netstat);
    const qint64 pid = sockets.succeeded() ? parseNetstat(sockets.standardOutput, port) : 0;
    if (pid <= 0)
        co_return PortListener {};
    const QStringList tasklist { QStringLiteral("/FI"), QStringLiteral("PID eq %1").arg(pid),
                                 QStringLiteral("/FO"), QStringLiteral("CSV"),
                                 QStringLiteral("/NH") };
    const CommandResult task = co_await m_runner.run(QStringLiteral("tasklist"), tasklist);
    co_return PortListener { task.succeeded() ? parseTasklist(task.standardOutput) : QString(),
                             pid };
}

} // namespace kestro

namespace kestro {

QList<ListeningSocket> WindowsProcessProbe::parseListeningSockets(const QByteArray& output,
                                                                  const QList<quint16>& ports,
                                                                  qint64 corePid)
{
    QList<ListeningSocket> sockets;
    const QList<QByteArray> lines = output.split('\n');
    for (const QByteArray& line : lines) {
        // TCP: proto, local address, foreign address, state, pid. The state
        // is translated on some systems; a listener's foreign end is always
        // the unspecified address with port 0. UDP: no state and no
        // foreign end ("*:*"); each bound socket is listed.
        const QStringList fields = QString::fromLocal8Bit(line).split(u' ', Qt::SkipEmptyParts);
        const bool tcp = fields.size() == 5 && fields[0] == QLatin1String("TCP");
        const bool udp = fields.size() == 4 && fields[0] == QLatin1String("UDP");
        if (!tcp && !udp)
            continue;
        const bool listening = udp || fields[3] == QLatin1String("LISTENING")
            || fields[2] == QLatin1String("0.0.0.0:0") || fields[2] == QLatin1String("[::]:0");
        if (!listening)
            continue;
        ListeningSocket socket = ListeningSocket::at(fields[1]);
        socket.protocol = tcp ? ListeningSocket::Protocol::Tcp : ListeningSocket::Protocol::Udp;
        const qint64 pid = fields.last().trimmed().toLongLong();
        const bool ofCore = corePid > 0 && pid == corePid;
        if (socket.port == 0 || (!ofCore && !(tcp && ports.contains(socket.port))))
            continue;
        if (pid > 0)
            socket.pids << pid;
        sockets << socket;
    }
    return sockets;
}

QCoro::Task<std::optional<QList<ListeningSocket>>>
WindowsProcessProbe::listeningSockets(QList<quint16> ports, qint64 pid)
{
    // Without "-p TCP": that would leave out the IPv6 listeners ("[::]").
    const QStringList arguments { QStringLiteral("-ano") };
    const CommandResult result = co_await m_runner.run(QStringLiteral("netstat"), arguments);
    if (!result.succeeded())
        co_return std::nullopt;
    co_return parseListeningSockets(result.standardOutput, ports, pid);
}

} // namespace kestro
