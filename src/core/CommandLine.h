#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <chrono>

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
        // connected; --disconnect: the connection did not end in time;
        // --quit: the client still runs after the wait.
        NotConnected = 1,
        NotSignedIn = 2,
        // The line asked for is not in the line list, or no line is chosen.
        NoSuchLine = 3,
        // No client runs, or it is quitting (--connect: the one it started
        // did not answer).
        NoInstance = 4,
        // --connect and --status: a connect is still under way (a tunnel
        // permission prompt not answered yet, a slow service).
        StillConnecting = 5,
        // EX_USAGE of sysexits.h.
        Usage = 64,
    };

    // Every wait of a request, on both sides of the socket, comes from here,
    // so the running client answers before the command line gives up on it.
    struct Waits
    {
        // How long the command line waits for the answer to --connect or
        // --disconnect.
        std::chrono::milliseconds answer { 90000 };
        // How long --status and --quit wait for theirs: the client answers at
        // once, but a client from before requests never does.
        std::chrono::milliseconds quickAnswer { 10000 };

        // What the running client may spend on a --connect or --disconnect
        // from the moment it reads it, line list, settling and all; the rest
        // of `answer` is the margin for a busy machine to pass the answer on.
        std::chrono::milliseconds clientBudget() const { return answer - answer / 6; }
        // Of that, how long an empty line list may take to arrive before a
        // named line counts as missing (a client started a moment ago).
        std::chrono::milliseconds linesWait() const { return clientBudget() / 8; }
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
    // What a client that has begun to quit answers every request with.
    static QJsonObject quittingAnswer();
    // What --status --json prints when no client answers.
    static QString notRunningJson();
};

} // namespace kestro
