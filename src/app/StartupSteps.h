#pragma once

#include <QCoroTask>

#include <QWidget>

#include <functional>

namespace kestro {

class AppCore;
class CoreLauncher;
class ScreenContext;

// The start-up steps that belong to other subsystems. Each is optional: an
// empty step is skipped, so the routine runs while those subsystems are
// still being wired in, and tests can replace any of them.
struct StartupSteps
{
    // Copies the proxy core's executables and data files into place; waited for.
    std::function<QCoro::Task<>()> deployCoreResources;
    // Switches off a system proxy an earlier run left pointing at the core;
    // waited for.
    std::function<QCoro::Task<>()> resetSystemProxy;
    // Asks the service whether the stored login is still valid; not waited for.
    std::function<void()> startTokenRefresh;
    // Looks for a newer release and offers it in a dialog over the window;
    // not waited for, so neither the window nor the routine waits for the
    // update host.
    std::function<void()> checkUpdate;
    // Connects the remembered line when "Connect at start" is on, once
    // someone is signed in; not waited for.
    std::function<void()> connectAtStart;

    // The steps of the shipped client; messages of its service calls go to `context`.
    // Dialogs of the start-up steps open over `window`. The proxy reset goes
    // through `launcher`'s queue, so it never runs under a starting core.
    // The connect at start goes through `core`'s connection (none without).
    static StartupSteps standard(QWidget* window, ScreenContext* context, CoreLauncher* launcher,
                                 AppCore* core = nullptr);
};

} // namespace kestro
