// The command line's readers: the arguments a user types, the request line
// the running client reads from its socket, and the answer line the command
// line reads back. Whatever arrives, a request is one of the four the socket
// carries or refused, help and version never cross it, and an answer prints
// as text ending in a newline (--status --json: one JSON object with its
// four members).
//
// Input: one byte choosing the reader ('0' arguments, separated by lines
// holding only "--"; '1' a request line; '2' an answer line), then its bytes.
#include "FuzzSupport.h"

#include "core/CommandLine.h"

#include <QJsonDocument>
#include <QJsonObject>

using namespace kestro;
using fuzz::require;
using Action = CommandLine::Action;

namespace {

void arguments(const QByteArray& input)
{
    QStringList typed;
    for (QByteArray part : fuzz::splitParts(input)) {
        // The seeds stay plain text: a part's own last line end is no part
        // of the argument.
        if (part.endsWith('\n'))
            part.chop(1);
        typed << QString::fromUtf8(part);
    }
    const CommandLine::Request request = CommandLine::parse(typed);
    require((request.action == Action::Usage) != request.problem.isEmpty(),
            "refused arguments say why, and only they");
    require(!request.json || request.action == Action::Status, "--json goes with --status only");
    require(request.line.isEmpty() || request.action == Action::Connect,
            "only --connect names a line");
    if (request.action >= Action::Connect && request.action <= Action::Quit) {
        const CommandLine::Request sent = CommandLine::fromMessage(CommandLine::toMessage(request));
        require(sent.action == request.action && sent.line == request.line,
                "a request crosses the socket unchanged");
    }
}

void requestLine(const QByteArray& input)
{
    const CommandLine::Request request
        = CommandLine::fromMessage(QJsonDocument::fromJson(input).object());
    require(request.action == Action::Connect || request.action == Action::Disconnect
                || request.action == Action::Status || request.action == Action::Quit
                || request.action == Action::Usage,
            "the running client takes the four requests or refuses");
}

void answerLine(const QByteArray& input)
{
    const QJsonObject answer = QJsonDocument::fromJson(input).object();
    (void)CommandLine::exitStatus(answer);
    for (const Action action :
         { Action::Connect, Action::Disconnect, Action::Status, Action::Quit }) {
        for (const bool json : { false, true }) {
            if (json && action != Action::Status)
                continue;
            CommandLine::Request request;
            request.action = action;
            request.json = json;
            const QString text = CommandLine::describe(request, answer);
            require(text.endsWith(u'\n'), "an answer prints as whole lines");
            if (json) {
                const QJsonObject shown = QJsonDocument::fromJson(text.toUtf8()).object();
                const bool running = shown.value(QStringLiteral("running")).toBool();
                require(running ? shown.size() == 5 && shown.contains(QStringLiteral("state"))
                                && shown.contains(QStringLiteral("signedIn"))
                                : shown.size() == 1 && shown.contains(QStringLiteral("running")),
                        "--status --json prints its five members, or that none runs");
            }
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::silenceLogs();
    if (size < 1)
        return 0;
    const QByteArray input = fuzz::bytesOf(data + 1, size - 1);
    switch (data[0] % 3) {
    case 0:
        arguments(input);
        break;
    case 1:
        requestLine(input);
        break;
    default:
        answerLine(input);
        break;
    }
    return 0;
}
