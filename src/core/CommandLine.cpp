/*
 * Turns the program's arguments into one request, carries it to the running client as a JSON
 * object, and words the answer for the shell. On the asking side the path is parse, toMessage, the
 * socket exchange made by CommandClient, then exitStatus and describe; fromMessage is the way back
 * from the JSON to a request. Parsing, sending and reading share one table of actions, so the
 * option and the word on the socket stay in step. Nothing is kept between calls: describe needs
 * the original request again, because the message leaves out whether JSON output was asked for.
 */
#include "core/CommandLine.h"

#include <QJsonDocument>

#include <algorithm>
#include <optional>

namespace kestro {

namespace {

// One row per action a user can name: `option` is compared with whole arguments, `message` is the
// value of "command" in the JSON.
struct ActionName
{
    CommandLine::Action action;
    QLatin1String option;
    QLatin1String message;
};

// OpenWindow and Usage have no row, so no option can name them and toMessage writes no "command"
// for them. A new action needs its row here before parse or fromMessage can produce it.
const ActionName kActions[] = {
    { CommandLine::Action::Connect, QLatin1String("--connect"), QLatin1String("connect") },
    { CommandLine::Action::Disconnect, QLatin1String("--disconnect"), QLatin1String("disconnect") },
    { CommandLine::Action::Status, QLatin1String("--status"), QLatin1String("status") },
    { CommandLine::Action::Quit, QLatin1String("--quit"), QLatin1String("quit") },
    { CommandLine::Action::Help, QLatin1String("--help"), QLatin1String("help") },
    { CommandLine::Action::Version, QLatin1String("--version"), QLatin1String("version") },
};

// Starts from a fresh Request, so a line or --json read before the mistake does not travel with
// the refusal.
CommandLine::Request usageBecause(QString problem)
{
    CommandLine::Request request;
    request.action = CommandLine::Action::Usage;
    request.problem = std::move(problem);
    return request;
}

QString yesNo(bool value)
{
    return value ? QStringLiteral("yes") : QStringLiteral("no");
}

} // namespace

// Yields OpenWindow for no arguments or a leading one-dash option, Usage with a problem text for
// anything malformed, otherwise exactly one action.
CommandLine::Request CommandLine::parse(const QStringList& arguments)
{
    if (arguments.isEmpty())
        return {};
    const QString& first = arguments.first();
    // Only the first argument decides this: "-platform xcb" opens the window, while "--status
    // -platform" ends in Usage as an unknown option.
    if (first.startsWith(u'-') && !first.startsWith(QLatin1String("--")))
        return {};

    Request request;
    bool actionSeen = false;
    // Records the action, or hands back the finished refusal when one was already taken:
    // "--connect Oslo --quit" is refused at "--quit". It writes to `request` and `actionSeen`
    // directly, so callers only have to pass a refusal on.
    const auto takeAction = [&](Action action, const QString& option) -> std::optional<Request> {
        if (actionSeen)
            return usageBecause(QStringLiteral("only one of the options may be given: ") + option);
        actionSeen = true;
        request.action = action;
        return std::nullopt;
    };
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        // Not an action, so it may stand before or after --status.
        if (argument == QLatin1String("--json")) {
            request.json = true;
            continue;
        }
        // Handled ahead of the table, which matches whole words only. This form also accepts a
        // line whose name begins with two dashes, which the separate-word form would read as an
        // option.
        if (argument.startsWith(QLatin1String("--connect="))) {
            if (auto wrong = takeAction(Action::Connect, argument))
                return *wrong;
            request.line = argument.mid(QStringLiteral("--connect=").size());
            // An empty line means the remembered one further on, so an empty value given
            // explicitly is refused instead of quietly connecting there.
            if (request.line.isEmpty())
                return usageBecause(QStringLiteral("--connect= needs a line"));
            continue;
        }
        const auto* known
            = std::find_if(std::begin(kActions), std::end(kActions),
                           [&](const ActionName& name) { return argument == name.option; });
        if (known == std::end(kActions)) {
            return usageBecause(argument.startsWith(u'-')
                                    ? QStringLiteral("unknown option: ") + argument
                                    : QStringLiteral("unexpected argument: ") + argument);
        }
        if (auto wrong = takeAction(known->action, argument))
            return *wrong;
        // --connect takes the next word as its line, unless it is an option.
        if (known->action == Action::Connect && i + 1 < arguments.size()
            && !arguments.at(i + 1).startsWith(QLatin1String("--"))) {
            // Moving `i` on consumes the name; otherwise the next round would reject it as an
            // unexpected argument.
            request.line = arguments.at(++i);
            if (request.line.isEmpty())
                return usageBecause(QStringLiteral("the line's name is empty"));
        }
    }
    if (!actionSeen)
        return usageBecause(QStringLiteral("--json goes with --status"));
    // Checked after the loop because --json can come first: in "--json --connect" the action is
    // not known yet when the flag is read.
    if (request.json && request.action != Action::Status)
        return usageBecause(QStringLiteral("--json goes with --status"));
    return request;
}

