#include "core/CommandClient.h"

#include "core/SingleInstance.h"
#include "shared/AppVersion.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTextStream>
#include <QTimer>

namespace kestro {

namespace {

constexpr std::chrono::milliseconds kPoll { 100 };

// Waits between two looks, the event loop running meanwhile.
void pause()
{
    QEventLoop loop;
    QTimer::singleShot(kPoll, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

CommandClient::CommandClient(Seams seams)
    : m_seams(std::move(seams))
{
}

CommandClient::Seams CommandClient::standard()
{
    Seams seams;
    seams.serverName = SingleInstance::defaultServerName();
    seams.startClient = [] {
        QProcess client;
        client.setProgram(QCoreApplication::applicationFilePath());
        client.setArguments({});
        // The window's client outlives this command: its output must not keep
        // a shell's pipe (`$(kestro --connect)`) open.
        client.setStandardInputFile(QProcess::nullDevice());
        client.setStandardOutputFile(QProcess::nullDevice());
        client.setStandardErrorFile(QProcess::nullDevice());
        return client.startDetached();
    };
    return seams;
}

int CommandClient::run(const CommandLine::Request& request, QTextStream& out, QTextStream& err)
{
    switch (request.action) {
    case CommandLine::Action::Help:
        out << CommandLine::helpText();
        return CommandLine::Success;
    case CommandLine::Action::Version:
        out << QCoreApplication::applicationName() << " " << AppVersion::text() << "\n";
        return CommandLine::Success;
    case CommandLine::Action::Usage:
        err << "kestro: " << request.problem << "\n" << CommandLine::usage();
        return CommandLine::Usage;
    case CommandLine::Action::OpenWindow:
        return CommandLine::Usage; // not ours to run
    default:
        break;
    }

    SingleInstance instance(m_seams.serverName);
    if (request.action == CommandLine::Action::Connect
        && !instance.clientRunning(m_seams.connectWait)) {
        if (!m_seams.startClient || !m_seams.startClient()) {
            err << "kestro: could not start the client\n";
            return CommandLine::NoInstance;
        }
        const QDeadlineTimer deadline(m_seams.startWait);
        while (!instance.clientRunning(m_seams.connectWait) && !deadline.hasExpired())
            pause();
    }

    const QByteArray message
        = QJsonDocument(CommandLine::toMessage(request)).toJson(QJsonDocument::Compact);
    const bool changesConnection = request.action == CommandLine::Action::Connect
        || request.action == CommandLine::Action::Disconnect;
    const std::optional<QByteArray> reply
        = instance.ask(message, m_seams.connectWait,
                       changesConnection ? m_seams.waits.answer : m_seams.waits.quickAnswer);
    if (!reply) {
        // A script that reads --json always gets one object to read.
        if (request.json)
            out << CommandLine::notRunningJson();
        err << "kestro: no Kestro VPN client is running, or it did not answer\n";
        return CommandLine::NoInstance;
    }
    QJsonObject answer = QJsonDocument::fromJson(*reply).object();
    int exit = CommandLine::exitStatus(answer);
    if (exit == CommandLine::Usage) {
        // A client of another version that does not know this request.
        err << "kestro: the running client does not understand this request\n";
        return CommandLine::Usage;
    }
    if (request.action == CommandLine::Action::Quit) {
        // Answered once the client has gone, as the tray's Exit leaves it
        // (a client that was quitting already counts the same).
        const QDeadlineTimer deadline(m_seams.quitWait);
        bool running = instance.clientRunning(m_seams.connectWait);
        while (running && !deadline.hasExpired()) {
            pause();
            running = instance.clientRunning(m_seams.connectWait);
        }
        exit = running ? CommandLine::NotConnected : CommandLine::Success;
        answer.insert(QStringLiteral("exit"), exit);
    }
    out << CommandLine::describe(request, answer);
    return exit;
}

} // namespace kestro
