#pragma once

#include "platform/CommandRunner.h"
#include "platform/SystemProxy.h"

namespace kestro {

// Shared plumbing of the per-system proxies: run one command, or a chain that
// stops at the first failure, and log what failed.
class CommandProxyBase : public SystemProxy
{
public:
    explicit CommandProxyBase(CommandRunner& runner)
        : m_runner(runner)
    {
    }

protected:
    // Runs the program directly, never through a shell, so no part of an
    // argument can turn into another command.
    QCoro::Task<CommandResult> run(QString program, QStringList arguments);
    QCoro::Task<bool> succeeds(QString program, QStringList arguments);
    QCoro::Task<bool> chain(QList<QStringList> commands);

private:
    CommandRunner& m_runner;
};

} // namespace kestro