QString CommandLine::usage()
{
    return QStringLiteral(
        "Usage: kestro [--connect [LINE] | --disconnect | --status [--json] | --quit\n"
        "               | --help | --version]\n");
}

QString CommandLine::helpText()
{
    // The numbers in this text are written by hand, not taken from the Exit enum; a changed status
    // has to be changed in both.
    return usage()
        + QStringLiteral(
               "\n"
               "Without options, opens the Kestro VPN window (or shows the running one).\n"
               "The options ask the client that runs for this user:\n"
               "  --connect [LINE]  connect to LINE, a line's name as the line list shows it\n"
               "                    (case is ignored) or its id; without LINE, the line\n"
               "                    chosen last. Starts the client when none runs.\n"
               "  --disconnect      end the connection, or stop a connect under way\n"
               "  --status          print the connection's state, the line and whether\n"
               "                    someone is signed in; with --json as a JSON object\n"
               "  --quit            disconnect and end the client, as the tray's Exit does\n"
               "  --help            print this help\n"
               "  --version         print the version\n"
               "\n"
               "Exit status:\n"
               "  0   connected (--connect, --status); disconnected (--disconnect);\n"
               "      the client ended (--quit); --help, --version\n"
               "  1   not connected (--connect, --status); still connected (--disconnect);\n"
               "      the client still runs (--quit)\n"
               "  2   nobody is signed in\n"
               "  3   no such line (or, without LINE, no line chosen yet)\n"
               "  4   no client is running, or it is quitting (--connect: the one started\n"
               "      did not answer)\n"
               "  5   a connect is still under way (--connect, --status), for example at\n"
               "      the tunnel's permission prompt\n"
               "  64  the arguments were not understood\n");
}

// An empty line is left out; fromMessage reads the missing key as an empty string, so the meaning
// survives the trip.
QJsonObject CommandLine::toMessage(const Request& request)
{
    QJsonObject message;
    for (const ActionName& name : kActions) {
        if (name.action == request.action)
            message.insert(QStringLiteral("command"), QString(name.message));
    }
    if (!request.line.isEmpty())
        message.insert(QStringLiteral("line"), request.line);
    return message;
}

CommandLine::Request CommandLine::fromMessage(const QJsonObject& message)
{
    const QString command = message.value(QStringLiteral("command")).toString();
    Request request;
    // Stays Usage when "command" is missing, not a string or not in the table.
    request.action = Action::Usage;
    for (const ActionName& name : kActions) {
        if (command == name.message)
            request.action = name.action;
    }
    // Only what changes the connection or reads it goes over the socket.
    if (request.action == Action::Help || request.action == Action::Version)
        request.action = Action::Usage;
    request.line = message.value(QStringLiteral("line")).toString();
    return request;
}

