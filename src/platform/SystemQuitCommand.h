#pragma once

#include "platform/OsKind.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <optional>

namespace kestro {

class CommandRunner;

// What a quit from the system (the application menu, Cmd+Q, the Dock,
// log-out) runs after the client's own teardown. On macOS the system keeps
// the Wi-Fi SOCKS proxy after the process is gone, so it is switched off once
// more; the other systems need nothing beyond the teardown.
class SystemQuitCommand
{
public:
    struct Command
    {
        QString program;
        QStringList arguments;

        friend bool operator==(const Command&, const Command&) = default;
    };

    // What happened at the end, for the log and the tests.
    enum class Outcome {
        NoneForThisSystem,
        ProxyNotOurs, // off, someone else's server, or unreadable: left alone
        Ran, // the command ran; its exit status does not matter
    };

    static std::optional<Command> forSystem(OsKind os);

    // Runs the command only while the proxy still points at the core's own
    // address: a SOCKS proxy the user set up survives quitting the client.
    // A proxy that cannot be read is left alone too, as the switch-off would
    // go through the same tool. Never fails: the quit goes on regardless.
    static QCoro::Task<Outcome> run(OsKind os, CommandRunner& runner);
};

} // namespace kestro
