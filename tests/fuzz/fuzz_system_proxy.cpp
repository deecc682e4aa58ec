// What the system's proxy tools print, as each system's proxy reads it:
// gsettings on Linux, networksetup on macOS (also at a system quit), reg.exe
// on Windows. Whatever they print, the client switches a proxy off only when
// it points at the core's own address: a proxy the user set survives.
//
// Input: one byte choosing the system ('0' Linux, '1' macOS, '2' Windows,
// '3' the macOS quit command, '4' KDE's kioslaverc through kreadconfig5), then the answers to the
// commands in the order they are run, separated by lines holding only "--". An answer starting with
// '!' is a failed command with the rest on standard error; once the answers run out, commands
// cannot start.
#include "FinishedTask.h"
#include "ScriptedAnswers.h"

#include "platform/SystemProxy.h"
#include "platform/SystemQuitCommand.h"
#include "platform/linux/KdeSystemProxy.h"
#include "platform/linux/LinuxSystemProxy.h"
#include "platform/macos/MacSystemProxy.h"
#include "platform/windows/WindowsSystemProxy.h"
#include "support/FakeSystemFacts.h"

#include <map>
#include <memory>

using namespace kestro;
using fuzz::finished;
using fuzz::require;
using Runner = test::FakeSystemFacts::ScriptedRunner;

namespace {

// A runner that answers every command from the script, first answer first.
struct ScriptedSystem
{
    explicit ScriptedSystem(const QList<QByteArray>& answers)
    {
        fuzz::answerInOrder(runner, answers);
    }

