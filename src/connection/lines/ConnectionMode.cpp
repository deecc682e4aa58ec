/*
 * Keeps the chosen mode in memory and in the preferences, announces it through changed(), and
 * restarts the connection when a choice alters it.
 */
#include "connection/lines/ConnectionMode.h"

#include "prefs/PreferencesStore.h"
#include "prefs/Settings.h"

namespace kestro {

ConnectionMode::ConnectionMode(PreferencesSource preferences, std::function<bool()> isConnected,
                               std::function<QCoro::Task<>()> restartVPN, QObject* parent)
    : QObject(parent)
    , m_preferences(std::move(preferences))
    , m_isConnected(std::move(isConnected))
    , m_restartVPN(std::move(restartVPN))
{
}

QCoro::Task<> ConnectionMode::initConnectionMode()
{
    PreferencesStore* prefs = co_await openPreferences(m_preferences);
    const auto stored = prefs->getString(Settings::connectionMode.key);
    // m_disposed is read after the wait, because the screen may have gone while the preferences
    // were opening.
    if (stored && *stored != m_value && !m_disposed) {
        m_value = *stored;
        emit changed(m_value);
    }
}

QCoro::Task<> ConnectionMode::selectConnectionMode(QString mode)
{
    PreferencesStore* prefs = co_await openPreferences(m_preferences);
    (void)prefs->set(Settings::connectionMode, mode);
    const QString previous = m_value;
    m_value = mode;
    emit changed(m_value);
    // Choosing the current mode again still stores and announces it, but does not interrupt a
    // running connection.
    if (previous != mode && m_isConnected())
        co_await m_restartVPN();
}

} // namespace kestro
