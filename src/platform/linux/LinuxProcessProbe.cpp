#include "platform/linux/LinuxProcessProbe.h"

#include "platform/CommandRunner.h"

#include <QCoroTimer>
#include <QFile>
#include <QRegularExpression>

#include <algorithm>

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/types.h>
#endif

namespace kestro {

namespace {

void sendSignal(qint64 pid, [[maybe_unused]] int signal)
{
#ifdef Q_OS_UNIX
    if (pid > 0)
        ::kill(static_cast<pid_t>(pid), signal);
#else
    Q_UNUSED(pid);
#endif
}

#ifdef Q_OS_UNIX
constexpr int kTerminate = SIGTERM;
constexpr int kKill = SIGKILL;
#else
constexpr int kTerminate = 15;
constexpr int kKill = 9;
#endif

} // namespace

LinuxProcessProbe::LinuxProcessProbe(CommandRunner& runner, QString procRoot)
    : m_runner(runner)
    , m_procRoot(std::move(procRoot))
{
}

QString LinuxProcessProbe::parseStartTime(const QByteArray& stat)
{
    const qsizetype nameEnd = stat.lastIndexOf(')');
    if (nameEnd < 0)
        return {};
    // After the name: field 3 (state) onwards; the start time is field 22.
    const QList<QByteArray> fields = stat.mid(nameEnd + 1).simplified().split(' ');
    constexpr qsizetype kStartTimeAfterName = 22 - 3;
    if (fields.size() <= kStartTimeAfterName)
        return {};
    // Digits only: the number reader would also take a sign or stop at a
    // NUL byte, and the mark is compared as text.
    const QByteArray& field = fields.at(kStartTimeAfterName);
    const bool digits = !field.isEmpty()
        && std::all_of(field.cbegin(), field.cend(), [](char c) { return c >= '0' && c <= '9'; });
    return digits ? QString::fromLatin1(field) : QString();
}

QCoro::Task<QString> LinuxProcessProbe::startMark(qint64 pid)
{
    if (pid <= 0)
        co_return QString();
    QFile stat(QStringLiteral("%1/%2/stat").arg(m_procRoot).arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        co_return QString();
    // A zombie keeps its stat until reaped; it holds no port and needs no end.
    const QByteArray content = stat.readAll();
    const qsizetype nameEnd = content.lastIndexOf(')');
    if (nameEnd >= 0 && content.mid(nameEnd + 1).trimmed().startsWith('Z'))
        co_return QString();
    co_return parseStartTime(content);
}

QCoro::Task<> LinuxProcessProbe::end(qint64 pid)
{
    const QString mark = co_await startMark(pid);
    if (mark.isEmpty())
        co_return;
    sendSignal(pid, kTerminate);
    for (int waited = 0; waited < 20; ++waited) {
        co_await QCoro::sleepFor(std::chrono::milliseconds(50));
        if (co_await startMark(pid) != mark)
            co_return;
    }
    sendSignal(pid, kKill);
}

PortListener LinuxProcessProbe::parseSocketList(const QByteArray& output)
{
    static const QRegularExpression user(QStringLiteral("users:\\(\\(\"([^\"]*)\",pid=(\\d+)"));
    const QRegularExpressionMatch match = user.match(QString::fromUtf8(output));
    if (!match.hasMatch())
        return {};
    // Named in a one-line message: line ends inside the quotes are not kept.
    return PortListener { match.captured(1).simplified(), match.captured(2).toLongLong() };
}

QCoro::Task<PortListener> LinuxProcessProbe::listenerOn(quint16 port)
{
    const QStringList arguments { QStringLiteral("-ltnpH"),
                                  QStringLiteral("sport = :%1").arg(port) };
    const CommandResult result = co_await m_runner.run(QStringLiteral("ss"), arguments);
    co_return result.succeeded() ? parseSocketList(result.standardOutput) : PortListener {};
}

} // namespace kestro

namespace kestro {

QList<ListeningSocket> LinuxProcessProbe::parseListeningSockets(const QByteArray& output,
                                                                const QList<quint16>& ports)
{
    static const QRegularExpression pid(QStringLiteral(",pid=(\\d+),"));
    QList<ListeningSocket> sockets;
    const QList<QByteArray> lines = output.split('\n');
    for (const QByteArray& line : lines) {
        const QString text = QString::fromUtf8(line);
        // State, Recv-Q, Send-Q, local address:port, peer, then the users.
        const QStringList fields = text.split(u' ', Qt::SkipEmptyParts);
        if (fields.size() < 5 || fields[0] != QLatin1String("LISTEN"))
            continue;
        ListeningSocket socket = ListeningSocket::at(fields[3]);
        if (!ports.contains(socket.port))
            continue;
        const qsizetype users = text.indexOf(QLatin1String("users:(("));
        for (QRegularExpressionMatchIterator it
             = pid.globalMatch(text, std::max<qsizetype>(users, 0));
             users >= 0 && it.hasNext();)
            socket.pids << it.next().captured(1).toLongLong();
        sockets << socket;
    }
    return sockets;
}

QCoro::Task<std::optional<QList<ListeningSocket>>>
LinuxProcessProbe::listeningSockets(QList<quint16> ports)
{
    // All listeners, filtered here: no filter expression to get wrong. ss
    // names the processes of this user without root, which covers our core.
    const QStringList arguments { QStringLiteral("-Hltnp") };
    const CommandResult result = co_await m_runner.run(QStringLiteral("ss"), arguments);
    if (!result.succeeded())
        co_return std::nullopt;
    co_return parseListeningSockets(result.standardOutput, ports);
}

} // namespace kestro
