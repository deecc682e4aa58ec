#pragma once

#include "platform/TunnelCoreGrant.h"

#include <QString>

#include <optional>

namespace kestro {

class CommandRunner;

// The Linux tunnel core creates its TUN adapter as the user, which takes
// CAP_NET_ADMIN: it is given the capability as a file capability, set once
// with the user's consent through pkexec. A core replaced by a new version
// is a new file without it, so the check before each tunnel connect finds it
// missing and asks again.
namespace LinuxTunnelCapability {

// What the grant sets, in setcap's text form.
inline const QString kCapabilities = QStringLiteral("cap_net_admin,cap_net_bind_service+ep");

// Whether getcap's output for path shows both capabilities effective and
// permitted. Knows "PATH CAPS" (libcap 2.4x and later) and "PATH = CAPS"
// (earlier); empty output means the file has none.
bool holdsCapabilities(const QString& getcapOutput, const QString& path);

// Where a tool of libcap lives: /usr/sbin, else /sbin; /usr/sbin/NAME when
// neither has it (running it then fails to start).
QString toolPath(const QString& name);

// Runs getcap on path. nullopt: getcap could not tell (missing, failed).
QCoro::Task<std::optional<bool>> check(CommandRunner& runner, QString path);

// Checks; when the capabilities are missing, asks once through
// "pkexec setcap CAPS path" (no time-out: the user may take long to type a
// password) and checks again. runsAsRoot: granted without asking, a core
// started by root holds every capability anyway. Takes everything by value
// so it can outlive its caller.
QCoro::Task<TunnelGrant> ensure(CommandRunner& runner, QString path, bool runsAsRoot);

} // namespace LinuxTunnelCapability
} // namespace kestro
