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
};

} // namespace kestro
