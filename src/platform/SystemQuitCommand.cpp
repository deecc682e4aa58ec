/*
 * Switches the macOS Wi-Fi SOCKS proxy off at quit, provided it still points at the core.
 * forSystem() decides whether the system has such a command, and run() asks MacSystemProxy for the
 * active server before running it. Each way out is reported as an Outcome.
 */
#include "platform/SystemQuitCommand.h"

#include "platform/CommandRunner.h"
#include "platform/macos/MacSystemProxy.h"
#include "shared/DebugLog.h"

namespace kestro {

std::optional<SystemQuitCommand::Command> SystemQuitCommand::forSystem(OsKind os)
{
    if (os != OsKind::MacOS)
        return std::nullopt;
    // Through env, so the tool is found wherever the system keeps it.
    return Command { QStringLiteral("/usr/bin/env"),
                     { QStringLiteral("networksetup"),
                       QStringLiteral("-setsocksfirewallproxystate"), QStringLiteral("wi-fi"),
                       QStringLiteral("off") } };
}

// The runner is held by reference across the awaits, so it must outlive the task.
QCoro::Task<SystemQuitCommand::Outcome> SystemQuitCommand::run(OsKind os, CommandRunner& runner)
{
    const std::optional<Command> command = forSystem(os);
    if (!command)
        co_return Outcome::NoneForThisSystem;
    MacSystemProxy proxy(runner);
    const std::optional<ProxyEndpoint> server = co_await proxy.activeServer();
    if (!server || !server->isCoreAddress()) {
        debugLog(lcPlatform(),
                 QStringLiteral("quit: the Wi-Fi SOCKS proxy is not ours; left alone"));
        co_return Outcome::ProxyNotOurs;
    }
    const CommandResult result = co_await runner.run(command->program, command->arguments);
    debugLog(
        lcPlatform(),
        QStringLiteral("quit: Wi-Fi SOCKS proxy switch-off ended with %1")
            .arg(result.started ? QString::number(result.exitCode) : QStringLiteral("no start")));
    // Ran is also the answer when the program did not start; only the log line tells the two
    // apart.
    co_return Outcome::Ran;
}

} // namespace kestro
