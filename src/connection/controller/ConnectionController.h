#pragma once

#include "connection/controller/ConnectOrigin.h"
#include "connection/controller/ConnectionState.h"
#include "platform/TunnelCoreGrant.h"
#include "prefs/PreferencesSource.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <functional>
#include <optional>

namespace kestro {

class CoreLauncher;
class CoreNotListening;
class CorePortBusy;
class LineService;
class TunnelGuard;
class TunnelRefused;
class ScreenContext;

// Turns "connect" into a running core and keeps the four-valued state the
// home screen shows. Only the newest attempt counts: an answer that arrives
// for an attempt that was since stopped or replaced is dropped, so no stale
// answer can start a second core. A core that ends on its own while
// connected is started once more after a short wait before the connection
// counts as dropped; one that ends again soon after is not retried.
class ConnectionController : public QObject
{
    Q_OBJECT
public:
    struct Inputs
    {
        std::function<std::optional<QString>()> selectedLid;
        std::function<QString()> connectionMode;
    };

    // `preferences`: where each attempt reads block-ads and the interface
    // mode, once: that one value chooses the request and the core.
    ConnectionController(CoreLauncher& launcher, LineService& service,
                         PreferencesSource preferences, Inputs inputs, ScreenContext* context,
                         QObject* parent = nullptr);

    // How long a core that ended on its own rests before it is started
    // again, and how long a restarted core must run before its end counts
    // as a new one that may be retried.
    struct RetryTiming
    {
        std::chrono::milliseconds wait { 1000 };
        std::chrono::milliseconds steadyAfter { 10000 };
    };

    ConnectionState state() const { return m_state; }
    void setRetryTiming(RetryTiming timing) { m_retryTiming = timing; }

    QCoro::Task<> startVPN(ConnectOrigin origin = ConnectOrigin::Window);
    QCoro::Task<> stopVPN();
    QCoro::Task<> restartVPN(ConnectOrigin origin = ConnectOrigin::Window);

    // Ends the core and switches the proxy off, then quits with status 0.
    // A tunnel guard left standing is lifted first (briefly waited for).
    QCoro::Task<> exitApp(std::function<void(int)> quit);

    // Where a tunnel program that ended without being stopped may have left
    // its guard (Linux); none elsewhere. It must outlive the controller.
    // While such a guard stands the state is Blocked, and a disconnect
    // lifts it.
    void setTunnelGuard(TunnelGuard* guard);
    // At start-up: a guard that an earlier run left, with no program of its
    // own running, shows as Blocked.
    void checkLeftGuard();

signals:
    void stateChanged(kestro::ConnectionState state);
    // A connect reached "connected" (a retried core coming back is no new connect).
    void connectSucceeded(kestro::ConnectOrigin origin);
    // A connect ended without a connection; `message` is what the window's
    // message bar was told, empty when the service layer reported it itself.
    // Sent before the state falls back to disconnected.
    void connectFailed(kestro::ConnectOrigin origin, const QString& message);
    // A connection ended without being asked to, and a retry did not bring
    // it back. Sent before the state falls back to disconnected.
    void connectionDropped(const QString& message);
    // The state became Blocked: a tunnel's guard stands with no program
    // behind it (after a drop or failure, at start-up, or when lifting it
    // failed); `message` says so and what lifts it.
    void trafficBlocked(const QString& message);

private:
    void setState(ConnectionState state);
    // Each attempt carries who asked for it to its outcome.
    QCoro::Task<> connectAttempt(quint64 attempt, QString lid, ConnectOrigin origin);
    // `message`: what the user is told; empty when the service layer told them.
    void failAttempt(quint64 attempt, ConnectOrigin origin, const QString& reason,
                     const QString& message = QString());
    void refuseAttempt(ConnectOrigin origin, const CorePortBusy& busy);
    void refuseAttempt(ConnectOrigin origin, const CoreNotListening& notListening);
    void refuseAttempt(ConnectOrigin origin, const TunnelRefused& refused);
    void reportFailure(ConnectOrigin origin, const QString& message);
    void onCoreExited(int exitCode);
    // asked: the user's disconnect, which lifts a guard left standing; a
    // stop after a failure leaves it and shows Blocked.
    QCoro::Task<> stop(bool asked);
    // After a failed attempt whose program the launcher has ended.
    void fallBack();
    void enterBlocked(const QString& message);
    QCoro::Task<> retryCore(quint64 attempt);
    void dropConnection();

    CoreLauncher& m_launcher;
    LineService& m_service;
    PreferencesSource m_preferences;
    Inputs m_inputs;
    QPointer<ScreenContext> m_context;
    ConnectionState m_state = ConnectionState::Disconnected;
    quint64 m_attempt = 0;
    // Who asked for attempt m_attempt, for a core that ends while it is
    // being made (no outcome of the attempt's own reports that).
    ConnectOrigin m_attemptOrigin = ConnectOrigin::Window;
    // What the running core was started with, for its one restart.
    QString m_configuration;
    bool m_tunnelMode = false;
    RetryTiming m_retryTiming;
    QTimer m_retryTimer;
    // When the newest restart brought the core back, if it did in this connection.
    std::optional<std::chrono::steady_clock::time_point> m_restartedAt;
    // Between a core's unexpected end and the outcome of its restart.
    bool m_retrying = false;
    TunnelGuard* m_guard = nullptr;
};

} // namespace kestro
