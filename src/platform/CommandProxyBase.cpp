/*
 * Three layers over one command runner: run logs a failure and returns the full result, succeeds
 * reduces that to a bool, and chain awaits succeeds for one command after another.
 */
#include "platform/CommandProxyBase.h"

#include "shared/DebugLog.h"

namespace kestro {

QCoro::Task<CommandResult> CommandProxyBase::run(QString program, QStringList arguments)
{
    // For the log only: the runner gets the unjoined list, so spaces inside an argument do no
    // harm.
    const QString line = program + u' ' + arguments.join(u' ');
    CommandResult result = co_await m_runner.run(program, arguments);
    if (!result.started)
        debugLog(lcConnection(), QStringLiteral("system proxy: cannot run ") + line);
    else if (result.exitCode != 0)
        debugLog(lcConnection(),
                 QStringLiteral("system proxy: '%1' exited with %2: %3")
                     .arg(line)
                     .arg(result.exitCode)
                     .arg(QString::fromUtf8(result.standardError).trimmed()));
    co_return result;
}

QCoro::Task<bool> CommandProxyBase::succeeds(QString program, QStringList arguments)
{
    const CommandResult result = co_await run(program, arguments);
    co_return result.succeeded();
}

QCoro::Task<bool> CommandProxyBase::chain(QList<QStringList> commands)
{
    // Each entry is a program followed by its arguments and must not be empty. Earlier commands
    // are not undone after a failure.
    for (const QStringList& command : commands) {
        if (!co_await succeeds(command.first(), command.mid(1)))
            co_return false;
    }
    co_return true;
}

} // namespace kestro
