#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

namespace kestro {

// What `kestro` was asked on its command line, and how each outcome is told
// to the shell. A start without our options opens the window as before; our
// options reach the running client as a request (InstanceCommands answers
// it) and never do anything the window could not.
class CommandLine
{
public:
    enum class Action {
        OpenWindow, // no options of ours: the window, with Qt's own options
        Connect,
        Disconnect,
        Status,
        Quit,
        Help,
        Version,
        Usage, // arguments not understood
    };

    // The exit statuses, in the manual page and --help.
    enum Exit : int {
        // --connect and --status: connected. --disconnect: disconnected.
        // --quit: the client has ended. --help, --version.
        Success = 0,
        // --connect: the connection did not come up; --status: not
        // connected; --disconnect: the connection did not end in time.
        NotConnected = 1,
        NotSignedIn = 2,
        // The line asked for is not in the line list, or no line is chosen.
        NoSuchLine = 3,
        // No client runs (--connect: the one it started did not answer).
        NoInstance = 4,
        // EX_USAGE of sysexits.h.
        Usage = 64,
    };

    struct Request
    {
        Action action = Action::OpenWindow;
        // --connect's line: a line's name (case ignored) or its id; empty
        // for the remembered line.
        QString line;
        bool json = false; // --status --json
        // For Usage: what was wrong.
        QString problem;

        friend bool operator==(const Request&, const Request&) = default;
    };

    // `arguments` without the program's name. Qt's own options start with
    // one dash ("-platform xcb") and, first on the line, leave it all to the
    // window as before; anything else must be one of ours.
    static Request parse(const QStringList& arguments);

    static QString usage();
    static QString helpText();

    // What the command line sends the running client, and what the client
    // reads from it.
    static QJsonObject toMessage(const Request& request);
    static Request fromMessage(const QJsonObject& message);

    // The running client's answer as the user reads it: one line, or the
    // JSON object (state, line, signed in) for --status --json.
    static QString describe(const Request& request, const QJsonObject& answer);
    // The exit status an answer carries; NotConnected when it has none.
    static int exitStatus(const QJsonObject& answer);
};

} // namespace kestro
