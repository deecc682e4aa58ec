#include "platform/linux/LinuxTunnelCapability.h"

#include "platform/CommandRunner.h"
#include "shared/DebugLog.h"

#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QStringList>

namespace kestro::LinuxTunnelCapability {

namespace {

const QString kPkexec = QStringLiteral("/usr/bin/pkexec");

// pkexec's own exit statuses; any other is setcap's.
constexpr int kPkexecDismissed = 126;
constexpr int kPkexecNotAuthorised = 127;

using Flags = QString; // a subset of "eip"

// Applies one clause of libcap's text form ("names OP flags [OP flags]...",
// no names or "all" meaning every capability) to the capabilities tracked.
bool applyClause(const QString& clause, QHash<QString, Flags>& tracked)
{
    const qsizetype firstOperator = clause.indexOf(QRegularExpression(QStringLiteral("[=+-]")));
    if (firstOperator < 0)
        return false;
    const QString names = clause.left(firstOperator);
    const QStringList listed = names.split(u',', Qt::SkipEmptyParts);
    const bool everyCapability
        = listed.isEmpty() || listed == QStringList { QStringLiteral("all") };

    const auto apply = [&](QChar op, const Flags& flags) {
        for (auto it = tracked.begin(); it != tracked.end(); ++it) {
            if (!everyCapability && !listed.contains(it.key()))
                continue;
            Flags& held = it.value();
            if (op == u'=')
                held.clear();
            for (const QChar flag : flags) {
                if (op == u'-')
                    held.remove(flag);
                else if (!held.contains(flag))
                    held.append(flag);
            }
        }
    };

    QChar op;
    Flags flags;
    for (qsizetype i = firstOperator; i < clause.size(); ++i) {
        const QChar c = clause.at(i);
        if (c == u'=' || c == u'+' || c == u'-') {
            if (!op.isNull())
                apply(op, flags);
            op = c;
            flags.clear();
        } else if (c == u'e' || c == u'i' || c == u'p') {
            flags.append(c);
        } else {
            return false;
        }
    }
    apply(op, flags);
    return true;
}

} // namespace

bool holdsCapabilities(const QString& getcapOutput, const QString& path)
{
    QString line = getcapOutput;
    while (line.endsWith(u'\n') || line.endsWith(u'\r'))
        line.chop(1);
    // The path comes first, as given, whatever characters it holds: cut it
    // off by its length rather than by a separator it may contain itself.
    if (path.isEmpty() || !line.startsWith(path))
        return false;
    QString text = line.mid(path.size()).trimmed();
    if (text.startsWith(QLatin1String("= ")))
        text = text.mid(2); // libcap before 2.4x: "PATH = CAPS"
    if (text.isEmpty())
        return false;

    QHash<QString, Flags> tracked { { QStringLiteral("cap_net_admin"), Flags() },
                                    { QStringLiteral("cap_net_bind_service"), Flags() } };
    const QStringList clauses = text.toLower().split(u' ', Qt::SkipEmptyParts);
    for (const QString& clause : clauses) {
        if (!applyClause(clause, tracked))
            return false;
    }
    for (const Flags& flags : std::as_const(tracked)) {
        if (!flags.contains(u'e') || !flags.contains(u'p'))
            return false;
    }
    return true;
}

QString toolPath(const QString& name)
{
    for (const QLatin1String folder : { QLatin1String("/usr/sbin/"), QLatin1String("/sbin/") }) {
        const QFileInfo tool(folder + name);
        if (tool.isFile() && tool.isExecutable())
            return tool.filePath();
    }
    return QStringLiteral("/usr/sbin/") + name;
}

QCoro::Task<std::optional<bool>> check(CommandRunner& runner, QString path)
{
    // The path is one argument of a direct exec: never split or interpreted.
    const QStringList arguments { path };
    const CommandResult result = co_await runner.run(toolPath(QStringLiteral("getcap")), arguments);
    if (!result.succeeded()) {
        debugLog(lcConnection(),
                 result.started ? QStringLiteral("core: getcap exited with %1: %2")
                                      .arg(result.exitCode)
                                      .arg(QString::fromUtf8(result.standardError).trimmed())
                                : QStringLiteral("core: getcap could not be started"));
        co_return std::nullopt;
    }
    co_return holdsCapabilities(QString::fromUtf8(result.standardOutput), path);
}

QCoro::Task<TunnelGrant> ensure(CommandRunner& runner, QString path, bool runsAsRoot)
{
    if (runsAsRoot)
        co_return TunnelGrant::Granted;
    // A getcap that cannot tell counts as "missing": the grant is asked for
    // and its own check decides.
    if (co_await check(runner, path) == std::optional<bool>(true))
        co_return TunnelGrant::Granted;

    debugLog(lcConnection(), QStringLiteral("core: the tunnel core lacks CAP_NET_ADMIN; asking"));
    const QStringList arguments { toolPath(QStringLiteral("setcap")), kCapabilities, path };
    const CommandResult result = co_await runner.runWhileUserAnswers(kPkexec, arguments);
    if (!result.started) {
        debugLog(lcConnection(), QStringLiteral("core: pkexec could not be started"));
        co_return TunnelGrant::Failed;
    }
    const QString said = QString::fromUtf8(result.standardError).trimmed();
    switch (result.exitCode) {
    case 0:
        break;
    case kPkexecDismissed:
        debugLog(lcConnection(), QStringLiteral("core: the grant was cancelled"));
        co_return TunnelGrant::Cancelled;
    case kPkexecNotAuthorised:
        debugLog(lcConnection(), QStringLiteral("core: the grant was refused: ") + said);
        co_return TunnelGrant::Refused;
    default:
        debugLog(lcConnection(),
                 QStringLiteral("core: setcap exited with %1: %2").arg(result.exitCode).arg(said));
        co_return TunnelGrant::Failed;
    }
    // setcap said yes; the file says whether it holds (a file system without
    // extended attributes, or one mounted nosuid, keeps none).
    if (co_await check(runner, path) == std::optional<bool>(true))
        co_return TunnelGrant::Granted;
    debugLog(lcConnection(), QStringLiteral("core: the tunnel core still lacks its capability"));
    co_return TunnelGrant::Failed;
}

} // namespace kestro::LinuxTunnelCapability