QString CommandLine::describe(const Request& request, const QJsonObject& answer)
{
    const QString state = answer.value(QStringLiteral("state")).toString();
    const QString line = answer.value(QStringLiteral("line")).toString();
    const bool signedIn = answer.value(QStringLiteral("signedIn")).toBool();
    const bool quitting = answer.value(QStringLiteral("quitting")).toBool();
    if (request.action == Action::Status && request.json) {
        // Must precede the normal object, which would report "running" as true.
        if (quitting)
            return notRunningJson();
        QJsonObject shown;
        shown.insert(QStringLiteral("running"), true);
        shown.insert(QStringLiteral("state"), state);
        // An empty value becomes JSON null, so the key is present either way.
        shown.insert(QStringLiteral("line"), line.isEmpty() ? QJsonValue() : QJsonValue(line));
        const QString lid = answer.value(QStringLiteral("lineId")).toString();
        shown.insert(QStringLiteral("lineId"), lid.isEmpty() ? QJsonValue() : QJsonValue(lid));
        shown.insert(QStringLiteral("signedIn"), signedIn);
        return QString::fromUtf8(QJsonDocument(shown).toJson(QJsonDocument::Compact))
            + QStringLiteral("\n");
    }
    const int exit = exitStatus(answer);
    // A quitting client answers with NoInstance, which no branch below words; Quit goes on, since
    // CommandClient has by then replaced "exit" with the result of its wait.
    if (quitting && request.action != Action::Quit)
        return QStringLiteral("Kestro VPN is quitting.\n");
    // Status is exempt because being signed out is part of what it reports.
    if (exit == NotSignedIn && request.action != Action::Status)
        return QStringLiteral("Not signed in: sign in in the Kestro VPN window first.\n");
    if (exit == NoSuchLine) {
        return request.line.isEmpty()
            ? QStringLiteral("No line chosen yet: name one, or choose one in the window.\n")
            : QStringLiteral("No line is called \"%1\".\n").arg(request.line);
    }
    switch (request.action) {
    case Action::Status:
        // The three values go in with one arg() call, so a "%3" inside a line's name is not taken
        // for a placeholder.
        return QStringLiteral("State: %1\nLine: %2\nSigned in: %3\n")
            .arg(state, line.isEmpty() ? QStringLiteral("none") : line, yesNo(signedIn));
    case Action::Connect:
        if (exit == Success)
            return QStringLiteral("Connected to %1.\n").arg(line);
        if (exit == StillConnecting)
            return QStringLiteral("Still connecting to %1; the connect goes on.\n").arg(line);
        return QStringLiteral("Not connected (%1).\n").arg(state);
    case Action::Disconnect:
        return exit == Success ? QStringLiteral("Disconnected.\n")
                               : QStringLiteral("Still %1.\n").arg(state);
    case Action::Quit:
        // The exit status says whether it ended within the wait.
        return exit == Success ? QStringLiteral("Kestro VPN has ended.\n")
                               : QStringLiteral("Kestro VPN was asked to quit but still runs.\n");
    default:
        return {};
    }
}

QJsonObject CommandLine::quittingAnswer()
{
    QJsonObject answer;
    answer.insert(QStringLiteral("exit"), NoInstance);
    answer.insert(QStringLiteral("state"), QStringLiteral("quitting"));
    answer.insert(QStringLiteral("quitting"), true);
    return answer;
}

QString CommandLine::notRunningJson()
{
    QJsonObject shown;
    shown.insert(QStringLiteral("running"), false);
    return QString::fromUtf8(QJsonDocument(shown).toJson(QJsonDocument::Compact))
        + QStringLiteral("\n");
}

int CommandLine::exitStatus(const QJsonObject& answer)
{
    const QJsonValue exit = answer.value(QStringLiteral("exit"));
    // A missing, non-numeric or fractional "exit" gives NotConnected, so an unreadable reply,
    // parsed to an empty object, never counts as success.
    return exit.isDouble() ? exit.toInt(NotConnected) : NotConnected;
}

} // namespace kestro
