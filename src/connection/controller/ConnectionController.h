#pragma once

#include "connection/controller/ConnectionState.h"
#include "platform/TunnelCoreGrant.h"
#include "prefs/PreferencesSource.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>

namespace kestro {

class CoreLauncher;
class CoreNotListening;
class CorePortBusy;
class LineService;
class TunnelRefused;
class ScreenContext;

// Turns "connect" into a running core and keeps the four-valued state the
// home screen shows. Only the newest attempt counts: an answer that arrives
// for an attempt that was since stopped or replaced is dropped, so no stale
// answer can start a second core.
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

    ConnectionState state() const { return m_state; }

    QCoro::Task<> startVPN();
    QCoro::Task<> stopVPN();
    QCoro::Task<> restartVPN();

    // Ends the core and switches the proxy off, then quits with status 0.
    QCoro::Task<> exitApp(std::function<void(int)> quit);

signals:
    void stateChanged(kestro::ConnectionState state);

private:
    void setState(ConnectionState state);
    QCoro::Task<> connectAttempt(quint64 attempt, QString lid);
    void failAttempt(quint64 attempt, const QString& reason);
    void refuseAttempt(const CorePortBusy& busy);
    void refuseAttempt(const CoreNotListening& notListening);
    void refuseAttempt(const TunnelRefused& refused);
    void onCoreExited(int exitCode);

    CoreLauncher& m_launcher;
    LineService& m_service;
    PreferencesSource m_preferences;
    Inputs m_inputs;
    QPointer<ScreenContext> m_context;
    ConnectionState m_state = ConnectionState::Disconnected;
    quint64 m_attempt = 0;
};

} // namespace kestro
