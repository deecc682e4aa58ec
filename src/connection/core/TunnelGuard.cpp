#include "connection/core/TunnelGuard.h"

#include "platform/CommandRunner.h"
#include "platform/ProcessCommandRunner.h"
#include "platform/TunnelCoreGrant.h"
#include "shared/DebugLog.h"

#include <QDir>
#include <QFile>

#ifdef Q_OS_UNIX
#include <net/if.h>
#include <sys/stat.h>
#endif

namespace kestro {

namespace {

// What a quit waits for a release at most: the teardown's own bound is a
// few seconds, and a prompt nobody answers must not hold the quit.
constexpr std::chrono::milliseconds kQuitReleaseBound { 2000 };

} // namespace

QString TunnelGuard::markerPath()
{
    return QStringLiteral("/run/kestro-guard");
}

bool TunnelGuard::markerStands(const QString& path)
{
#ifdef Q_OS_UNIX
    struct stat st
    {
    };
    const QByteArray name = QFile::encodeName(path);
    return ::lstat(name.constData(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == 0;
#else
    Q_UNUSED(path);
    return false;
#endif
}

bool TunnelGuard::adapterExists()
{
#ifdef Q_OS_UNIX
    return ::if_nametoindex("kestro0") != 0;
#else
    return false;
#endif
}

bool TunnelGuard::programRunsUnder(const QString& proc)
{
    // A root process's executable link is hidden from other users; its
    // name is not.
    const QStringList entries = QDir(proc).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool isPid = false;
        entry.toLongLong(&isPid);
        if (!isPid)
            continue;
        QFile comm(proc + u'/' + entry + QStringLiteral("/comm"));
        if (comm.open(QIODevice::ReadOnly) && comm.read(64).trimmed() == "kvt")
            return true;
    }
    return false;
}

TunnelGuard::Platform
TunnelGuard::linuxPlatform(std::function<LinuxTunnelProgram::Choice()> program,
                           std::shared_ptr<CommandRunner> patient)
{
    Platform platform;
    platform.standing = [] { return markerStands(markerPath()); };
    // A tunnel program holds a guard while it runs and its adapter exists
    // here: /proc also shows programs of other network namespaces (a
    // container's), and an adapter outlives its program by a moment.
    platform.programRunning
        = [] { return programRunsUnder(QStringLiteral("/proc")) && adapterExists(); };
    platform.releaseCommand = [program = std::move(program)]() -> std::optional<CoreCommand> {
        const LinuxTunnelProgram::Choice choice = program();
        if (choice.program.isEmpty()) {
            debugLog(lcConnection(),
                     QStringLiteral("no tunnel program to release the guard: ") + choice.refusal);
            return std::nullopt;
        }
        return LinuxTunnelProgram::releaseCommand(choice.program, runningAsRoot());
    };
    platform.patientRunner = std::move(patient);
    platform.boundedRunner = std::make_shared<ProcessCommandRunner>(kQuitReleaseBound);
    return platform;
}

TunnelGuard::TunnelGuard(Platform platform)
    : m_platform(std::move(platform))
{
}

bool TunnelGuard::leftBehind() const
{
    return m_platform.standing() && !m_platform.programRunning();
}

QCoro::Task<LinuxTunnelProgram::ReleaseOutcome> TunnelGuard::release(bool bounded)
{
    using LinuxTunnelProgram::ReleaseOutcome;
    const std::optional<CoreCommand> command = m_platform.releaseCommand();
    if (!command)
        co_return ReleaseOutcome::Failed;
    // Owned here for the wait: the guard may go before the command ends.
    const std::shared_ptr<CommandRunner> runner
        = bounded ? m_platform.boundedRunner : m_platform.patientRunner;
    const bool throughPkexec = command->program.endsWith(QLatin1String("/pkexec"));
    CommandResult result;
    if (bounded)
        result = co_await runner->run(command->program, command->arguments);
    else
        result = co_await runner->runWhileUserAnswers(command->program, command->arguments);
    const ReleaseOutcome outcome
        = LinuxTunnelProgram::releaseOutcome(result.started, result.exitCode, throughPkexec);
    debugLog(lcConnection(),
             QStringLiteral("guard release ended with status %1").arg(result.exitCode));
    co_return outcome;
}

} // namespace kestro
