#pragma once

#include "app/StartupSteps.h"
#include "prefs/PreferencesSource.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <memory>

namespace kestro {

class PreferencesStore;
class SystemFacts;

// The start-up routine the main window starts once, right after it is built.
// The window is usable throughout; nothing waits for this to finish.
// Owned through a shared_ptr, it stays alive until its routine has finished
// even if the window that started it goes first.
class Init : public std::enable_shared_from_this<Init>
{
public:
    static constexpr QSize kMinimumWindowSize { 800, 700 };

    Init(QWidget* window, const SystemFacts& facts, StartupSteps steps,
         PreferencesSource preferences = {});

    // Runs every step in order. A failing step ends the routine for this run,
    // logged and otherwise silent; it never throws.
    QCoro::Task<> initialize();

private:
    QCoro::Task<> _registerServices();
    QCoro::Task<> _loadSettings();
    void _checkUpdate();
    void _connectAtStart();

    void chooseInterfaceLanguage(PreferencesStore& prefs);
    void ensureDeviceId(PreferencesStore& prefs);

    QPointer<QWidget> m_window;
    const SystemFacts& m_facts;
    StartupSteps m_steps;
    PreferencesSource m_preferences;
};

} // namespace kestro
