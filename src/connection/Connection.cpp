#include "connection/Connection.h"

#include "connection/controller/ApiLineService.h"
#include "connection/controller/LineService.h"
#include "connection/core/CoreDeployment.h"
#include "connection/core/CoreFiles.h"
#include "connection/core/LinuxTunnelProgram.h"
#include "platform/ProcessProbe.h"
#include "platform/SystemFacts.h"
#include "platform/TunnelCoreGrant.h"
#include "session/Session.h"

#include <QCoreApplication>

#ifndef KESTRO_DEV_TUNNEL_PROGRAM
#define KESTRO_DEV_TUNNEL_PROGRAM ""
#endif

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
            const std::optional<QString> program = LinuxTunnelProgram::choose(
                LinuxTunnelProgram::installedPath(QCoreApplication::applicationDirPath()),
                QStringLiteral(KESTRO_DEV_TUNNEL_PROGRAM));
            if (!program)
                return CoreCommand {
                    LinuxTunnelProgram::installedPath(QCoreApplication::applicationDirPath()), {}
                };
            return LinuxTunnelProgram::command(*program, appSupport, runningAsRoot());
        }
        return CoreFiles::launchCommand(os, tunnelMode, appSupport,
                                        CoreFiles::runningMacCoreDirectory(), *arm);
    };
    platform.tunnelSpeaksOnOutput = os == OsKind::Linux;
    return std::make_unique<Connection>(std::make_unique<ApiLineService>(context),
                                        std::move(platform), std::move(preferences), context,
                                        parent);
}

void Connection::start()
{
    // Before the first connect can queue behind it: a core a killed run left
    // would hold the ports and keep a route out open.
    m_launcher->endLeftoverCore();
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
