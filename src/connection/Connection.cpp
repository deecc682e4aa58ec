#include "connection/Connection.h"

#include "connection/controller/ApiLineService.h"
#include "connection/controller/LineService.h"
#include "connection/controller/TunnelRefused.h"
#include "connection/core/CoreDeployment.h"
#include "connection/core/CoreFiles.h"
#include "connection/core/LinuxTunnelProgram.h"
#include "connection/core/TunnelGuard.h"
#include "platform/ProcessCommandRunner.h"
#include "platform/ProcessProbe.h"
#include "platform/SystemFacts.h"
#include "platform/TunnelCoreGrant.h"
#include "session/Session.h"
#include "shared/DebugLog.h"

#include <QCoreApplication>
#include <QPointer>

namespace kestro {

Connection::Connection(std::unique_ptr<LineService> service, CoreLauncher::Platform platform,
                       PreferencesSource preferences, ScreenContext* context, QObject* parent)
    : QObject(parent)
    , m_service(std::move(service))
    , m_launcher(std::make_unique<CoreLauncher>(std::move(platform)))
{
    const auto restart = [this]() -> QCoro::Task<> { co_await m_controller->restartVPN(); };
    m_lines = std::make_unique<LineList>(*m_service, preferences, restart);
    m_mode = std::make_unique<ConnectionMode>(
        preferences, [this] { return m_controller->state() == ConnectionState::Connected; },
        restart);
    ConnectionController::Inputs inputs {
        [this]() -> std::optional<QString> {
            const auto& selected = m_lines->selected();
            return selected ? std::optional<QString>(selected->lid) : std::nullopt;
        },
        [this] { return m_mode->value(); },
    };
    m_controller = std::make_unique<ConnectionController>(
        *m_launcher, *m_service, std::move(preferences), std::move(inputs), context);
    m_status = std::make_unique<ConnectionStatus>();
    m_status->follow(*m_controller, *m_lines);
}

Connection::~Connection() = default;

std::unique_ptr<Connection> Connection::create(const SystemFacts& facts,
                                               PreferencesSource preferences,
                                               ScreenContext* context, QObject* parent)
{
    const OsKind os = facts.os();
    auto arm = std::make_shared<bool>(false);
    if (os == OsKind::MacOS) {
        // Known long before the first connect; until then the x86-64 core is assumed.
        [](CommandRunner& runner, std::shared_ptr<bool> result) -> QCoro::Task<> {
            *result = co_await CoreFiles::queryArmMachine(runner);
        }(facts.commandRunner(), arm);
    }
    CoreLauncher::Platform platform;
    platform.os = os;
    platform.probe = ProcessProbe::create(os, facts.commandRunner());
    platform.pidFilePath = CorePidFile::defaultPath();
    platform.coreCommand = [os, arm](bool tunnelMode) {
        const QString appSupport = CoreDeployment::appSupportDirectory();
        if (os == OsKind::Linux && tunnelMode) {
            // Never the copy in the user's folder: whatever the user can
            // write must not run as root.
            const LinuxTunnelProgram::Choice choice = linuxTunnelProgram();
            if (choice.program.isEmpty()) {
                debugLog(lcConnection(), QStringLiteral("tunnel refused: ") + choice.refusal);
                throw TunnelRefused(TunnelGrant::Failed, choice.refusal);
            }
            return LinuxTunnelProgram::command(choice.program, appSupport, runningAsRoot());
        }
        return CoreFiles::launchCommand(os, tunnelMode, appSupport,
                                        CoreFiles::runningMacCoreDirectory(), *arm);
    };
    platform.tunnelSpeaksOnOutput = os == OsKind::Linux;
    auto connection = std::make_unique<Connection>(std::make_unique<ApiLineService>(context),
                                                   std::move(platform), std::move(preferences),
                                                   context, parent);
    if (os == OsKind::Linux) {
        // No time limit of its own: a release through pkexec may wait on a
        // person typing a password.
        connection->setTunnelGuard(std::make_unique<TunnelGuard>(TunnelGuard::linuxPlatform(
            &linuxTunnelProgram, std::make_shared<ProcessCommandRunner>())));
    }
    return connection;
}

LinuxTunnelProgram::Choice Connection::linuxTunnelProgram()
{
    return LinuxTunnelProgram::choose(
        LinuxTunnelProgram::factsFor(QCoreApplication::applicationDirPath()));
}

void Connection::setTunnelGuard(std::unique_ptr<TunnelGuard> guard)
{
    m_guard = std::move(guard);
    m_controller->setTunnelGuard(m_guard.get());
}

QCoro::Task<> Connection::connectLine(std::optional<LineList::Selection> line, ConnectOrigin origin)
{
    QPointer<Connection> self(this);
    const auto& chosen = m_lines->selected();
    if (line && (!chosen || chosen->lid != line->lid)) {
        // The origin goes with the reconnect: the list's own restart would
        // count as the window's, and its success would be told to no one.
        const bool changed = co_await m_lines->choose(line->lid, line->name);
        if (self && changed)
            co_await m_controller->restartVPN(origin);
        co_return;
    }
    // From Blocked too: the new tunnel program takes the guard over.
    const ConnectionState state = m_controller->state();
    if (state == ConnectionState::Disconnected || state == ConnectionState::Blocked)
        co_await m_controller->startVPN(origin);
}

QCoro::Task<> Connection::disconnect()
{
    const ConnectionState state = m_controller->state();
    // Blocked: the stop lifts the guard a dead tunnel program left.
    if (state == ConnectionState::Connected || state == ConnectionState::Connecting
        || state == ConnectionState::Blocked)
        co_await m_controller->stopVPN();
}

bool Connection::toggle(ConnectOrigin origin)
{
    switch (m_controller->state()) {
    case ConnectionState::Disconnected:
        connectLine(std::nullopt, origin);
        return true;
    case ConnectionState::Connected:
    case ConnectionState::Blocked:
        disconnect();
        return true;
    case ConnectionState::Connecting:
    case ConnectionState::Disconnecting:
        break;
    }
    return false;
}

void Connection::start()
{
    // Before the first connect can queue behind it: a core a killed run left
    // would hold the ports and keep a route out open.
    m_launcher->endLeftoverCore();
    m_controller->checkLeftGuard();
    connect(&Session::instance(), &Session::signedIn, this, [this] { m_lines->initLines(); });
    m_mode->initConnectionMode();
    m_lines->initLines();
}

void Connection::dispose()
{
    m_lines->dispose();
    m_mode->dispose();
}

} // namespace kestro
