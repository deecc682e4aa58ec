#pragma once

#include "connection/core/CoreCommand.h"
#include "connection/core/LinuxTunnelProgram.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace kestro {

class CommandRunner;

// The block the Linux tunnel program puts up at its start so that nothing
// leaves the machine past the tunnel. It comes down when the client stops
// the program; any other end (a crash, a kill) leaves it standing, with the
// program's marker file beside it, so traffic stays blocked rather than
// going out directly. Only the program's `release` request, or a new
// program taking it over, ends such a block.
class TunnelGuard
{
public:
    struct Platform
    {
        // Whether a guard stands (the marker the program keeps while one does).
        std::function<bool()> standing;
        // Whether a tunnel program runs on this machine, ours or anyone's:
        // a running one holds its own guard and takes it down itself.
        std::function<bool()> programRunning;
        // The command that takes a left guard down; nullopt when no program
        // may run here (the log says why).
        std::function<std::optional<CoreCommand>()> releaseCommand;
        // Runs it while a person may be answering a prompt (no time limit),
        // and within a bound, for a quit.
        std::shared_ptr<CommandRunner> patientRunner;
        std::shared_ptr<CommandRunner> boundedRunner;
    };

    // Where the program keeps its marker.
    static QString markerPath();
    // This Linux system's guard, started like the tunnel program chosen by
    // `program`; `patient` runs commands without a time limit.
    static Platform linuxPlatform(std::function<LinuxTunnelProgram::Choice()> program,
                                  std::shared_ptr<CommandRunner> patient);
    // Whether `path` is a marker only root could have made: a regular file
    // of root's, no link.
    static bool markerStands(const QString& path);
    // Whether a process named like the tunnel program runs, read from `proc`.
    static bool programRunsUnder(const QString& proc);
    // Whether the tunnel program's adapter exists in this network namespace.
    static bool adapterExists();

    explicit TunnelGuard(Platform platform);

    // A guard stands that no running program holds: the network stays
    // blocked until it is released.
    bool leftBehind() const;
    // Asks the program to take the guard down. `bounded`: for a quit, which
    // may not wait on a prompt for long.
    QCoro::Task<LinuxTunnelProgram::ReleaseOutcome> release(bool bounded);

private:
    Platform m_platform;
};

} // namespace kestro
