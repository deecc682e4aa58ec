#pragma once

#include "core/CommandLine.h"

#include <QString>

#include <chrono>
#include <functional>

class QTextStream;

namespace kestro {

// The command line's side of a request: asks the client that runs for this
// user over the single-instance socket (starting one for --connect when none
// runs), prints the answer and gives the exit status. Needs an event loop's
// application object, no window.
class CommandClient
{
public:
    struct Seams
    {
        // The single-instance socket's name (SingleInstance::defaultServerName).
        QString serverName;
        // Starts a client in the background; answers whether it started.
        std::function<bool()> startClient;
        // How long a started client may take to listen.
        std::chrono::milliseconds startWait { 20000 };
        // How long a running client may take to accept the connection.
        std::chrono::milliseconds connectWait { 2000 };
        // How long an answer may take; the running client's own bounds are
        // derived from the same figures (CommandLine::Waits).
        CommandLine::Waits waits;
        // How long a quitting client may take to end.
        std::chrono::milliseconds quitWait { 10000 };
    };

    explicit CommandClient(Seams seams);

    // Runs `request` (parsed by CommandLine, not OpenWindow); what the user
    // reads goes to `out`, problems to `err`.
    int run(const CommandLine::Request& request, QTextStream& out, QTextStream& err);

    // The shipped client: this user's socket, and this program started again
    // without arguments, its output dropped.
    static Seams standard();

private:
    Seams m_seams;
};

} // namespace kestro
