#pragma once

#include "connection/controller/AsyncSerial.h"
#include "connection/controller/CoreReadiness.h"
#include "connection/core/CoreCommand.h"
#include "connection/core/CorePidFile.h"
#include "platform/OsKind.h"
#include "shared/CorePorts.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QProcess;

namespace kestro {

class ProcessProbe;
struct ListeningSocket;
struct PortListener;
class SystemProxy;

// Starts and stops the proxy core child process and flips the system proxy
// around it. Start and stop never overlap: each waits for the one before.
class CoreLauncher : public QObject
{
    Q_OBJECT
public:
    struct Platform
    {
        OsKind os = buildOs();
        // The command for proxy mode (false) or tunnel mode (true).
        std::function<CoreCommand(bool tunnelMode)> coreCommand;
        // The proxy instance to use; SystemProxy::current() when null.
        SystemProxy* systemProxy = nullptr;
        // Other processes: a core an earlier run left, who holds a port, where
        // the started core listens. Without it no leftover core is looked for,
        // port holders stay unnamed and a started core counts as ready at once.
        std::shared_ptr<ProcessProbe> probe;
        // Where the running core is written down; empty: nowhere.
        QString pidFilePath;
        // The ports that must be free before the core starts, and that the
        // proxy core must then hold on 127.0.0.1, and nowhere else.
        QList<quint16> corePorts { kCorePorts.begin(), kCorePorts.end() };
        // How long a started proxy core may take to listen before it is given
        // up, and how often the probe looks meanwhile, after close looks in
        // the first 50 ms and at once when the core writes to its output
        // (v2ray listens 10-230 ms after its start; a look reads a few small
        // files of /proc on Linux, well under a millisecond).
        std::chrono::milliseconds listenDeadline { 5000 };
        std::chrono::milliseconds listenPoll { 100 };
        // A tunnel core opens no proxy port: it counts as running once it has
        // stayed alive this long.
        std::chrono::milliseconds tunnelSettle { 500 };
        // Linux's tunnel program runs as root once a permission prompt has
        // been answered, beyond the client's signals and probes. It says
        // "started" on its standard output once the prompt is over and
        // "ready" once traffic flows, and ends when the client closes that
        // output (OutputLifeline): a client that dies closes it too.
        bool tunnelSpeaksOnOutput = false;
        // How long it may take from "started" to "ready" (the prompt before
        // has no limit: the user may take long to answer it).
        std::chrono::milliseconds tunnelReadyDeadline { 15000 };
    };

    explicit CoreLauncher(Platform platform, QObject* parent = nullptr);
    ~CoreLauncher() override;

    // Where the system proxy points in proxy mode.
    static QString systemProxyAddress(OsKind os);
    // How long a core may take to honour a termination request before it is
    // killed. Windows can only ask a console program's windows to close,
    // which a core never has, so there it is killed almost at once.
    static std::chrono::milliseconds forcedEndAfter(OsKind os);

    // Ends a core that an earlier run left behind (the process was killed
    // and never stopped it), when the pid file names one that still runs.
    // Queued like start and stop; answers whether there was one.
    QCoro::Task<bool> endLeftoverCore();
    // Switches off a system proxy that a run which ended abnormally left
    // pointing at the core. Skipped while this run's core is running.
    QCoro::Task<bool> resetLeftoverProxy();

    // Starts the core of the interface mode the connect chose (tunnelMode),
    // feeds it the configuration, waits until it serves its ports on
    // 127.0.0.1 only (a tunnel core: until it says it is ready, or has stayed
    // alive a moment), and only then switches the system proxy for that mode.
    // Throws CoreLaunchFailed when the core cannot start; CorePortBusy when
    // another program holds one of its ports, CoreNotListening when the core
    // does not listen in time or listens beyond this device, TunnelRefused
    // when the tunnel core was not allowed its privilege: in all of them the
    // core is ended and the proxy left untouched. Answers false, with the
    // core ended and the proxy untouched, when a stop came during the wait.
    QCoro::Task<bool> startProxy(QString configuration, bool tunnelMode);
    // Ends a start still waiting for its core, asks the core to end (without
    // waiting for it) and switches the system proxy off; answers whether that
    // switch succeeded.
    QCoro::Task<bool> stopProxy();

    // Ends the core and waits for it, killing it after `grace`; blocking, for
    // the end of the process when no event loop runs any more.
    void endCoreNow(std::chrono::milliseconds grace);

    bool isCoreRunning() const;
    qint64 corePid() const;

signals:
    // The core ended although nobody asked it to.
    void coreExitedUnexpectedly(int exitCode);
    // A proxy-mode start finished on a desktop whose applications follow no
    // system proxy (SystemProxy::isSystemWide): they must be pointed at the
    // core by hand.
    void systemProxyNotFollowed();

private:
    SystemProxy& proxy() const;
    void adopt(QProcess* process, bool outputIsLifeline);
    void terminateCore();
    void endPreviousCore();
    QCoro::Task<> checkPortsFree();
    QCoro::Task<> recordCore(QPointer<QProcess> process);
    // receivingPorts: where the configuration's inbounds receive
    // (CoreReadiness::inboundPorts).
    QCoro::Task<bool>
    waitUntilServing(QPointer<QProcess> process, bool tunnelMode, quint64 stopsBefore,
                     std::optional<QList<CoreReadiness::PortRange>> receivingPorts);
    // Whether a stop was asked since stopsBefore; if so, the start's core
    // (when still the current one) is ended. Only while the launcher lives.
    bool stopCameSince(quint64 stopsBefore, const QPointer<QProcess>& process);
    void endIfCurrent(const QPointer<QProcess>& process);
    QCoro::Task<bool> waitUntilTunnelReady(QPointer<QProcess> process, bool throughPkexec,
                                           quint64 stopsBefore);
    // How long to wait before the next look at the core's sockets.
    static std::chrono::milliseconds pauseBeforeLook(int looksMade,
                                                     std::chrono::milliseconds listenPoll);
    // Static, with their arguments by value: nothing of the launcher is
    // touched while they wait.
    static QCoro::Task<bool> loopbackAnswers(QList<quint16> ports);
    static QCoro::Task<PortListener> holderOf(std::shared_ptr<ProcessProbe> probe,
                                              ListeningSocket socket);

    static constexpr std::chrono::milliseconds kClosePause { 2 };
    // The second look that confirms a ready core.
    static constexpr std::chrono::milliseconds kConfirmPause { 1 };

    Platform m_platform;
    CorePidFile m_pidFile;
    AsyncSerial m_serial;
    QPointer<QProcess> m_core;
    // Counts stop requests, so that a start waiting for its core notices one.
    quint64 m_stopsAsked = 0;
    // How the newest core ended, kept past its handle (released at its end).
    int m_lastExitStatus = 0;
    bool m_lastExitNormal = true;
    // What the newest tunnel program said on its output, kept likewise.
    QStringList m_lastTunnelWords;
};

} // namespace kestro
