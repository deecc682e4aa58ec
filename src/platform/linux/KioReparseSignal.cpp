/*
 * Broadcasts one signal over the session D-Bus and returns without waiting on any receiver; with
 * no bus connection it logs the reason and gives false.
 */
#include "platform/linux/KioReparseSignal.h"

#include "shared/DebugLog.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>

namespace kestro {

bool sendKioReparseSignal()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        // The settings are written all the same; programs started later read them.
        debugLog(lcPlatform(),
                 QStringLiteral("system proxy: no session bus to tell KDE programs: ")
                     + bus.lastError().message());
        return false;
    }
    QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/KIO/Scheduler"),
                                                     QStringLiteral("org.kde.KIO.Scheduler"),
                                                     QStringLiteral("reparseSlaveConfiguration"));
    // Gives the message one string argument, so its D-Bus signature is "s" rather than empty.
    signal << QString();
    // True means only that the message was queued; a signal gets no reply, so nothing shows
    // whether a program heard it.
    return bus.send(signal);
}

} // namespace kestro
