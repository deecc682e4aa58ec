#pragma once

#include "connection/ConnectionStatus.h"
#include "connection/controller/ConnectOrigin.h"
#include "connection/controller/ConnectionController.h"
#include "connection/controller/CoreLauncher.h"
#include "connection/core/LinuxTunnelProgram.h"
#include "connection/lines/ConnectionMode.h"
#include "connection/lines/LineList.h"
#include "prefs/PreferencesSource.h"

#include <QCoroTask>
#include <QObject>

#include <memory>
#include <optional>

namespace kestro {

class LineService;
class ScreenContext;
class SystemFacts;
class TunnelGuard;

// The connection without a widget: the line list and choice, the connection
// mode, the core and the connection state. The app core owns it for the whole
// process, so a running core never depends on a page or window being alive.
class Connection : public QObject
{
    Q_OBJECT
public:
    // preferences: the store the lines, mode and controller keep and read
    // their settings in (the app core's).
    Connection(std::unique_ptr<LineService> service, CoreLauncher::Platform platform,
               PreferencesSource preferences, ScreenContext* context, QObject* parent = nullptr);
    ~Connection() override;

    // The state of the shipped client: real service, real core, this system.
    static std::unique_ptr<Connection> create(const SystemFacts& facts,
                                              PreferencesSource preferences, ScreenContext* context,
                                              QObject* parent = nullptr);

    LineList& lines() { return *m_lines; }
    ConnectionMode& mode() { return *m_mode; }
    ConnectionController& controller() { return *m_controller; }
    CoreLauncher& launcher() { return *m_launcher; }
    // What the tray and the desktop's notices say of the connection.
    ConnectionStatus& status() { return *m_status; }

    // What "connect" and "disconnect" mean, wherever they were asked for (the
    // window's button, the tray, the command line, the start-up): every
    // caller goes through these, so none can drift from the others.
    //
    // Connects `line` (the remembered one when empty). Another line than the
    // chosen one is chosen, remembered and reconnected; the chosen one
    // connects when disconnected or blocked (a new tunnel takes the guard
    // over) and is left as it is while connected or connecting. Completes
    // once the connect has been asked for.
    QCoro::Task<> connectLine(std::optional<LineList::Selection> line, ConnectOrigin origin);
    // Ends the connection, and a connect still under way (a permission prompt
    // included); while blocked, lifts the tunnel's guard. Nothing while
    // disconnected or disconnecting.
    QCoro::Task<> disconnect();
    // The one button: connects when disconnected, disconnects when connected
    // or blocked; while a connection is being made or ended it does nothing. Answers
    // whether it did something.
    bool toggle(ConnectOrigin origin);

    // Where a Linux tunnel program that died leaves its guard; owned from now on.
    void setTunnelGuard(std::unique_ptr<TunnelGuard> guard);
    // The Linux tunnel program this client may run as root, or why none.
    static LinuxTunnelProgram::Choice linuxTunnelProgram();

    // Loads the stored mode and lines and reloads the lines at each sign-in.
    void start();
    void dispose();

private:
    std::unique_ptr<LineService> m_service;
    std::unique_ptr<CoreLauncher> m_launcher;
    std::unique_ptr<LineList> m_lines;
    std::unique_ptr<ConnectionMode> m_mode;
    std::unique_ptr<ConnectionController> m_controller;
    std::unique_ptr<ConnectionStatus> m_status;
    std::unique_ptr<TunnelGuard> m_guard;
};

} // namespace kestro
