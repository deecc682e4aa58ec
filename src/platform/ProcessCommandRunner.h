#pragma once

#include "platform/CommandRunner.h"

#include <chrono>
#include <optional>

namespace kestro {

// CommandRunner over QProcess. A command that outlives the timeout is killed
// and reported as failed, so a hung tool never stalls the client.
class ProcessCommandRunner final : public CommandRunner
{
public:
    explicit ProcessCommandRunner(std::chrono::milliseconds timeout = std::chrono::seconds(30));
    QCoro::Task<CommandResult> run(QString program, QStringList arguments) override;
    QCoro::Task<CommandResult> runWhileUserAnswers(QString program, QStringList arguments) override;

private:
    QCoro::Task<CommandResult> runFor(QString program, QStringList arguments,
                                      std::optional<std::chrono::milliseconds> timeout);

    std::chrono::milliseconds m_timeout;
};

} // namespace kestro
