#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <QStringList>

namespace kestro {

// What a finished operating-system command left behind.
struct CommandResult
{
    bool started = false; // false: the program is missing or not executable
    int exitCode = -1;
    QByteArray standardOutput;
    QByteArray standardError;

    bool succeeded() const { return started && exitCode == 0; }
};

// Runs short operating-system commands (never through a shell) and awaits
// their end. The seam through which tests see and script every command.
class CommandRunner
{
public:
    virtual ~CommandRunner() = default;
    virtual QCoro::Task<CommandResult> run(QString program, QStringList arguments) = 0;
    // The same for a command that waits on the user (a password prompt):
    // never cut short by the runner's time-out.
    virtual QCoro::Task<CommandResult> runWhileUserAnswers(QString program, QStringList arguments)
    {
        return run(std::move(program), std::move(arguments));
    }
};

} // namespace kestro
