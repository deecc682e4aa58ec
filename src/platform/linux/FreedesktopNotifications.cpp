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
const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");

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
    QDBusMessage call
        = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    QVariantMap hints;
    if (!m_identity.desktopEntry.isEmpty())
        hints.insert(QStringLiteral("desktop-entry"), m_identity.desktopEntry);
    // A service that reads markup in the body would take a line or program
    // name for tags.
    call << m_identity.appName << m_lastId << m_identity.iconName << summary << body.toHtmlEscaped()
         << QStringList() << hints << kDesktopDefaultTimeout;
    const quint64 sequence = ++m_sent;
    m_pending.insert(sequence, m_lastId);
    // Never a blocking call: a service that hangs must not freeze the client.
    auto* watcher = new QDBusPendingCallWatcher(m_bus->asyncCall(call, kAnswerTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, sequence](QDBusPendingCallWatcher* finished) {
                finished->deleteLater();
                const QDBusPendingReply<quint32> reply = *finished;
                if (!reply.isError()) {
                    onAnswer(sequence, reply.value());
                    return;
                }
                m_pending.remove(sequence);
                if (!m_failureLogged)
                    debugLog(lcPlatform(),
                             QStringLiteral("notifications: not shown: ")
                                 + reply.error().message());
                m_failureLogged = true;
            });
}

void FreedesktopNotifications::onAnswer(quint64 sequence, quint32 id)
{
    m_pending.remove(sequence);
    if (sequence == m_sent) {
        m_lastId = id;
        return;
    }
    // A later notice went out while this number was unknown and could not
    // name it: this bubble would stay beside the newer one. A notice that
    // replaces another keeps its number, so when a later notice was sent to
    // replace this very number (or the newest answered holds it), the
    // bubble already shows the newer text.
    if (id == m_lastId)
        return;
    for (auto it = m_pending.cbegin(); it != m_pending.cend(); ++it) {
        if (it.key() > sequence && it.value() == id)
            return;
    }
    close(id);
}

void FreedesktopNotifications::close(quint32 id)
{
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface,
                                                       QStringLiteral("CloseNotification"));
    call << id;
    // Its answer says nothing worth waiting for.
    call.setAutoStartService(false);
    m_bus->send(call);
}

} // namespace kestro