    Runner runner;
};

// KDE's settings stand beside the three systems as a fourth reader.
constexpr int kKde = 4;

std::unique_ptr<SystemProxy> proxyFor(int system, CommandRunner& runner)
{
    if (system == kKde)
        return std::make_unique<KdeSystemProxy>(runner, 5, [] {});
    switch (static_cast<OsKind>(system)) {
    case OsKind::MacOS:
        return std::make_unique<MacSystemProxy>(runner);
    case OsKind::Windows:
        return std::make_unique<WindowsSystemProxy>(runner);
    case OsKind::Linux:
        break;
    }
    // A desktop other than KDE: GNOME's settings.
    return std::make_unique<LinuxSystemProxy>(runner);
}

void checkEndpoint(const ProxyEndpoint& endpoint)
{
    if (endpoint.isCoreAddress())
        require(endpoint.host == QLatin1String("127.0.0.1"), "only 127.0.0.1 is the core");
}

// An address as the settings store it: host and port, the port digits.
void checkAddressParse(const QByteArray& text)
{
    const std::optional<ProxyEndpoint> endpoint = ProxyEndpoint::parse(QString::fromUtf8(text));
    if (!endpoint)
        return;
    require(!endpoint->host.isEmpty() && !endpoint->port.isEmpty(),
            "an address has a host and a port");
    // Written back as host:port it reads the same (a host that itself starts
    // with the scheme loses it, as it would on the first reading).
    if (!endpoint->host.startsWith(QLatin1String("http://")))
        require(ProxyEndpoint::parse(endpoint->host + u':' + endpoint->port) == endpoint,
                "an address reads back as itself");
}

// KDE's "scheme://host port": a host without spaces and a numeric port, and
// written back in KDE's form it reads the same.
void checkKdeAddress(const QByteArray& text)
{
    const std::optional<ProxyEndpoint> endpoint
        = KdeSystemProxy::parseAddress(QString::fromUtf8(text));
    if (!endpoint)
        return;
    require(!endpoint->host.isEmpty() && !endpoint->host.contains(u' '),
            "a KDE address has one host");
    require(!endpoint->port.isEmpty()
                && std::all_of(endpoint->port.cbegin(), endpoint->port.cend(),
                               [](QChar c) { return c.isDigit(); }),
            "a KDE address has a numeric port");
    require(KdeSystemProxy::parseAddress(
                KdeSystemProxy::formatAddress(QStringLiteral("http"), *endpoint))
                == endpoint,
            "a KDE address reads back as itself");
}

// The command that switches each system's proxy off, as its proxy runs it.
const QStringList& switchOffCommand(int os)
{
    static const std::map<int, QStringList> commands = [] {
        std::map<int, QStringList> found;
        for (const int system : { static_cast<int>(OsKind::Linux), static_cast<int>(OsKind::MacOS),
                                  static_cast<int>(OsKind::Windows), kKde }) {
            Runner recorder;
            recorder.answer = [](const QString&, const QStringList&) {
                return CommandResult {
                    .started = true, .exitCode = 0, .standardOutput = {}, .standardError = {}
                };
            };
            finished(proxyFor(system, recorder)->setEnabled(false));
            found[system] = recorder.calls.last();
        }
        return found;
    }();
    return commands.at(os);
}

void checkProxy(int os, const QList<QByteArray>& answers)
{
    ScriptedSystem forEnabled(answers);
    const bool enabled = finished(proxyFor(os, forEnabled.runner)->isEnabled());
    const bool firstAnswered = !answers.isEmpty() && !answers.first().startsWith('!');
    require(!enabled || firstAnswered, "a failed query never reads as a proxy that is on");

    ScriptedSystem forServer(answers);
    const std::optional<ProxyEndpoint> server
        = finished(proxyFor(os, forServer.runner)->activeServer());
    require(!server || firstAnswered, "a failed query never gives a server");
    if (server)
        checkEndpoint(*server);
    const bool pointsAtCore = server && server->isCoreAddress();

    const QStringList& switchOff = switchOffCommand(os);

    ScriptedSystem forSwitch(answers);
    const bool switched = finished(proxyFor(os, forSwitch.runner)->switchOffIfPointingAtCore());
    const bool askedToSwitch = forSwitch.runner.calls.contains(switchOff);
    require(askedToSwitch == pointsAtCore,
            "the proxy is switched off exactly when it is the core's");
    require(!switched || askedToSwitch, "a switch-off that did not run does not count");
}

void checkQuitCommand(const QList<QByteArray>& answers)
{
    ScriptedSystem forServer(answers);
    const std::optional<ProxyEndpoint> server
        = finished(MacSystemProxy(forServer.runner).activeServer());
    const bool pointsAtCore = server && server->isCoreAddress();

    ScriptedSystem atQuit(answers);
    const SystemQuitCommand::Outcome outcome
        = finished(SystemQuitCommand::run(OsKind::MacOS, atQuit.runner));
    const std::optional<SystemQuitCommand::Command> command
        = SystemQuitCommand::forSystem(OsKind::MacOS);
    const QStringList switchOff = QStringList { command->program } + command->arguments;
    if (pointsAtCore) {
        require(outcome == SystemQuitCommand::Outcome::Ran, "the core's proxy is switched off");
        require(atQuit.runner.calls.last() == switchOff, "the switch-off is the last command");
    } else {
        require(outcome == SystemQuitCommand::Outcome::ProxyNotOurs,
                "anything but the core's proxy is left alone");
        require(!atQuit.runner.calls.contains(switchOff), "a proxy not ours is never switched off");
    }

    for (const OsKind os : { OsKind::Linux, OsKind::Windows }) {
        ScriptedSystem elsewhere(answers);
        require(finished(SystemQuitCommand::run(os, elsewhere.runner))
                        == SystemQuitCommand::Outcome::NoneForThisSystem
                    && elsewhere.runner.calls.isEmpty(),
                "only macOS runs anything at a quit");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::silenceLogs();
    if (size < 1)
        return 0;
    const QList<QByteArray> answers = fuzz::splitParts(fuzz::bytesOf(data + 1, size - 1));
    switch (data[0] == '4' ? kKde : data[0] % 4) {
    case 0:
        checkProxy(static_cast<int>(OsKind::Linux), answers);
        break;
    case 1:
        checkProxy(static_cast<int>(OsKind::MacOS), answers);
        break;
    case 2:
        checkProxy(static_cast<int>(OsKind::Windows), answers);
        break;
    case kKde:
        checkProxy(kKde, answers);
        break;
    default:
        checkQuitCommand(answers);
        break;
    }
    for (const QByteArray& answer : answers) {
        checkAddressParse(answer.trimmed());
        checkKdeAddress(answer);
    }
    return 0;
}
