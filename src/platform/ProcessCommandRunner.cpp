/*
 * Runs a command as a QProcess and collects its output and exit code. Both public methods go
 * through runFor and differ only in the limit: m_timeout for run, none for runWhileUserAnswers.
 */
#include "platform/ProcessCommandRunner.h"

#include "platform/ProcessStart.h"

#include <QCoroProcess>
#include <QProcess>

#include <memory>

namespace kestro {

ProcessCommandRunner::ProcessCommandRunner(std::chrono::milliseconds timeout)
    : m_timeout(timeout)
{
}

QCoro::Task<CommandResult> ProcessCommandRunner::run(QString program, QStringList arguments)
{
    return runFor(std::move(program), std::move(arguments), m_timeout);
}

QCoro::Task<CommandResult> ProcessCommandRunner::runWhileUserAnswers(QString program,
                                                                     QStringList arguments)
{
    return runFor(std::move(program), std::move(arguments), std::nullopt);
}

QCoro::Task<CommandResult>
ProcessCommandRunner::runFor(QString program, QStringList arguments,
                             std::optional<std::chrono::milliseconds> timeout)
{
    auto process = std::make_unique<QProcess>();
    process->setProgram(program);
    process->setArguments(arguments);
    // A command that tries to read input gets end of file instead of waiting for it.
    process->setStandardInputFile(QProcess::nullDevice());

    CommandResult result;
    if (!co_await startProcess(*process))
        co_return result;
    result.started = true;
    // A limit of -1 means waiting without end.
    const bool finished = timeout ? co_await qCoro(*process).waitForFinished(*timeout)
                                  : co_await qCoro(*process).waitForFinished(-1);
    if (!finished) {
        process->kill();
        // Blocks the thread for at most a second, so that the killed process can end before its
        // output is read.
        process->waitForFinished(1000);
    }
    result.standardOutput = process->readAllStandardOutput();
    result.standardError = process->readAllStandardError();
    // An exit code means something only after a normal exit. A timed-out or crashed command
    // reports -1 with started still true, so succeeded() is false while its output is kept.
    result.exitCode
        = finished && process->exitStatus() == QProcess::NormalExit ? process->exitCode() : -1;
    co_return result;
}

} // namespace kestro
