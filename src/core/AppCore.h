#pragma once

#include "prefs/PreferencesSource.h"

#include <QCoroTask>
#include <QObject>

#include <chrono>
#include <functional>
#include <memory>

namespace kestro {

class CommandRunner;
class Connection;
class QuitSignals;
class ScreenContext;
class ScreenRelay;
class Session;
class SessionStates;
class SystemFacts;

// What lives as long as the process: the platform facts, the connection (its
// core, line list and system proxy) and the way the process ends. Created
// before any window; pages and controllers get what they use from it through
// their constructors. It, not a page, ends the core and switches the proxy
// off, whichever way the process ends.
class AppCore : public QObject
{
    Q_OBJECT
public:
    // How long the teardown at the end of the process may hold it up.
    static constexpr std::chrono::milliseconds kTeardownLimit { 3000 };

    struct Seams
    {
        // The running machine when null; not owned.
        const SystemFacts* facts = nullptr;
        // The connection over the real service, core and proxy when empty;
        // given the facts, the preferences below and where to report.
        std::function<std::unique_ptr<Connection>(const SystemFacts&, PreferencesSource,
                                                  ScreenContext*)>
            connection;
        // QCoreApplication::exit when empty.
        std::function<void(int)> quit;
        // The process-wide store when empty.
        PreferencesSource preferences;
        // Runs the command of a quit from the system; real processes when
        // null. Not owned.
        CommandRunner* commands = nullptr;
    };

    // The shipped client: this machine, the real service, core and proxy.
    AppCore();
    explicit AppCore(Seams seams, QObject* parent = nullptr);
    // Runs the teardown if nothing ran it before.
    ~AppCore() override;

    // Loads the stored connection choices and the cached lines, and takes the
    // exit event and the end of the application; once, before the window.
    void start();

    const SystemFacts& facts() const { return m_facts; }
    // The preferences store, loaded once for the process; what pages and the
    // start-up routine read and write settings through.
    PreferencesSource preferences() const { return m_preferences; }
    Connection& connection() const { return *m_connection; }
    // Who is signed in, and the period each signed-in call belongs to.
    Session& session() const;
    // What the signed-in pages show (account, devices, plans) and the
    // service calls of every page and screen, for the process.
    SessionStates& states() const { return *m_states; }
    // Where the core's service calls report: the attached window, if any.
    ScreenRelay& screen() const { return *m_screen; }
    void attachScreen(ScreenContext* window);

    // The tray's Exit: ends the core, switches the proxy off, then quits with 0.
    QCoro::Task<> exitApp();
    // The same teardown without quitting, for when the event loop has stopped
    // (the application is quitting, a signal, the session ending): blocks for
    // at most kTeardownLimit. Runs once; later calls return at once.
    void tearDownNow();
    bool isTornDown() const { return m_tornDown; }
    // The teardown's work, for when the end is announced but may still be
    // called off (the session asks to save before logging out): it can run
    // again, after a new connection, and does nothing while disconnected.
    void endConnectionNow();
    // A quit from the system (not the tray's Exit): the teardown, then what
    // the system needs switched off once more (platform/SystemQuitCommand),
    // waited for before the process goes. Blocks; runs once.
    void endForSystemQuit();
    // Writes the settings changes that have not reached the disk or the
    // credential storage (a save that failed on a full disk), bounded; the
    // end of the process runs it, whichever way it comes.
    void savePreferencesNow();

private:
    const SystemFacts& m_facts;
    ScreenRelay* m_screen;
    QuitSignals* m_quitSignals;
    std::unique_ptr<Connection> m_connection;
    SessionStates* m_states = nullptr;
    std::function<void(int)> m_quit;
    // Set before m_preferences takes the seam over.
    bool m_processWidePreferences;
    PreferencesSource m_preferences;
    bool m_started = false;
    CommandRunner* m_commands;
    std::unique_ptr<CommandRunner> m_ownCommands;
    bool m_tornDown = false;
    bool m_systemQuitDone = false;
};

} // namespace kestro
