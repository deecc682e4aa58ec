#pragma once

#include "connection/controller/ConnectOrigin.h"

#include <QObject>

#include <functional>

namespace kestro {

class ConnectionController;
class ConnectionStatus;
class DesktopNotifications;

// Tells the desktop what became of the connection while the window is out
// of sight (hidden to the tray or minimised): a connection that dropped, a
// connect that failed, a connect started from the tray or the command line
// that succeeded, and traffic left blocked by a tunnel that ended. With the
// window in front its message bar says it, and the desktop is told nothing.
class ConnectionNotices : public QObject
{
    Q_OBJECT
public:
    // `notifications` and `status` must outlive this.
    ConnectionNotices(ConnectionController& controller, const ConnectionStatus& status,
                      DesktopNotifications& notifications, std::function<bool()> windowInFront,
                      QObject* parent = nullptr);

private:
    void onSucceeded(ConnectOrigin origin);
    void onFailed(const QString& message);
    void onDropped(const QString& message);
    void tell(const QString& summary, const QString& body);

    const ConnectionStatus& m_status;
    DesktopNotifications& m_notifications;
    std::function<bool()> m_windowInFront;
};

} // namespace kestro
