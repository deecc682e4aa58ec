#pragma once

#include "connection/ConnectionStatus.h"
#include "connection/controller/ConnectionController.h"
#include "connection/controller/CoreLauncher.h"
#include "connection/lines/ConnectionMode.h"
#include "connection/lines/LineList.h"
#include "prefs/PreferencesSource.h"

#include <QObject>

#include <memory>

namespace kestro {

class LineService;
class ScreenContext;
class SystemFacts;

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
    ConnectionController& connection() { return *m_controller; }
    CoreLauncher& launcher() { return *m_launcher; }
    // What the tray and the desktop's notices say of the connection.
    ConnectionStatus& status() { return *m_status; }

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
};

} // namespace kestro
