#include "core/AppCore.h"

#include "connection/Connection.h"
#include "connection/controller/ConnectionController.h"
#include "connection/controller/CoreLauncher.h"
#include "core/ScreenRelay.h"
#include "core/SessionStates.h"
#include "event/AppConfig.h"
#include "event/EventBus.h"
#include "event/model/ExitAppEvent.h"
#include "platform/ProcessCommandRunner.h"
#include "platform/QuitSignals.h"
#include "platform/SystemFacts.h"
#include "platform/SystemQuitCommand.h"
#include "prefs/PreferencesStore.h"
#include "session/Session.h"
#include "shared/DebugLog.h"
#include "shared/StartupSpans.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>

namespace kestro {

namespace {

constexpr std::chrono::milliseconds kCoreGrace { 1000 };

} // namespace

AppCore::AppCore()
    : AppCore(Seams {})
{
}

AppCore::AppCore(Seams seams, QObject* parent)
    : QObject(parent)
    , m_facts(seams.facts ? *seams.facts : SystemFacts::current())
    , m_screen(new ScreenRelay(this))
    , m_quitSignals(new QuitSignals(this))
    , m_quit(seams.quit ? std::move(seams.quit) : [](int code) { QCoreApplication::exit(code); })
    , m_processWidePreferences(!seams.preferences)
    , m_preferences(seams.preferences ? std::move(seams.preferences)
                                      : [] { return PreferencesStore::open(); })
    , m_commands(seams.commands)
{
    if (!m_commands) {
        // Bounded like the teardown: a hung tool must not keep a log-out waiting.
        m_ownCommands = std::make_unique<ProcessCommandRunner>(kTeardownLimit);
        m_commands = m_ownCommands.get();
    }
    const StartupSpans::Scope span("connection");
    // The store reaches the connection from here only: the one place that
    // knows whether it is the process-wide store or a test's own.
    m_connection = seams.connection ? seams.connection(m_facts, m_preferences, m_screen)
                                    : Connection::create(m_facts, m_preferences, m_screen);
    m_states = new SessionStates(SessionStates::apiServices(m_screen), session(), m_screen,
                                 m_preferences, this);
}

AppCore::~AppCore()
{
    tearDownNow();
    savePreferencesNow();
    m_connection->dispose();
}

void AppCore::start()
{
    if (m_started)
        return;
    m_started = true;
    AppConfig::GLOBAL_EVENT_BUS().on<ExitAppEvent>(this,
                                                   [this](const ExitAppEvent&) { exitApp(); });
    // Whatever ends the event loop (the last window closing, a quit from the
    // system) passes here before the process goes.
    if (QCoreApplication* app = QCoreApplication::instance()) {
        connect(app, &QCoreApplication::aboutToQuit, this, [this] {
            // A token the service handed out may already have retired the
            // stored one: losing it would sign the user out at the next start.
            session().finishTokenWorkNow(kTeardownLimit);
            // Before the teardown, which may take its whole bound: what the
            // user changed must not depend on the session manager waiting.
            savePreferencesNow();
            tearDownNow();
        });
    }
    // A request to end from outside (a service manager, a terminal, the
    // session) quits the same way, through the application's end.
    if (m_quitSignals->install()) {
        connect(m_quitSignals, &QuitSignals::quitRequested, this, [this] { m_quit(0); });
    }
    const StartupSpans::Scope span("connection start");
    m_connection->start();
}

Session& AppCore::session() const
{
    return Session::instance();
}

void AppCore::attachScreen(ScreenContext* window)
{
    m_screen->attach(window);
}

QCoro::Task<> AppCore::exitApp()
{
    QPointer<AppCore> self(this);
    // A local, not a temporary inside the co_await: g++ 12 destroys such
    // temporaries twice.
    std::function<void(int)> quit = [self](int code) {
        if (!self)
            return;
        self->m_tornDown = true;
        self->m_quit(code);
    };
    co_await m_connection->controller().exitApp(std::move(quit));
}

void AppCore::tearDownNow()
{
    if (m_tornDown)
        return;
    m_tornDown = true;
    endConnectionNow();
}

void AppCore::endForSystemQuit()
{
    tearDownNow();
    if (m_systemQuitDone)
        return;
    m_systemQuitDone = true;
    QEventLoop loop;
    bool finished = false;
    QCoro::connect(SystemQuitCommand::run(m_facts.os(), *m_commands), &loop,
                   [&](SystemQuitCommand::Outcome) {
                       finished = true;
                       loop.quit();
                   });
    if (!finished)
        loop.exec();
}

void AppCore::savePreferencesNow()
{
    // Only a store that has loaded holds changes of this run. The process-wide
    // one is not asked for through open(), which would start loading it now.
    PreferencesStore* store = nullptr;
    if (m_processWidePreferences) {
        store = PreferencesStore::instance();
    } else {
        auto loaded = std::make_shared<QPointer<PreferencesStore>>();
        QCoro::connect(m_preferences(), this,
                       [loaded](PreferencesStore* ready) { *loaded = ready; });
        store = *loaded;
    }
    if (store)
        store->saveNow(kTeardownLimit);
}

void AppCore::endConnectionNow()
{
    CoreLauncher& launcher = m_connection->launcher();
    const bool connected = launcher.isCoreRunning()
        || m_connection->controller().state() != ConnectionState::Disconnected;
    // Nothing of ours to undo: a proxy the user set is none of our business.
    if (!connected)
        return;
    debugLog(lcApp(), QStringLiteral("stopping the core before the client ends"));
    QEventLoop loop;
    bool finished = false;
    QTimer::singleShot(kTeardownLimit - kCoreGrace, &loop, &QEventLoop::quit);
    std::function<void(int)> stayRunning = [](int) {};
    QCoro::connect(m_connection->controller().exitApp(std::move(stayRunning)), &loop, [&] {
        finished = true;
        loop.quit();
    });
    if (!finished)
        loop.exec();
    if (!finished)
        debugLog(lcApp(), QStringLiteral("the system proxy did not answer in time at exit"));
    launcher.endCoreNow(kCoreGrace);
}

} // namespace kestro
