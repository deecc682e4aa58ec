#include "platform/linux/FreedesktopNotifications.h"

#include "shared/DebugLog.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QPointer>
#include <QVariantMap>

namespace kestro {

namespace {

// The service answers at once or not at all; the answer only carries the
// number of the notice.
constexpr int kAnswerTimeoutMs = 5000;
// The desktop's own choice of how long a notice stays.
constexpr int kDesktopDefaultTimeout = -1;

} // namespace

FreedesktopNotifications::FreedesktopNotifications(Identity identity, QObject* parent)
    : QObject(parent)
    , m_identity(std::move(identity))
{
}

FreedesktopNotifications::FreedesktopNotifications(Identity identity, const QDBusConnection& bus,
                                                   QObject* parent)
    : QObject(parent)
    , m_identity(std::move(identity))
    , m_bus(std::make_unique<QDBusConnection>(bus))
{
}

FreedesktopNotifications::~FreedesktopNotifications() = default;

void FreedesktopNotifications::show(const QString& summary, const QString& body)
{
    // The bus is looked for at the first notice, not at the start.
    if (!m_bus)
        m_bus = std::make_unique<QDBusConnection>(QDBusConnection::sessionBus());
    if (!m_bus->isConnected()) {
        if (!m_failureLogged)
            debugLog(lcPlatform(), QStringLiteral("notifications: no session bus"));
        m_failureLogged = true;
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"),
        QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    QVariantMap hints;
    if (!m_identity.desktopEntry.isEmpty())
        hints.insert(QStringLiteral("desktop-entry"), m_identity.desktopEntry);
    // A service that reads markup in the body would take a line or program
    // name for tags.
    call << m_identity.appName << m_lastId << m_identity.iconName << summary << body.toHtmlEscaped()
         << QStringList() << hints << kDesktopDefaultTimeout;
    // Never a blocking call: a service that hangs must not freeze the client.
    auto* watcher = new QDBusPendingCallWatcher(m_bus->asyncCall(call, kAnswerTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this](QDBusPendingCallWatcher* finished) {
                finished->deleteLater();
                const QDBusPendingReply<quint32> reply = *finished;
                if (reply.isError()) {
                    if (!m_failureLogged)
                        debugLog(lcPlatform(),
                                 QStringLiteral("notifications: not shown: ")
                                     + reply.error().message());
                    m_failureLogged = true;
                    return;
                }
                m_lastId = reply.value();
            });
}

} // namespace kestro
