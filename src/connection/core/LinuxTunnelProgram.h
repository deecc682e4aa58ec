#pragma once

#include "connection/core/CoreCommand.h"
#include "platform/TunnelCoreGrant.h"

#include <QString>

#include <optional>

namespace kestro {

// The Linux tunnel program: it creates the adapter, sets routes and rules and
// runs the proxy core without root. It needs root, so it is only ever run
// from where root alone can change it (the package puts it in
// <prefix>/lib/kestro), through pkexec and the polkit action installed with
// it. A development build that is not installed runs the program it built,
// and pkexec then asks for an administrator's password each time.
namespace LinuxTunnelProgram {

// Where the package installs it, for a client whose executable lies in
// executableDir (<prefix>/bin).
QString installedPath(const QString& executableDir);

// Whether path is a regular file that only root can change: it and every
// folder above it owned by root and writable by nobody else, the file
// itself no symbolic link. A folder above may be a symbolic link only when
// owned by root (/lib on merged-/usr systems).
bool isSealed(const QString& path);

// What decides which program may run as root.
struct Facts
{
    // <prefix>/lib/kestro/kvt beside the client.
    QString installed;
    // Something lies there, sealed or not: the client is an installed one.
    bool installedPresent = false;
    bool installedSealed = false;
    // The program a development build made; empty in a release build, where
    // no path into a build folder is compiled in at all.
    QString developmentProgram;
    // The client runs from the very folder that build put it in (an
    // installed or copied client never does), and the built program is there.
    bool runsFromBuildTree = false;
    bool developmentPresent = false;
};

// The facts of this system for a client whose executable lies in executableDir.
Facts factsFor(const QString& executableDir);

// The program to run, or why none may.
struct Choice
{
    QString program; // empty: none
    QString refusal; // for the log, when there is none
};

// The installed program when it is sealed. An installed client whose
// program is not sealed refuses rather than run anything else: whoever may
// change that folder could plant what pkexec would start. Only a
// development build run from its own build folder runs the program it built.
Choice choose(const Facts& facts);

// The command that starts it: through pkexec (without its text prompt,
// which has no terminal here), or directly for a client that runs as root.
CoreCommand command(const QString& program, const QString& dataDir, bool runsAsRoot);

// What an end before the program said it runs tells: pkexec ends 126 when
// the user dismissed its prompt and 127 when authorisation failed; the
// program itself 77 without privilege. nullopt: not a question of
// permission (the program started and failed on its own).
std::optional<TunnelGrant> permissionOutcome(int exitStatus, bool throughPkexec);

// The command that takes down a guard a tunnel program left standing when it
// ended without being stopped: the fixed `release` request, through pkexec
// under the same action as a start, or directly for a client run as root.
CoreCommand releaseCommand(const QString& program, bool runsAsRoot);

// What the program's end status says of a release.
enum class ReleaseOutcome {
    Released,
    // A tunnel program still runs and holds the adapter: nothing changed.
    ProgramRunning,
    // The user dismissed the prompt, or was not authorised.
    NotAllowed,
    Failed,
};
ReleaseOutcome releaseOutcome(bool started, int exitStatus, bool throughPkexec);

} // namespace LinuxTunnelProgram
} // namespace kestro
