#pragma once

#include "connection/controller/ConnectionController.h"
#include "connection/controller/CoreLauncher.h"
#include "connection/lines/ConnectionMode.h"
#include "connection/lines/LineList.h"

#include <QObject>

#include <memory>

namespace kestro {

class LineService;
class ScreenContext;

// Everything the home screen shows and drives, without a widget: the line
// list and choice, the connection mode, the core and the connection state.
// It lives as long as the main window and hears the app-wide events.
class HomeState : public QObject
{
    Q_OBJECT
public:
    HomeState(std::unique_ptr<LineService> service, CoreLauncher::Platform platform,
              ScreenContext* context, QObject* parent = nullptr);
    ~HomeState() override;

    // The state of the shipped client: real service, real core, this system.
    static std::unique_ptr<HomeState> create(ScreenContext* context, QObject* parent = nullptr);

    LineList& lines() { return *m_lines; }
    ConnectionMode& mode() { return *m_mode; }
    ConnectionController& connection() { return *m_controller; }
    CoreLauncher& launcher() { return *m_launcher; }

    // Loads the stored mode and lines and subscribes to sign-in and exit.
    void start(std::function<void(int)> quit);
    void dispose();

private:
    std::unique_ptr<LineService> m_service;
    std::unique_ptr<CoreLauncher> m_launcher;
    std::unique_ptr<LineList> m_lines;
    std::unique_ptr<ConnectionMode> m_mode;
    std::unique_ptr<ConnectionController> m_controller;
};

} // namespace kestro
