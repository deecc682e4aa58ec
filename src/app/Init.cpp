#include "app/Init.h"

#include "locale/CurrentLocale.h"
#include "locale/LanguageList.h"
#include "platform/SystemFacts.h"
#include "prefs/PreferencesStore.h"
#include "prefs/Settings.h"
#include "shared/DebugLog.h"
#include "shared/StartupSpans.h"

#include <exception>

namespace kestro {

Init::Init(QWidget* window, const SystemFacts& facts, StartupSteps steps,
           PreferencesSource preferences)
    : m_window(window)
    , m_facts(facts)
    , m_steps(std::move(steps))
    , m_preferences(std::move(preferences))
{
}

QCoro::Task<> Init::initialize()
{
    // Empty when the caller owns this some other way and outlives the routine.
    const std::shared_ptr<Init> keepAlive = weak_from_this().lock();
    try {
        co_await _registerServices();
        co_await _loadSettings();
        _checkUpdate();
        _connectAtStart();
    } catch (const std::exception& error) {
        debugLog(lcApp(), QStringLiteral("start-up stopped: ") + QString::fromUtf8(error.what()));
    } catch (...) {
        debugLog(lcApp(), QStringLiteral("start-up stopped by an unknown error"));
    }
}

QCoro::Task<> Init::_registerServices()
{
    co_return;
}

QCoro::Task<> Init::_loadSettings()
{
    if (m_window)
        m_window->setMinimumSize(kMinimumWindowSize);

    {
        const StartupSpans::Scope span("preferences");
        PreferencesStore* prefs = co_await openPreferences(m_preferences);
        chooseInterfaceLanguage(*prefs);
        ensureDeviceId(*prefs);
    }
    if (m_steps.deployCoreResources) {
        const StartupSpans::Scope span("core files");
        co_await m_steps.deployCoreResources();
    }
    if (m_steps.resetSystemProxy) {
        const StartupSpans::Scope span("proxy reset");
        co_await m_steps.resetSystemProxy();
    }
    if (m_steps.startTokenRefresh) {
        const StartupSpans::Scope span("token refresh start");
        m_steps.startTokenRefresh();
    }
}

void Init::_checkUpdate()
{
    // Started, not waited for: its answer comes whenever the update host
    // gives one, and opens its own dialog.
    if (m_steps.checkUpdate)
        m_steps.checkUpdate();
}

void Init::_connectAtStart()
{
    // After the token refresh has started: the connect request waits for it
    // like every signed-in call.
    if (m_steps.connectAtStart)
        m_steps.connectAtStart();
}

void Init::chooseInterfaceLanguage(PreferencesStore& prefs)
{
    if (const auto stored = prefs.get(Settings::language)) {
        // A stored choice wins even if the system language changed since.
        CurrentLocale::instance().setLocale(LanguageList::localeAt(*stored));
        return;
    }
    const int index = LanguageList::indexForSystemTag(m_facts.preferredLanguageTag());
    CurrentLocale::instance().setLocale(LanguageList::localeAt(index));
    (void)prefs.set(Settings::language, index);
}

void Init::ensureDeviceId(PreferencesStore& prefs)
{
    const auto stored = prefs.get(Settings::deviceId);
    if (stored && !stored->isEmpty())
        return;
    // An empty identifier is stored as such and asked for again next start.
    (void)prefs.set(Settings::deviceId, m_facts.machineId());
}

} // namespace kestro
