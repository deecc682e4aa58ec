#pragma once

#include "platform/OsKind.h"

#include <QCoroTask>
#include <QString>

#include <functional>

namespace kestro {

class CommandRunner;

// What came of making sure the tunnel core may create its network adapter
// before a tunnel connect.
enum class TunnelGrant {
    Granted, // it may (already, or after the user agreed)
    Cancelled, // the user dismissed the password prompt
    Refused, // not authorised, or there was no way to ask
    Failed, // authorised, but the core still lacks the privilege, or no tool to grant it
};

// Asks, once per call, for what the tunnel core needs; completes when the
// user has answered, however long that takes.
using TunnelGrantFunction = std::function<QCoro::Task<TunnelGrant>()>;

// Whether this process runs as root (never on Windows).
bool runningAsRoot();

// The grant before each tunnel connect on this system, or an empty function
// where nothing is asked then: macOS grants its core at start-up, and on
// Windows the core gets no privilege from the client. tunnelCorePath: where
// the deployed tunnel core is, asked at each grant; runner: lives as long as
// the process. A call made while an earlier one still waits for the user
// gets that answer instead of a second prompt.
TunnelGrantFunction tunnelGrantFor(OsKind os, CommandRunner& runner,
                                   std::function<QString()> tunnelCorePath,
                                   bool runsAsRoot = runningAsRoot());

} // namespace kestro
