#pragma once

#include "platform/DesktopNotifications.h"

#include <QHash>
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
// connection leaves one bubble rather than a pile: the service numbers a
// notice only in its answer, so one sent before the answer of the one before
// cannot name it, and the older is closed once its number comes.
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

    // Notices whose answer (their number) has not come yet.
    int pendingAnswers() const { return static_cast<int>(m_pending.size()); }

private:
    void onAnswer(quint64 sequence, quint32 id);
    void close(quint32 id);

    Identity m_identity;
    std::unique_ptr<QDBusConnection> m_bus;
    // The newest notice the service numbered, which the next one replaces.
    quint32 m_lastId = 0;
    // The number of the newest notice sent, and, for each one still without
    // an answer, the number it was sent to replace.
    quint64 m_sent = 0;
    QHash<quint64, quint32> m_pending;
    bool m_failureLogged = false;
};

} // namespace kestro
