/*
 * Replaces the process-wide system facts with fields that a test can change at any time, as the
 * getters read them on each call. Commands go to a scripted runner, which logs them and asks the
 * test's function for the result, so no real program is started.
 */
#pragma once

#include "platform/CommandRunner.h"
#include "platform/SystemFacts.h"

#include <functional>

namespace kestro::test {

// SystemFacts with values a test chooses; installs itself for its lifetime.
class FakeSystemFacts final : public SystemFacts
{
public:
    FakeSystemFacts() { SystemFacts::overrideForTesting(this); }
    // Passes null instead of putting back an earlier instance, so two of these must not overlap:
    // the first one destroyed would remove the override for both.
    ~FakeSystemFacts() override { SystemFacts::overrideForTesting(nullptr); }

    OsKind os() const override { return osKind; }
    QString preferredLanguageTag() const override { return languageTag; }
    QString machineId() const override { return machine; }
    QString osVersion() const override { return version; }
    std::chrono::microseconds now() const override { return clock; }
    QString buildNumber() const override { return build; }
    // The getter is const but run() has to append to its logs, hence the cast. It is valid as long
    // as the FakeSystemFacts object itself is not declared const.
    CommandRunner& commandRunner() const override { return const_cast<ScriptedRunner&>(runner); }
    QString currentDesktop() const override { return desktop; }
    bool hasProgram(const QString& name) const override { return programs.contains(name); }

    // Answers commands from a script the test sets; records every call.
    class ScriptedRunner final : public CommandRunner
    {
    public:
        std::function<CommandResult(const QString&, const QStringList&)> answer;
        QList<QStringList> calls;

        QCoro::Task<CommandResult> run(QString program, QStringList arguments) override
        {
            calls.append(QStringList { program } + arguments);
            // Without a script the command yields a default-constructed CommandResult.
            co_return answer ? answer(program, arguments) : CommandResult {};
        }
        // Logs the call here and again through run(), so one call of each kind leaves two entries
        // in `calls` and one in `untimed`. The log entry is built before the arguments are moved
        // away.
        QCoro::Task<CommandResult> runWhileUserAnswers(QString program,
                                                       QStringList arguments) override
        {
            untimed.append(QStringList { program } + arguments);
            return run(std::move(program), std::move(arguments));
        }

        // The calls made without a time-out (also in `calls`).
        QList<QStringList> untimed;
    };

    OsKind osKind = OsKind::Linux;
    QString languageTag = QStringLiteral("en-US");
    QString machine = QStringLiteral("0123456789abcdef0123456789abcdef");
    QString version = QStringLiteral("6.1.0-test");
    // Stands still until the test moves it. The value is in microseconds, here 1,700,000,000
    // seconds since the epoch if read as Unix time.
    std::chrono::microseconds clock { 1'700'000'000'000'000 };
    QString build = QStringLiteral("1");
    QString desktop;
    // The programs hasProgram finds; none by default.
    QStringList programs;
    ScriptedRunner runner;
};

} // namespace kestro::test
