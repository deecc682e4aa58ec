/*
 * Turns the controller's signals into desktop notices. The success, failure and drop handlers put
 * the line's name in the summary when the status has one, and every notice ends in tell(), which
 * asks at that moment whether the window is in front. Nothing is queued: a notice held back then
 * does not appear when the window is hidden later.
 */
#include "connection/ConnectionNotices.h"

#include "connection/ConnectionStatus.h"
#include "connection/controller/ConnectionController.h"
#include "l10n/S.h"
#include "platform/DesktopNotifications.h"

namespace kestro {

ConnectionNotices::ConnectionNotices(ConnectionController& controller,
                                     const ConnectionStatus& status,
                                     DesktopNotifications& notifications,
                                     std::function<bool()> windowInFront, QObject* parent)
    : QObject(parent)
    , m_status(status)
    , m_notifications(notifications)
    , m_windowInFront(std::move(windowInFront))
{
    // The controller is not stored. With this object as the context of each connect, Qt ends the
    // connections when either side is destroyed.
    connect(&controller, &ConnectionController::connectSucceeded, this,
            &ConnectionNotices::onSucceeded);
    // The origin is ignored here: unlike a success, a failure is told even when the connect came
    // from the window, which may have been hidden since.
    connect(&controller, &ConnectionController::connectFailed, this,
            [this](ConnectOrigin, const QString& message) { onFailed(message); });
    connect(&controller, &ConnectionController::connectionDropped, this,
            &ConnectionNotices::onDropped);
    // After the drop or failure it follows, and in its place once told: the
    // block is what the user must act on.
    connect(&controller, &ConnectionController::trafficBlocked, this,
            [this](const QString& message) { tell(S::current().traffic_blocked(), message); });
}

void ConnectionNotices::onSucceeded(ConnectOrigin origin)
{
    // Who pressed connect in the window sees it there, whatever happens later.
    if (origin == ConnectOrigin::Window)
        return;
    const QString& line = m_status.lineName();
    tell(line.isEmpty() ? S::current().Connected() : S::current().notice_connected_to().arg(line),
         QString());
}

void ConnectionNotices::onFailed(const QString& message)
{
    const QString& line = m_status.lineName();
    tell(line.isEmpty() ? S::current().connection_failed()
                        : S::current().notice_connect_failed_to().arg(line),
         message);
}

void ConnectionNotices::onDropped(const QString& message)
{
    const QString& line = m_status.lineName();
    tell(line.isEmpty() ? S::current().connection_dropped()
                        : S::current().notice_dropped_from().arg(line),
         message);
}

void ConnectionNotices::tell(const QString& summary, const QString& body)
{
    // An empty function counts as not in front, so the notice is shown; calling it unchecked would
    // throw std::bad_function_call.
    if (m_windowInFront && m_windowInFront())
        return;
    m_notifications.show(summary, body);
}

} // namespace kestro
