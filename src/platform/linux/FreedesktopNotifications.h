#pragma once

#include "platform/DesktopNotifications.h"

#include <QObject>
#include <QString>

#include <memory>

class QDBusConnection;

namespace kestro {

// Notices through the desktop's notification service on the session bus
// (org.freedesktop.Notifications, which GNOME, KDE and the notification
// daemons of other desktops serve). The call is sent without waiting for its
// answer; where no service runs, the bus answers with an error that is
// logged once. Each notice replaces the one before, so a flapping
// connection leaves one bubble rather than a pile.
class FreedesktopNotifications : public QObject, public DesktopNotifications
{
    Q_OBJECT
public:
    struct Identity
    {
        QString appName;
        // An icon name of the icon theme, or empty.
        QString iconName;
        // The desktop entry's id (without ".desktop"), or empty.
        QString desktopEntry;
    };

    // On the session bus, connected at the first notice.
    explicit FreedesktopNotifications(Identity identity, QObject* parent = nullptr);
    FreedesktopNotifications(Identity identity, const QDBusConnection& bus,
                             QObject* parent = nullptr);
    ~FreedesktopNotifications() override;

    void show(const QString& summary, const QString& body) override;

private:
    Identity m_identity;
    std::unique_ptr<QDBusConnection> m_bus;
    // The newest notice the service numbered, which the next one replaces.
    quint32 m_lastId = 0;
    bool m_failureLogged = false;
};

} // namespace kestro
