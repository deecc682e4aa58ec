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

// The program to run: the installed one when it is sealed, else the
// development build's own (when given and present). nullopt: none.
std::optional<QString> choose(const QString& installed, const QString& developmentProgram,
                              bool (*sealed)(const QString&) = isSealed);

// The command that starts it: through pkexec (without its text prompt,
// which has no terminal here), or directly for a client that runs as root.
CoreCommand command(const QString& program, const QString& dataDir, bool runsAsRoot);

// What an end before the program said it runs tells: pkexec ends 126 when
// the user dismissed its prompt and 127 when authorisation failed; the
// program itself 77 without privilege. nullopt: not a question of
// permission (the program started and failed on its own).
std::optional<TunnelGrant> permissionOutcome(int exitStatus, bool throughPkexec);

} // namespace LinuxTunnelProgram
} // namespace kestro
