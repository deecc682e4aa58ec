/*
 * Builds the line list, the mode and the core's controller and ties them together with callbacks:
 * the list and the mode can ask for a restart, and the controller reads the chosen line and mode
 * back when it connects. start() then subscribes to the event bus and does the first loading.
 */
#include "connection/HomeState.h"

#include "app/AppConfig.h"
#include "connection/controller/ApiLineService.h"
#include "connection/controller/LineService.h"
#include "event/EventBus.h"
#include "event/model/ExitAppEvent.h"
#include "event/model/UserLoggedInEvent.h"

#include <QCoreApplication>

namespace kestro {

HomeState::HomeState(std::unique_ptr<LineService> service, CoreLauncher::Platform platform,
                     ScreenContext* context, QObject* parent)
    : QObject(parent)
    , m_service(std::move(service))
    , m_launcher(std::make_unique<CoreLauncher>(std::move(platform)))
{
    // m_controller is still null here. The callbacks look it up through this when they run, so
    // none may be called before the constructor has assigned it.
    const auto restart = [this]() -> QCoro::Task<> { co_await m_controller->restartVPN(); };
    m_lines = std::make_unique<LineList>(*m_service, restart);
    m_mode = std::make_unique<ConnectionMode>(
        [this] { return m_controller->state() == ConnectionState::Connected; }, restart);
    ConnectionController::Inputs inputs{
        [this]() -> std::optional<QString> {
            const auto& selected = m_lines->selected();
            return selected ? std::optional<QString>(selected->lid) : std::nullopt;
        },
        [this] { return m_mode->value(); },
    };
    m_controller = std::make_unique<ConnectionController>(*m_launcher, *m_service,
                                                          std::move(inputs), context);
}

HomeState::~HomeState() = default;

void HomeState::start(std::function<void(int)> quit)
{
    EventBus& bus = AppConfig::GLOBAL_EVENT_BUS();
    bus.on<UserLoggedInEvent>(this, [this](const UserLoggedInEvent&) { m_lines->initLines(); });
    // quit is copied into the handler, since the event can arrive after start() has returned.
    bus.on<ExitAppEvent>(this, [this, quit](const ExitAppEvent&) { m_controller->exitApp(quit); });
    m_mode->initConnectionMode();
    m_lines->initLines();
}

void HomeState::dispose()
{
    m_lines->dispose();
    m_mode->dispose();
}

} // namespace kestro
