#include "connection/controller/CoreLauncher.h"

#include "connection/controller/CoreLaunchFailed.h"
#include "connection/controller/CoreNotListening.h"
#include "connection/controller/CoreOutputLines.h"
#include "connection/controller/CorePortBusy.h"
#include "connection/controller/CoreReadiness.h"
#include "connection/controller/TunnelRefused.h"
#include "connection/core/CoreConfigCheck.h"
#include "connection/core/LinuxTunnelProgram.h"
#include "platform/OutputLifeline.h"
#include "platform/ProcessProbe.h"
#include "platform/ProcessStart.h"
#include "platform/SystemProxy.h"
#include "shared/DebugLog.h"

#include <QCoroAbstractSocket>
#include <QCoroProcess>
#include <QCoroSignal>
#include <QCoroTimer>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <memory>
#include <optional>
#include <stdexcept>

namespace kestro {

namespace {

// Forwards one output channel of the core to the debug log, a whole line at
// a time: a secret split between two reads is redacted with the name before
// it. The lines go to kestro.core, which release builds keep off: the pipe
// is still drained, so the core never blocks on a full one.
void forwardChannel(QProcess* process, QProcess::ProcessChannel channel)
{
    auto lines = std::make_shared<CoreOutputLines>();
    const auto log = [](const QStringList& complete) {
        for (const QString& line : complete)
            debugLog(lcCoreOutput(), line);
    };
    const auto forward = [process, channel, lines, log] {
        process->setReadChannel(channel);
        log(lines->take(process->readAll()));
    };
    if (channel == QProcess::StandardError)
        QObject::connect(process, &QProcess::readyReadStandardError, process, forward);
    else
        QObject::connect(process, &QProcess::readyReadStandardOutput, process, forward);
    // The last words of a core that ended without a line end.
    QObject::connect(process, &QProcess::finished, process, [lines, log] { log(lines->finish()); });
}

} // namespace

CoreLauncher::CoreLauncher(Platform platform, QObject* parent)
    : QObject(parent)
    , m_platform(std::move(platform))
    , m_pidFile(m_platform.pidFilePath)
{
}

CoreLauncher::~CoreLauncher()
{
    // The launcher lives as long as the process: a core left running now
    // would keep serving a proxy nobody will switch off.
    if (m_core)
        m_core->disconnect(this);
    endCoreNow(std::chrono::milliseconds(1000));
}

void CoreLauncher::endCoreNow(std::chrono::milliseconds grace)
{
    ++m_stopsAsked;
    if (!isCoreRunning())
        return;
    QProcess* core = m_core.data();
    terminateCore();
    if (!core->waitForFinished(static_cast<int>(grace.count()))) {
        debugLog(lcConnection(),
                 QStringLiteral("core ignored the termination request; killing it"));
        core->kill();
        core->waitForFinished(1000);
    }
    m_pidFile.remove();
}

std::chrono::milliseconds CoreLauncher::forcedEndAfter(OsKind os)
{
    return os == OsKind::Windows ? std::chrono::milliseconds(200) : std::chrono::milliseconds(3000);
}

QCoro::Task<bool> CoreLauncher::endLeftoverCore()
{
    QPointer<CoreLauncher> self(this);
    const AsyncSerial::Turn turn = co_await m_serial.acquire();
    if (!self)
        co_return false;
    const std::optional<CoreRecord> record = m_pidFile.read();
    if (!record || !m_platform.probe)
        co_return false;
    const std::shared_ptr<ProcessProbe> probe = m_platform.probe;
    const QString mark = co_await probe->startMark(record->pid);
    const bool leftover = record->isStillRunningAs(mark);
    if (leftover) {
        debugLog(
            lcConnection(),
            QStringLiteral("ending the core an earlier run left behind (pid %1)").arg(record->pid));
        co_await probe->end(record->pid);
    }
    // A core of this run, started before this was asked, owns the file.
    if (self && !isCoreRunning())
        m_pidFile.remove();
    co_return leftover;
}

QCoro::Task<bool> CoreLauncher::resetLeftoverProxy()
{
    QPointer<CoreLauncher> self(this);
    const AsyncSerial::Turn turn = co_await m_serial.acquire();
    if (!self)
        co_return false;
    // This run's core is serving the proxy: it is not left over.
    if (isCoreRunning()) {
        debugLog(lcConnection(), QStringLiteral("start-up proxy reset skipped: the core runs"));
        co_return false;
    }
    co_return co_await proxy().switchOffIfPointingAtCore();
}

QString CoreLauncher::systemProxyAddress(OsKind os)
{
    return os == OsKind::MacOS ? QStringLiteral("http://127.0.0.1:10808")
                               : QStringLiteral("http://127.0.0.1:10809");
}

SystemProxy& CoreLauncher::proxy() const
{
    return m_platform.systemProxy ? *m_platform.systemProxy : SystemProxy::current();
}

bool CoreLauncher::isCoreRunning() const
{
    return m_core && m_core->state() != QProcess::NotRunning;
}

qint64 CoreLauncher::corePid() const
{
    return m_core ? m_core->processId() : 0;
}

QCoro::Task<bool> CoreLauncher::startProxy(QString configuration, bool tunnelMode)
{
    // Every await below may outlive the launcher (it goes with the process):
    // after each one, nothing of it is touched before this is checked.
    QPointer<CoreLauncher> self(this);
    // Taken before the turn: a stop asked while this start still queues ends it too.
    const quint64 stopsBefore = m_stopsAsked;
    const AsyncSerial::Turn turn = co_await m_serial.acquire();
    if (!self || m_stopsAsked != stopsBefore)
        co_return false;

    // Two cores on the same ports would split the traffic between them: make
    // sure an earlier one has really gone before the ports are checked.
    endPreviousCore();
    co_await checkPortsFree();
    if (!self)
        co_return false;
    // kvt checks the tunnel's own; a proxy-mode core runs as the user.
    if (!tunnelMode)
        CoreConfigCheck::require(configuration);

    const CoreCommand command = m_platform.coreCommand(tunnelMode);
    auto* process = new QProcess(this);
    process->setProgram(command.program);
    process->setArguments(command.arguments);
    OutputLifeline* lifeline = nullptr;
    if (tunnelMode && m_platform.tunnelSpeaksOnOutput) {
        lifeline = new OutputLifeline(process);
        if (!lifeline->attach(*process)) {
            delete process;
            throw CoreLaunchFailed(CoreLaunchFailed::Reason::NoPipe,
                                   QStringLiteral("no pipe for the tunnel program's output"));
        }
    }
    adopt(process, lifeline != nullptr);
    QPointer<QProcess> guard(process);
    const bool started = co_await startProcess(*process);
    // The process is the launcher's child: a launcher gone took it along.
    if (!self)
        co_return false;
    if (lifeline && guard)
        lifeline->childStarted();
    if (!started) {
        // A process that never started sends no "finished": it is released
        // here, after its error has been read.
        const QString reason = guard ? guard->errorString() : QStringLiteral("gone");
        if (guard)
            guard->deleteLater();
        throw CoreLaunchFailed(
            tunnelMode ? CoreLaunchFailed::Reason::TunnelProgramMissing
                       : CoreLaunchFailed::Reason::CoreMissing,
            QStringLiteral("core %1 did not start: %2").arg(command.program, reason));
    }

    QByteArray input = configuration.toUtf8();
    input.append('\n');
    if (guard) {
        guard->write(input);
        guard->closeWriteChannel();
    }
    // The tunnel program ends with its output's reader: nothing to record,
    // and as root it could not be ended by a later run anyway.
    if (!lifeline) {
        co_await recordCore(guard);
        if (!self)
            co_return false;
    }

    // The system proxy is pointed at the core only once the core serves
    // there: before, every program of the user would meet a dead or, worse,
    // someone else's port.
    const bool serving = lifeline
        ? co_await waitUntilTunnelReady(guard, command.program.endsWith(QLatin1String("/pkexec")),
                                        stopsBefore)
        : co_await waitUntilServing(guard, tunnelMode, stopsBefore,
                                    CoreReadiness::inboundPorts(configuration));
    if (!serving || !self)
        co_return false;

    // Gone with the launcher, the core no longer serves: the proxy is not
    // pointed at it.
    SystemProxy& systemProxy = proxy();
    const QString server = systemProxyAddress(m_platform.os);
    if (co_await systemProxy.isEnabled() && self)
        co_await systemProxy.setEnabled(false);
    if (!self)
        co_return false;
    if (!tunnelMode) {
        co_await systemProxy.setServer(server);
        if (!self)
            co_return false;
        co_await systemProxy.setEnabled(true);
        // Whatever was switched, this desktop's programs do not read it: say
        // so rather than let the log (and the user) take the proxy for set.
        if (!co_await systemProxy.isSystemWide()) {
            debugLog(lcConnection(),
                     QStringLiteral("no system proxy on this desktop: applications must use "
                                    "HTTP 127.0.0.1:%1 or SOCKS 127.0.0.1:%2")
                         .arg(kCoreHttpPort)
                         .arg(kCoreSocksPort));
            if (self)
                emit systemProxyNotFollowed();
        }
    }
    co_return true;
}

QCoro::Task<bool>
CoreLauncher::waitUntilServing(QPointer<QProcess> process, bool tunnelMode, quint64 stopsBefore,
                               std::optional<QList<CoreReadiness::PortRange>> receivingPorts)
{
    using Clock = std::chrono::steady_clock;
    const std::shared_ptr<ProcessProbe> probe = m_platform.probe;
    const QList<quint16> ports = m_platform.corePorts;
    // Without a probe or ports there is nothing to look at (tests of other parts).
    if (!tunnelMode && (!probe || ports.isEmpty()))
        co_return true;

    // Checked after every await: the launcher goes with the process, and
    // this wait may still be suspended then.
    QPointer<CoreLauncher> self(this);
    const qint64 pid = process ? process->processId() : 0;
    // While it is awaited here, an end of the core is this wait's news, not
    // an unexpected end of a connection.
    if (process)
        process->setProperty("kestroStarting", true);
    const std::chrono::milliseconds listenDeadline = m_platform.listenDeadline;
    const std::chrono::milliseconds listenPoll = m_platform.listenPoll;
    const Clock::time_point deadline
        = Clock::now() + (tunnelMode ? m_platform.tunnelSettle : listenDeadline);
    bool probeFailedLogged = false;
    ListeningSocket unnamedHolder;
    int looks = 0;
    // A core opens its listeners one after another: the look that finds the
    // two ports may come before a further one beside them. Ready counts
    // once a second look, a moment later, agrees.
    bool readyOnce = false;

    const auto giveUp = [&](const QString& why) {
        debugLog(lcConnection(), QStringLiteral("core given up: ") + why);
        if (self)
            endIfCurrent(process);
    };

    for (;;) {
        if (!self || stopCameSince(stopsBefore, process))
            co_return false;
        if (!process || process->state() != QProcess::Running) {
            giveUp(QStringLiteral("it ended while starting"));
            throw CoreNotListening(CoreNotListening::Reason::NeverListened,
                                   QStringLiteral("the core ended before it listened"));
        }

        std::chrono::milliseconds pause = pauseBeforeLook(looks, listenPoll);
        if (tunnelMode) {
            if (Clock::now() >= deadline) {
                process->setProperty("kestroStarting", false);
                co_return true;
            }
        } else {
            const std::optional<QList<ListeningSocket>> sockets
                = co_await probe->listeningSockets(ports, pid);
            if (!self || m_stopsAsked != stopsBefore || !process
                || process->state() != QProcess::Running)
                continue; // judged at the top of the loop
            if (sockets) {
                const CoreReadiness readiness
                    = CoreReadiness::judge(*sockets, pid, ports, receivingPorts);
                switch (readiness.verdict) {
                case CoreReadiness::Verdict::Ready:
                    if (readyOnce) {
                        process->setProperty("kestroStarting", false);
                        co_return true;
                    }
                    readyOnce = true;
                    pause = kConfirmPause;
                    break;
                case CoreReadiness::Verdict::BeyondThisDevice:
                    giveUp(QStringLiteral("it listens on %1:%2")
                               .arg(readiness.socket.address)
                               .arg(readiness.socket.port));
                    throw CoreNotListening(CoreNotListening::Reason::BeyondThisDevice,
                                           QStringLiteral("the core listens beyond this device"));
                case CoreReadiness::Verdict::PortTaken: {
                    giveUp(
                        QStringLiteral("another process holds port %1").arg(readiness.socket.port));
                    const PortListener holder = co_await holderOf(probe, readiness.socket);
                    throw CorePortBusy(readiness.socket.port, holder);
                }
                case CoreReadiness::Verdict::NotYet:
                    readyOnce = false;
                    unnamedHolder = readiness.socket;
                    break;
                }
            } else {
                // No word from the system (no "ss" here): a core that answers
                // on loopback is taken as ready, unchecked for other addresses.
                if (!probeFailedLogged) {
                    debugLog(lcConnection(),
                             QStringLiteral("cannot list listening sockets; only checking that "
                                            "the core answers on 127.0.0.1"));
                    probeFailedLogged = true;
                }
                const bool answers = co_await loopbackAnswers(ports);
                if (!self || m_stopsAsked != stopsBefore || !process
                    || process->state() != QProcess::Running)
                    continue; // judged at the top of the loop
                if (answers) {
                    process->setProperty("kestroStarting", false);
                    co_return true;
                }
            }
            if (Clock::now() >= deadline && unnamedHolder.port != 0) {
                giveUp(QStringLiteral("a process not named holds port %1").arg(unnamedHolder.port));
                const PortListener holder = co_await holderOf(probe, unnamedHolder);
                throw CorePortBusy(unnamedHolder.port, holder);
            }
            if (Clock::now() >= deadline) {
                giveUp(QStringLiteral("not listening after %1 ms").arg(listenDeadline.count()));
                throw CoreNotListening(CoreNotListening::Reason::NeverListened,
                                       QStringLiteral("the core did not listen in time"));
            }
        }
        // A plain sleep: QCoro's signal awaiters resume from queued calls, and
        // one queued by a second signal (core output, or output and a time-out
        // in the same turn) would reach an awaiter already gone.
        co_await QCoro::sleepFor(pause);
        ++looks;
    }
}

QCoro::Task<bool> CoreLauncher::waitUntilTunnelReady(QPointer<QProcess> process, bool throughPkexec,
                                                     quint64 stopsBefore)
{
    using Clock = std::chrono::steady_clock;
    QPointer<CoreLauncher> self(this);
    QPointer<OutputLifeline> lifeline = process ? process->findChild<OutputLifeline*>() : nullptr;
    if (process)
        process->setProperty("kestroStarting", true);
    const std::chrono::milliseconds readyDeadline = m_platform.tunnelReadyDeadline;
    std::optional<Clock::time_point> startedAt;

    const auto giveUp = [&](const QString& why) {
        debugLog(lcConnection(), QStringLiteral("tunnel given up: ") + why);
        if (self)
            endIfCurrent(process);
    };

    for (;;) {
        // A quit or disconnect while the prompt is open ends the prompt too.
        if (!self || stopCameSince(stopsBefore, process))
            co_return false;
        const bool running = process && process->state() == QProcess::Running;
        // An ended program's last words may still wait in the pipe; once its
        // handle is released they are kept by the launcher.
        if (!running && lifeline)
            lifeline->drain();
        const QStringList said = lifeline ? lifeline->lines() : m_lastTunnelWords;
        if (said.contains(QLatin1String("ready")) && process
            && process->state() == QProcess::Running) {
            process->setProperty("kestroStarting", false);
            co_return true;
        }
        if (!process || process->state() != QProcess::Running) {
            const int status = m_lastExitStatus;
            const bool normal = m_lastExitNormal;
            const bool pastPrompt = said.contains(QLatin1String("started"));
            const std::optional<TunnelGrant> refusal = normal && !pastPrompt
                ? LinuxTunnelProgram::permissionOutcome(status, throughPkexec)
                : std::nullopt;
            if (refusal)
                throw TunnelRefused(*refusal,
                                    QStringLiteral("the tunnel program was not allowed to run "
                                                   "(status %1)")
                                        .arg(status));
            debugLog(lcConnection(),
                     QStringLiteral("tunnel program ended before it was ready (%1 %2)")
                         .arg(normal ? QStringLiteral("status") : QStringLiteral("signal"))
                         .arg(status));
            throw CoreNotListening(CoreNotListening::Reason::NeverListened,
                                   QStringLiteral("the tunnel program ended before it was ready"));
        }
        if (!startedAt && said.contains(QLatin1String("started")))
            startedAt = Clock::now();
        if (startedAt && Clock::now() - *startedAt >= readyDeadline) {
            giveUp(QStringLiteral("not ready %1 ms after it started").arg(readyDeadline.count()));
            throw CoreNotListening(CoreNotListening::Reason::NeverListened,
                                   QStringLiteral("the tunnel was not ready in time"));
        }
        // Before "started" a person is answering a prompt: no hurry there.
        co_await QCoro::sleepFor(startedAt ? std::chrono::milliseconds(5)
                                           : std::chrono::milliseconds(50));
    }
}

bool CoreLauncher::stopCameSince(quint64 stopsBefore, const QPointer<QProcess>& process)
{
    // A stop asked meanwhile (disconnect, line switch, quit) ends the
    // start: the core goes, the proxy stays as it was.
    if (m_stopsAsked == stopsBefore)
        return false;
    endIfCurrent(process);
    return true;
}

void CoreLauncher::endIfCurrent(const QPointer<QProcess>& process)
{
    // A core this start no longer owns (a newer start replaced it) is left
    // to whoever owns it now.
    if (process && process == m_core)
        terminateCore();
}

std::chrono::milliseconds CoreLauncher::pauseBeforeLook(int looksMade,
                                                        std::chrono::milliseconds listenPoll)
{
    // Close looks while a core usually starts listening (a look reads a few
    // small files), then longer pauses up to listenPoll.
    constexpr int kCloseLooks = 25;
    if (looksMade < kCloseLooks)
        return std::min(listenPoll, kClosePause);
    const int doublings = std::min(looksMade - kCloseLooks + 1, 6);
    return std::min(listenPoll, kClosePause * (1 << doublings));
}

QCoro::Task<bool> CoreLauncher::loopbackAnswers(QList<quint16> ports)
{
    for (const quint16 port : ports) {
        QTcpSocket socket;
        const QHostAddress loopback(QHostAddress::LocalHost);
        if (!co_await qCoro(socket).connectToHost(loopback, port, QIODevice::ReadWrite,
                                                  std::chrono::milliseconds(200)))
            co_return false;
        socket.abort();
    }
    co_return true;
}

QCoro::Task<PortListener> CoreLauncher::holderOf(std::shared_ptr<ProcessProbe> probe,
                                                 ListeningSocket socket)
{
    PortListener listener;
    if (probe)
        listener = co_await probe->listenerOn(socket.port);
    // The name comes from a second look; the pid from the first one counts.
    const qint64 pid = socket.pids.value(0);
    if (pid != 0 && listener.pid != pid)
        listener = PortListener { QString(), pid };
    co_return listener;
}

void CoreLauncher::endPreviousCore()
{
    if (!isCoreRunning())
        return;
    // A blocking wait, but short and rare: the previous core was asked to
    // stop a moment ago. Awaiting its end asynchronously could miss the
    // signal of a process that ends while the wait is being set up.
    QProcess* previous = m_core.data();
    terminateCore();
    if (!previous->waitForFinished(3000)) {
        previous->kill();
        previous->waitForFinished(1000);
    }
}

QCoro::Task<> CoreLauncher::checkPortsFree()
{
    // Copied: the loop must not read the launcher after an await.
    const QList<quint16> ports = m_platform.corePorts;
    const std::shared_ptr<ProcessProbe> probe = m_platform.probe;
    for (const quint16 port : ports) {
        QTcpServer probeSocket;
        if (probeSocket.listen(QHostAddress::LocalHost, port))
            continue;
        if (probeSocket.serverError() != QAbstractSocket::AddressInUseError) {
            // Not a holder but a refusal (no loopback, a sandbox): the core
            // will meet the same and say so in its own output.
            debugLog(lcConnection(),
                     QStringLiteral("cannot check port %1: %2")
                         .arg(port)
                         .arg(probeSocket.errorString()));
            continue;
        }
        PortListener listener;
        if (probe)
            listener = co_await probe->listenerOn(port);
        throw CorePortBusy(port, listener);
    }
}

QCoro::Task<> CoreLauncher::recordCore(QPointer<QProcess> process)
{
    const std::shared_ptr<ProcessProbe> probe = m_platform.probe;
    if (!probe || m_pidFile.path().isEmpty() || !process)
        co_return;
    QPointer<CoreLauncher> self(this);
    const qint64 pid = process->processId();
    const QString program = process->program();
    const QString mark = co_await probe->startMark(pid);
    // Written only while that very core still runs, so a record never names
    // a process that has already gone.
    if (self && process && process == m_core && process->state() == QProcess::Running
        && !mark.isEmpty())
        m_pidFile.write(CoreRecord { pid, mark, program });
}

void CoreLauncher::adopt(QProcess* process, bool outputIsLifeline)
{
    if (m_core && m_core != process) {
        // Replaced handles are cleaned up once they have ended.
        m_core->disconnect(this);
    }
    m_core = process;
    m_lastExitStatus = 0;
    m_lastExitNormal = true;
    m_lastTunnelWords.clear();
    forwardChannel(process, QProcess::StandardError);
    if (!outputIsLifeline)
        forwardChannel(process, QProcess::StandardOutput);
    connect(process, &QProcess::finished, this,
            [this, process](int exitCode, QProcess::ExitStatus exitStatus) {
                const bool expected = process->property("kestroStopRequested").toBool()
                    || process->property("kestroStarting").toBool();
                process->deleteLater();
                if (process != m_core)
                    return;
                m_lastExitStatus = exitCode;
                m_lastExitNormal = exitStatus == QProcess::NormalExit;
                if (auto* lifeline = process->findChild<OutputLifeline*>()) {
                    lifeline->drain();
                    m_lastTunnelWords = lifeline->lines();
                }
                m_pidFile.remove();
                debugLog(lcConnection(),
                         QStringLiteral("core exited with status %1").arg(exitCode));
                if (!expected)
                    emit coreExitedUnexpectedly(exitCode);
            });
}

void CoreLauncher::terminateCore()
{
    if (!m_core)
        return;
    m_core->setProperty("kestroStopRequested", true);
    if (m_core->state() == QProcess::NotRunning)
        return;
    // The tunnel program ends when its output's reader goes. The request
    // below then only reaches a permission prompt still open (pkexec runs
    // as the user until it is answered) or a program run by a root client.
    if (auto* lifeline = m_core->findChild<OutputLifeline*>())
        lifeline->close();
    m_core->terminate();
    // stopProxy does not wait for the core, but a core that ignores the
    // request must not keep its ports and a route out.
    // The timer belongs to the core's handle, deleted once the core has
    // ended: a core that obeys leaves nothing to wake the client later.
    QProcess* core = m_core;
    auto* forcedEnd = new QTimer(core);
    forcedEnd->setSingleShot(true);
    connect(forcedEnd, &QTimer::timeout, core, [core] {
        if (core->state() != QProcess::NotRunning) {
            debugLog(lcConnection(),
                     QStringLiteral("core ignored the termination request; killing it"));
            core->kill();
        }
    });
    forcedEnd->start(forcedEndAfter(m_platform.os));
}

QCoro::Task<bool> CoreLauncher::stopProxy()
{
    ++m_stopsAsked;
    QPointer<CoreLauncher> self(this);
    const AsyncSerial::Turn turn = co_await m_serial.acquire();
    if (!self)
        co_return false;
    terminateCore();
    co_return co_await proxy().setEnabled(false);
}

} // namespace kestro
