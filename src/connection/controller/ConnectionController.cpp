#include "connection/controller/ConnectionController.h"

#include "connection/controller/CoreLaunchFailed.h"
#include "connection/controller/CoreLauncher.h"
#include "connection/controller/CoreNotListening.h"
#include "connection/controller/CorePortBusy.h"
#include "connection/controller/LineService.h"
#include "connection/controller/TunnelRefused.h"
#include "connection/core/CoreConfigCheck.h"
#include "connection/core/TunnelGuard.h"
#include "l10n/S.h"
#include "prefs/InterfaceMode.h"
#include "prefs/PreferencesStore.h"
#include "prefs/Settings.h"
#include "shared/DebugLog.h"
#include "shared/ScreenContext.h"

#include <exception>

namespace kestro {

namespace {

QString launchFailureMessage(CoreLaunchFailed::Reason reason)
{
    switch (reason) {
    case CoreLaunchFailed::Reason::CoreMissing:
        return S::current().core_missing();
    case CoreLaunchFailed::Reason::TunnelProgramMissing:
        return S::current().tunnel_program_missing();
    case CoreLaunchFailed::Reason::NoPipe:
        break;
    }
    return S::current().core_start_failed();
}

} // namespace

ConnectionController::ConnectionController(CoreLauncher& launcher, LineService& service,
                                           PreferencesSource preferences, Inputs inputs,
                                           ScreenContext* context, QObject* parent)
    : QObject(parent)
    , m_launcher(launcher)
    , m_service(service)
    , m_preferences(std::move(preferences))
    , m_inputs(std::move(inputs))
    , m_context(context)
{
    connect(&m_launcher, &CoreLauncher::coreExitedUnexpectedly, this,
            &ConnectionController::onCoreExited);
    m_retryTimer.setSingleShot(true);
    connect(&m_retryTimer, &QTimer::timeout, this, [this] { retryCore(m_attempt); });
}

void ConnectionController::setState(ConnectionState state)
{
    m_state = state;
    emit stateChanged(state);
}

QCoro::Task<> ConnectionController::startVPN(ConnectOrigin origin)
{
    const quint64 attempt = ++m_attempt;
    m_attemptOrigin = origin;
    m_retrying = false;
    m_retryTimer.stop();
    m_restartedAt.reset();
    setState(ConnectionState::Connecting);
    const std::optional<QString> lid = m_inputs.selectedLid();
    if (!lid) {
        reportFailure(origin, S::current().please_select_a_line());
        setState(ConnectionState::Disconnected);
        co_return;
    }
    // The answer is handled on its own; startVPN ends once the request is out.
    connectAttempt(attempt, *lid, origin);
}

QCoro::Task<> ConnectionController::connectAttempt(quint64 attempt, QString lid,
                                                   ConnectOrigin origin)
{
    QPointer<ConnectionController> self(this);
    try {
        PreferencesStore* prefs = co_await openPreferences(m_preferences);
        LineConnect request;
        request.lid = lid;
        request.mode = m_inputs.connectionMode();
        // On only when the user chose On.
        request.ads = prefs->get(Settings::blockAds) == std::optional<bool>(true) ? 1 : 0;
        const bool tunnelMode = interfaceModeFrom(prefs->getInt(Settings::interfaceMode.key))
            == InterfaceMode::AdapterTunnel;
        request.interfaces = tunnelMode ? QStringLiteral("tun") : QStringLiteral("proxy");
        const ResultLine answer = co_await m_service.lineConnect(request);
        if (!self || attempt != m_attempt)
            co_return; // stopped or replaced while the request was out
        if (!answer.result.has_value()) {
            failAttempt(attempt, origin, QStringLiteral("connect answer without result"));
            co_return;
        }
        if (!*answer.result) {
            failAttempt(attempt, origin, QString());
            co_return;
        }
        if (!answer.entities || !answer.entities->data) {
            failAttempt(attempt, origin, QStringLiteral("connect answer without configuration"));
            co_return;
        }
        // The mode read above, not a second read: a choice changed while the
        // request was out must not start a core the service did not
        // configure for.
        m_configuration = *answer.entities->data;
        m_tunnelMode = tunnelMode;
        // A tunnel takes a guard left standing over; a proxy core could not
        // get past it, so the guard is lifted first, as a disconnect would.
        if (!tunnelMode && m_guard && m_guard->leftBehind()) {
            TunnelGuard* guard = m_guard;
            const LinuxTunnelProgram::ReleaseOutcome outcome = co_await guard->release(false);
            if (!self || attempt != m_attempt)
                co_return;
            if (outcome == LinuxTunnelProgram::ReleaseOutcome::NotAllowed
                || outcome == LinuxTunnelProgram::ReleaseOutcome::Failed) {
                reportFailure(origin, QString());
                enterBlocked(S::current().tunnel_release_failed());
                co_return;
            }
        }
        const bool started = co_await m_launcher.startProxy(m_configuration, tunnelMode);
        if (!self || attempt != m_attempt)
            co_return; // the stop that replaced this attempt has ended the core
        if (started) {
            setState(ConnectionState::Connected);
            emit connectSucceeded(origin);
        }
    } catch (const CorePortBusy& busy) {
        if (self && attempt == m_attempt)
            refuseAttempt(origin, busy);
    } catch (const CoreNotListening& notListening) {
        if (self && attempt == m_attempt)
            refuseAttempt(origin, notListening);
    } catch (const TunnelRefused& refused) {
        if (self && attempt == m_attempt)
            refuseAttempt(origin, refused);
    } catch (const CoreConfigCheck::Refused& refused) {
        // Nothing was started and the proxy was never touched.
        if (self && attempt == m_attempt) {
            debugLog(lcConnection(),
                     QStringLiteral("connect refused: ") + QString::fromUtf8(refused.what()));
            reportFailure(origin, S::current().core_configuration_refused());
            setState(ConnectionState::Disconnected);
        }
    } catch (const CoreLaunchFailed& failed) {
        // Nobody else has told the user: what is missing is on this device.
        if (self && attempt == m_attempt)
            failAttempt(attempt, origin, QString::fromUtf8(failed.what()),
                        launchFailureMessage(failed.reason()));
    } catch (const std::exception& error) {
        if (self && attempt == m_attempt)
            failAttempt(attempt, origin, QString::fromUtf8(error.what()));
    }
}

void ConnectionController::refuseAttempt(ConnectOrigin origin, const CorePortBusy& busy)
{
    debugLog(lcConnection(), QStringLiteral("connect refused: ") + QString::fromUtf8(busy.what()));
    // The launcher has ended any core of this attempt and left the proxy
    // untouched, so there is nothing to stop: a user's own proxy stays.
    const QString holder = busy.listener().describe();
    reportFailure(origin,
                  holder.isEmpty()
                      ? S::current().core_port_in_use_unknown().arg(busy.port())
                      : S::current().core_port_in_use().arg(QString::number(busy.port()), holder));
    fallBack();
}

void ConnectionController::refuseAttempt(ConnectOrigin origin, const CoreNotListening& notListening)
{
    debugLog(lcConnection(),
             QStringLiteral("connect refused: ") + QString::fromUtf8(notListening.what()));
    // The launcher has ended the core and never touched the proxy.
    reportFailure(origin,
                  notListening.reason() == CoreNotListening::Reason::BeyondThisDevice
                      ? S::current().core_listens_beyond_this_device()
                      : S::current().core_not_listening());
    fallBack();
}

void ConnectionController::refuseAttempt(ConnectOrigin origin, const TunnelRefused& refused)
{
    const TunnelGrant grant = refused.grant();
    debugLog(lcConnection(),
             QStringLiteral("connect refused: the tunnel core may not create its adapter (%1)")
                 .arg(grant == TunnelGrant::Cancelled     ? QStringLiteral("cancelled")
                          : grant == TunnelGrant::Refused ? QStringLiteral("refused")
                                                          : QStringLiteral("failed")));
    // Nothing runs and the proxy was never touched.
    reportFailure(origin,
                  grant == TunnelGrant::Failed ? S::current().tunnel_permission_failed()
                                               : S::current().tunnel_permission_refused());
    fallBack();
}

void ConnectionController::reportFailure(ConnectOrigin origin, const QString& message)
{
    emit connectFailed(origin, message);
    if (m_context && !message.isEmpty())
        m_context->showMessage(message);
}

void ConnectionController::failAttempt(quint64 attempt, ConnectOrigin origin, const QString& reason,
                                       const QString& message)
{
    if (attempt != m_attempt)
        return;
    if (!reason.isEmpty())
        debugLog(lcConnection(), QStringLiteral("connect failed: ") + reason);
    // Without a message of its own, the service layer has shown one, if it had one.
    reportFailure(origin, message);
    setState(ConnectionState::Disconnected);
    stop(false);
}

void ConnectionController::setTunnelGuard(TunnelGuard* guard)
{
    m_guard = guard;
}

void ConnectionController::checkLeftGuard()
{
    // The client and its tunnel program both died (a crash, a power cut):
    // their guard still blocks every connection, and only this client can
    // say so and lift it.
    if (m_state == ConnectionState::Disconnected && m_guard && m_guard->leftBehind()) {
        debugLog(lcConnection(), QStringLiteral("a tunnel guard of an earlier run still stands"));
        enterBlocked(S::current().traffic_blocked_message());
    }
}

void ConnectionController::fallBack()
{
    // The launcher has ended this attempt's program. One that died on its
    // own after it had started, or a guard from before this attempt (a
    // connect asked while blocked), still blocks the network.
    if (m_guard && m_guard->leftBehind())
        enterBlocked(S::current().traffic_blocked_message());
    else
        setState(ConnectionState::Disconnected);
}

void ConnectionController::enterBlocked(const QString& message)
{
    debugLog(lcConnection(), QStringLiteral("traffic stays blocked by the tunnel's guard"));
    setState(ConnectionState::Blocked);
    emit trafficBlocked(message);
    if (m_context)
        m_context->showMessage(message);
}

QCoro::Task<> ConnectionController::stopVPN()
{
    co_await stop(true);
}

QCoro::Task<> ConnectionController::stop(bool asked)
{
    const quint64 attempt = ++m_attempt;
    m_retrying = false;
    m_retryTimer.stop();
    setState(ConnectionState::Disconnecting);
    QPointer<ConnectionController> self(this);
    const bool proxyOff = co_await m_launcher.stopProxy();
    // A connect asked meanwhile owns the state now (its program takes any
    // guard over).
    if (!self || m_state != ConnectionState::Disconnecting)
        co_return;
    // A program still running takes its guard down as it ends; one that
    // died on its own left it standing. Only a disconnect the user asked
    // for lifts it: a failure keeps the network blocked until they say so.
    if (m_guard && m_guard->leftBehind()) {
        if (!asked) {
            enterBlocked(S::current().traffic_blocked_message());
            co_return;
        }
        TunnelGuard* guard = m_guard;
        const LinuxTunnelProgram::ReleaseOutcome outcome = co_await guard->release(false);
        if (!self || attempt != m_attempt)
            co_return;
        if (outcome == LinuxTunnelProgram::ReleaseOutcome::NotAllowed
            || outcome == LinuxTunnelProgram::ReleaseOutcome::Failed) {
            enterBlocked(S::current().tunnel_release_failed());
            co_return;
        }
        // Released, or another program has taken the adapter and its guard since.
        setState(ConnectionState::Disconnected);
        co_return;
    }
    // A state left at "disconnecting" tells the user the proxy is still set.
    if (proxyOff)
        setState(ConnectionState::Disconnected);
}

QCoro::Task<> ConnectionController::restartVPN(ConnectOrigin origin)
{
    debugLog(lcConnection(),
             QStringLiteral("restart.........") + QString::number(static_cast<int>(m_state)));
    if (m_state == ConnectionState::Connected || m_state == ConnectionState::Connecting)
        co_await stopVPN();
    co_await startVPN(origin);
}

QCoro::Task<> ConnectionController::exitApp(std::function<void(int)> quit)
{
    ++m_attempt;
    m_retrying = false;
    m_retryTimer.stop();
    QPointer<ConnectionController> self(this);
    co_await m_launcher.stopProxy();
    // Nothing after this client would lift a guard left standing: the quit
    // does, within a bound (a prompt nobody answers must not hold it).
    if (self && m_guard && m_guard->leftBehind()) {
        TunnelGuard* guard = m_guard;
        co_await guard->release(true);
    }
    // Whoever still looks (a window drawn once more before the end) sees the
    // connection gone.
    if (self)
        setState(ConnectionState::Disconnected);
    quit(0);
}

void ConnectionController::onCoreExited(int exitCode)
{
    if (m_state == ConnectionState::Connecting) {
        // Ready, then gone before the proxy was switched: this attempt
        // cannot end connected.
        debugLog(
            lcConnection(),
            QStringLiteral("core ended on its own while connecting (status %1)").arg(exitCode));
        if (m_retrying) {
            dropConnection();
        } else {
            reportFailure(m_attemptOrigin, S::current().core_not_listening());
            stop(false);
        }
        return;
    }
    if (m_state != ConnectionState::Connected)
        return;
    const bool cameBackJustNow = m_restartedAt
        && std::chrono::steady_clock::now() - *m_restartedAt < m_retryTiming.steadyAfter;
    if (cameBackJustNow) {
        // A core that cannot stay up would otherwise be started for ever.
        debugLog(lcConnection(),
                 QStringLiteral("core ended on its own again soon after its restart (status %1); "
                                "disconnecting")
                     .arg(exitCode));
        dropConnection();
        return;
    }
    // A moment's rest lets whatever ended it (a network change, a crash
    // while the system resumed) pass. The proxy keeps pointing at the core's
    // port meanwhile: the restart switches it again, and the user's
    // programs see one short failure instead of a proxy setting flipped twice.
    debugLog(lcConnection(),
             QStringLiteral("core ended on its own (status %1); starting it again in %2 ms")
                 .arg(exitCode)
                 .arg(m_retryTiming.wait.count()));
    m_retrying = true;
    setState(ConnectionState::Connecting);
    m_retryTimer.start(m_retryTiming.wait);
}

QCoro::Task<> ConnectionController::retryCore(quint64 attempt)
{
    QPointer<ConnectionController> self(this);
    try {
        const bool started = co_await m_launcher.startProxy(m_configuration, m_tunnelMode);
        if (!self || attempt != m_attempt)
            co_return; // stopped or replaced meanwhile
        if (started) {
            debugLog(lcConnection(), QStringLiteral("core is back after its restart"));
            m_restartedAt = std::chrono::steady_clock::now();
            m_retrying = false;
            setState(ConnectionState::Connected);
            co_return;
        }
    } catch (const std::exception& error) {
        if (!self || attempt != m_attempt)
            co_return;
        debugLog(lcConnection(),
                 QStringLiteral("core restart failed: ") + QString::fromUtf8(error.what()));
    }
    dropConnection();
}

void ConnectionController::dropConnection()
{
    m_retrying = false;
    const QString message = S::current().connection_dropped_message();
    emit connectionDropped(message);
    if (m_context)
        m_context->showMessage(message);
    // Leaving the proxy on would point every browser at a dead port.
    stop(false);
}

} // namespace kestro
